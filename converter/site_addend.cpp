#include "converter/site_addend.h"

#include "common/decimal_text.h"
#include "common/network_constants.h"

namespace merlan {

SiteAddendChoice ChooseSiteAddend(int siteNumber, const std::optional<std::string>& override) {
  if (override) {
    // A signed 32-bit decimal number, nothing before or after it.
    constexpr DecimalRules kOverrideRules{.sign = DecimalSign::kPlusOrMinus};
    const DecimalNumber value = ReadDecimal(*override, kOverrideRules);
    if (!value) return {};
    return {true, static_cast<std::int32_t>(value.value)};
  }
  if (!IsKnownSite(siteNumber)) return {};
  return {true, SiteAddendOf(siteNumber)};
}

}  // namespace merlan
