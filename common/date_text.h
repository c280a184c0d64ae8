#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace merlan {

// The text with a to z made A to Z and every other byte left as it is.
std::string UpcaseText(std::string_view text);

// Dates are stored as date numbers: the digits of MM-DD-YYYY in reverse order, the
// first digit of the text least significant (12-31-1999 is 99911321).
std::int32_t DateTextToNumber(std::string_view text);
std::string DateNumberToText(std::int32_t number);
// Exchanges the first two fields of MM-DD-YYYY or MM-DD-YY (day-first display is always on).
std::string SwapDayMonth(std::string_view text);
std::int32_t TodayNumber(const Clock& clock);
// YYYYMMDD, whose order is the order of the dates.
std::int32_t DateNumberToSortable(std::int32_t number);

}  // namespace merlan
