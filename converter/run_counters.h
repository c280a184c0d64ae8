#pragma once

#include <cstdint>

namespace merlan {

// What one run did; 32-bit so that large bases never print negative totals.
struct RunCounters {
  std::int32_t AddedCount = 0;
  std::int32_t UpdatedCount = 0;
  std::int32_t MovedCount = 0;
  std::int32_t DeletedCount = 0;
  bool operator==(const RunCounters&) const = default;
};

}  // namespace merlan
