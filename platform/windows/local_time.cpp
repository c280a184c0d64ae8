/*
 * Converts a time to local calendar fields with Windows' result-first localtime_s.
 */
#include <ctime>

#include "platform/local_time.h"

namespace merlan {

std::tm LocalTimeOf(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace merlan
