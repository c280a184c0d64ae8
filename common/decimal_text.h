#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace merlan {

// Which sign may stand before the digits.
enum class DecimalSign {
  kNone,           // digits only
  kMinus,          // an optional '-'
  kPlusOrMinus,    // an optional '+' or '-'
  kPlusThenMinus,  // an optional '+', then an optional '-'
};

// What a decimal text may hold; each reader of numbers states its own.
struct DecimalRules {
  bool leadingBlanks = false;  // blanks (' ', nothing else) before the number are skipped
  DecimalSign sign = DecimalSign::kNone;
  std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  std::int64_t highest = std::numeric_limits<std::int32_t>::max();
};

enum class DecimalFault {
  kNone,
  kNotDecimal,  // not the shape the rules allow: an empty text, no digits, anything after them
  kOutOfRange,  // well formed, but outside lowest to highest
};

struct DecimalNumber {
  std::int64_t value = 0;  // 0 unless fault is kNone
  DecimalFault fault = DecimalFault::kNone;
  explicit operator bool() const { return fault == DecimalFault::kNone; }
};

// The whole text read as one decimal number: blanks and a sign as the rules allow, then at
// least one digit and nothing but digits to the end. The shape is judged before the range.
DecimalNumber ReadDecimal(std::string_view text, const DecimalRules& rules);

}  // namespace merlan
