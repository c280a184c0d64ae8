/*
 * Runs ReadDecimal over a table of texts under seven rule sets and compares the fault, the value
 * and the bool conversion of each result. A DecimalCase joins a rule set and a text to the
 * expected outcome, and one loop checks the rows, so further behaviour is covered by adding rows.
 * The table keeps two failures apart, a text of the wrong shape and a well-formed number outside
 * the range, and expects the value 0 for both.
 */
#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace merlan {
namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The defaults allow neither sign nor blanks and end at the 32-bit limit: "2147483647" is read,
// "2147483648" is out of range.
constexpr DecimalRules kDigitsOnly{};
// Only the sign is changed, so the default range still holds: "-2147483648" is read and
// "-2147483649" is out of range.
constexpr DecimalRules kMinus{.sign = DecimalSign::kMinus};
constexpr DecimalRules kEitherSign{.sign = DecimalSign::kPlusOrMinus};
// At most one plus and then at most one minus, in that order: "+-5" is -5, while "-+5", "++5" and
// "+--5" are refused.
constexpr DecimalRules kPlusThenMinus{.sign = DecimalSign::kPlusThenMinus};
// Blanks are spaces in front of the sign. A tab, a space between sign and digits and a space at
// the end are still refused.
constexpr DecimalRules kBlanksAndSign{.leadingBlanks = true, .sign = DecimalSign::kPlusOrMinus};
constexpr DecimalRules kByte{.lowest = 0, .highest = 255};
// Both limits have to be given, since the default range is only 32 bits wide.
constexpr DecimalRules kWhole64{
    .sign = DecimalSign::kMinus, .lowest = kInt64Min, .highest = kInt64Max};

struct DecimalCase {
  // Printed when a row fails. Rows of one rule set share it, so the text is printed along with it.
  const char* rules;
  DecimalRules given;
  std::string text;
  DecimalFault fault;
  std::int64_t value;
};

// Shape is judged before range: twenty nines are out of range for a byte, but with an "x" behind
// them the text is no number at all, so reading must go on to the end after the limit is passed.
// "18446744073709551616" is 2 to the 64th, which would wrap to 0 in a 64-bit sum. The long run of
// zeros before a 1 shows that the number of digits alone does not decide the range.
TEST(DecimalText, ReadsWhatTheRulesAllow) {
  constexpr auto kNone = DecimalFault::kNone;
  constexpr auto kShape = DecimalFault::kNotDecimal;
  constexpr auto kRange = DecimalFault::kOutOfRange;
  const std::vector<DecimalCase> cases = {
      {"digits only", kDigitsOnly, "0", kNone, 0},
      {"digits only", kDigitsOnly, "00012", kNone, 12},
      {"digits only", kDigitsOnly, "", kShape, 0},
      {"digits only", kDigitsOnly, "-5", kShape, 0},
      {"digits only", kDigitsOnly, "+5", kShape, 0},
      {"digits only", kDigitsOnly, " 5", kShape, 0},
      {"digits only", kDigitsOnly, "5 ", kShape, 0},
      {"digits only", kDigitsOnly, "12a", kShape, 0},
      {"digits only", kDigitsOnly, "1.5", kShape, 0},
      {"digits only", kDigitsOnly, "0x1F", kShape, 0},
      {"digits only", kDigitsOnly, "2147483647", kNone, 2147483647},
      {"digits only", kDigitsOnly, "2147483648", kRange, 0},

      {"minus", kMinus, "-5", kNone, -5},
      {"minus", kMinus, "-0", kNone, 0},
      {"minus", kMinus, "-2147483648", kNone, INT32_MIN},
      {"minus", kMinus, "-2147483649", kRange, 0},
      {"minus", kMinus, "+5", kShape, 0},
      {"minus", kMinus, "-", kShape, 0},
      {"minus", kMinus, "--5", kShape, 0},
      {"minus", kMinus, "5-", kShape, 0},

      {"either sign", kEitherSign, "+5", kNone, 5},
      {"either sign", kEitherSign, "-5", kNone, -5},
      {"either sign", kEitherSign, "+", kShape, 0},
      {"either sign", kEitherSign, "+-5", kShape, 0},
      {"either sign", kEitherSign, "-+5", kShape, 0},
      {"either sign", kEitherSign, "- 5", kShape, 0},
      {"either sign", kEitherSign, " 5", kShape, 0},

      {"plus then minus", kPlusThenMinus, "+5", kNone, 5},
      {"plus then minus", kPlusThenMinus, "-5", kNone, -5},
      {"plus then minus", kPlusThenMinus, "+-5", kNone, -5},
      {"plus then minus", kPlusThenMinus, "-+5", kShape, 0},
      {"plus then minus", kPlusThenMinus, "++5", kShape, 0},
      {"plus then minus", kPlusThenMinus, "+--5", kShape, 0},
      {"plus then minus", kPlusThenMinus, "+ 5", kShape, 0},

      {"blanks and sign", kBlanksAndSign, "   42", kNone, 42},
      {"blanks and sign", kBlanksAndSign, "  -5", kNone, -5},
      {"blanks and sign", kBlanksAndSign, " ", kShape, 0},
      {"blanks and sign", kBlanksAndSign, "- 5", kShape, 0},
      {"blanks and sign", kBlanksAndSign, "42 ", kShape, 0},
      {"blanks and sign", kBlanksAndSign, "\t5", kShape, 0},

      {"byte", kByte, "255", kNone, 255},
      {"byte", kByte, "256", kRange, 0},
      {"byte", kByte, "99999999999999999999", kRange, 0},
      {"byte", kByte, "99999999999999999999x", kShape, 0},

      {"whole 64 bits", kWhole64, "9223372036854775807", kNone, kInt64Max},
      {"whole 64 bits", kWhole64, "-9223372036854775808", kNone, kInt64Min},
      {"whole 64 bits", kWhole64, "9223372036854775808", kRange, 0},
      {"whole 64 bits", kWhole64, "-9223372036854775809", kRange, 0},
      {"whole 64 bits", kWhole64, "18446744073709551616", kRange, 0},
      {"whole 64 bits", kWhole64, "0000000000000000000000000000001", kNone, 1},
  };
  for (const DecimalCase& c : cases) {
    const DecimalNumber number = ReadDecimal(c.text, c.given);
    EXPECT_EQ(number.fault, c.fault) << c.rules << " \"" << c.text << '"';
    EXPECT_EQ(number.value, c.value) << c.rules << " \"" << c.text << '"';
    // The bool tells a real zero from a refusal: "-0" and "" both give the value 0, but only "-0"
    // converts to true.
    EXPECT_EQ(static_cast<bool>(number), c.fault == DecimalFault::kNone) << c.text;
  }
}

}  // namespace
}  // namespace merlan
