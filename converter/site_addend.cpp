#include "converter/site_addend.h"

#include <charconv>

#include "common/network_constants.h"

namespace merlan {

bool IsKnownSite(int siteNumber) {
  return siteNumber >= kFirstSite && siteNumber <= kLastSite;
}

std::optional<std::int32_t> ParseSignedDecimal32(const std::string& text) {
  std::size_t digitsFrom = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (digitsFrom == text.size()) return std::nullopt;
  for (std::size_t i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // from_chars takes a minus sign but not a plus sign.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

SiteAddendChoice ChooseSiteAddend(int siteNumber, const std::optional<std::string>& override) {
  if (override) {
    const auto value = ParseSignedDecimal32(*override);
    if (!value) return {};
    return {true, *value};
  }
  if (!IsKnownSite(siteNumber)) return {};
  return {true, SiteAddendOf(siteNumber)};
}

}  // namespace merlan
