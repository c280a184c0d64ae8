/*
 * Checks that TextToNumber reads a whole text as a signed 32-bit decimal, with leading blanks and
 * one sign allowed, and gives 0 for everything else, including numbers out of range.
 */
#include "editor/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace merlan {
namespace {

struct NumberCase {
  std::string text;
  std::int32_t number;
};

TEST(TextToNumber, ReadsASignedDecimalOrGivesZero) {
  const std::vector<NumberCase> cases = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"00012", 12},
      {"   42", 42},
      {"-5", -5},
      {"+5", 5},
      {"  -5", -5},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"--5", 0},
      {"5-", 0},
      {"-", 0},
      {"+", 0},
      {" ", 0},
      {"12-3", 0},
      {"42 ", 0},
      {"- 5", 0},
      {"\t5", 0},
      {"0x1F", 0},
      {"$1F", 0},
  };
  for (const NumberCase& c : cases) {
    // The quotes in the message make blanks visible, as in "42 " against "42".
    EXPECT_EQ(TextToNumber(c.text), c.number) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace merlan
