#include "common/date_text.h"

#include <algorithm>
#include <cstdio>

namespace merlan {
namespace {

// Decimal value of a digit text. Anything but digits reads as 0, like a failed number
// conversion; the value wraps rather than overflows on absurdly long texts.
std::uint64_t ReadDecimal(std::string_view digits) {
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return value;
}

// Decimal digits, least significant first; no digits for 0.
std::string ReversedDigits(std::uint64_t value) {
  std::string digits;
  for (; value != 0; value /= 10)
    digits.push_back(static_cast<char>('0' + value % 10));
  return digits;
}

std::string_view Slice(std::string_view text, std::size_t from, std::size_t count) {
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

std::string PaddedNumber(int value, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", width, value);
  return digits;
}

}  // namespace

std::string UpcaseText(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return result;
}

std::int32_t DateTextToNumber(std::string_view text) {
  std::string digits(text);
  if (digits.size() >= 3) digits.erase(2, 1);
  if (digits.size() >= 5) digits.erase(4, 1);
  std::string reversed = ReversedDigits(ReadDecimal(digits));
  // A month 01 to 09 loses its leading zero when read; it comes back as the last digit.
  if (reversed.size() < 8) reversed.push_back('0');
  return static_cast<std::int32_t>(ReadDecimal(reversed));
}

std::string DateNumberToText(std::int32_t number) {
  std::string text = number > 0 ? ReversedDigits(static_cast<std::uint64_t>(number)) : "";
  if (text.size() < 8) text.append(8 - text.size(), '0');
  text.insert(2, 1, '-');
  text.insert(5, 1, '-');
  return text;
}

std::string SwapDayMonth(std::string_view text) {
  std::string swapped(Slice(text, 3, 3));
  swapped.append(Slice(text, 0, 3));
  swapped.append(Slice(text, 6, std::string_view::npos));
  return swapped;
}

std::int32_t TodayNumber(const Clock& clock) {
  const DateTime now = clock.Now();
  return DateTextToNumber(PaddedNumber(now.month, 2) + "-" + PaddedNumber(now.day, 2) + "-" +
                          PaddedNumber(now.year, 4));
}

std::int32_t DateNumberToSortable(std::int32_t number) {
  const std::string text = DateNumberToText(number);
  std::string sortable(Slice(text, 6, 4));
  sortable.append(Slice(text, 0, 2));
  sortable.append(Slice(text, 3, 2));
  return static_cast<std::int32_t>(ReadDecimal(sortable));
}

}  // namespace merlan
