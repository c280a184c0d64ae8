#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace merlan {

inline constexpr const char* kSiteAddendVariable = "MERLAN_SITE_ADDEND";

struct SiteAddendChoice {
  bool valid = false;
  std::int32_t addend = 0;
};

// The site's addend from the table, or from the override when one is given.
SiteAddendChoice ChooseSiteAddend(int siteNumber, const std::optional<std::string>& override);

}  // namespace merlan
