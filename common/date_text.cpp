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
  // The digits least significant first, at least eight of them, dashes after the second
  // and the fourth; built in place, as the merge asks for it once per member.
  char text[16];
  std::size_t length = 0;
  std::uint32_t rest = number > 0 ? static_cast<std::uint32_t>(number) : 0;
  for (int digit = 0; digit < 8 || rest != 0; ++digit) {
    if (length == 2 || length == 5) text[length++] = '-';
    text[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return std::string(text, length);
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
  // The digits of the text MM-DD-YYYY are those of the number, least significant first;
  // digits beyond the eighth are not part of the date.
  const std::uint32_t value = number > 0 ? static_cast<std::uint32_t>(number) : 0;
  const auto digit = [value](std::uint32_t power) { return value / power % 10; };
  const std::uint32_t month = digit(1) * 10 + digit(10);
  const std::uint32_t day = digit(100) * 10 + digit(1000);
  const std::uint32_t year =
      digit(10000) * 1000 + digit(100000) * 100 + digit(1000000) * 10 + digit(10000000);
  return static_cast<std::int32_t>((year * 100 + month) * 100 + day);
}

}  // namespace merlan
