#include "common/decimal_text.h"

#include <algorithm>
#include <cstddef>

namespace merlan {
namespace {

bool IsDigit(char character) {
  return character >= '0' && character <= '9';
}

bool TakeSign(std::string_view& text, char sign) {
  if (text.empty() || text.front() != sign) return false;
  text.remove_prefix(1);
  return true;
}

// Consumes the sign the rules allow and says whether the number is negative.
bool TakeSigns(std::string_view& text, DecimalSign sign) {
  switch (sign) {
    case DecimalSign::kNone:
      return false;
    case DecimalSign::kMinus:
      return TakeSign(text, '-');
    case DecimalSign::kPlusOrMinus:
      return !TakeSign(text, '+') && TakeSign(text, '-');
    case DecimalSign::kPlusThenMinus:
      TakeSign(text, '+');
      return TakeSign(text, '-');
  }
  return false;
}

}  // namespace

DecimalNumber ReadDecimal(std::string_view text, const DecimalRules& rules) {
  if (rules.leadingBlanks) text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = TakeSigns(text, rules.sign);
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) {
    return {0, DecimalFault::kNotDecimal};
  }

  // Checked before it can wrap, so that any run of digits ends out of range.
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 63;  // of the lowest int64
  std::uint64_t magnitude = 0;
  for (const char digit : text) {
    if (magnitude > kLargestMagnitude / 10) return {0, DecimalFault::kOutOfRange};
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit - '0');
    if (magnitude > kLargestMagnitude) return {0, DecimalFault::kOutOfRange};
  }
  if (!negative && magnitude == kLargestMagnitude) return {0, DecimalFault::kOutOfRange};
  // Two's complement negation keeps the most negative 64-bit value.
  const auto value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  if (value < rules.lowest || value > rules.highest) return {0, DecimalFault::kOutOfRange};
  return {value, DecimalFault::kNone};
}

}  // namespace merlan
