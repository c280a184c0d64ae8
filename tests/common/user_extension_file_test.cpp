/*
 * Checks how ChooseExtensionLayout settles the record size of a user extension file from the
 * number of users, the file's length and the text of a variable. Each row gives these three and
 * the whole layout expected: size, its source, the fault, the whole records and how many are
 * missing.
 */
#include "common/user_extension_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace merlan {
namespace {

using enum ExtensionSizeSource;
using enum ExtensionFault;

// Where the record size comes from, and what the file's length then says of it.
TEST(UserExtensionFile, TheSizeComesFromTheFileThenTheVariableThenTheShippedScript) {
  const std::optional<std::string> none;
  // A length that divides evenly among the users gives the size, unless the variable says
  // otherwise; failing that the variable decides, and then the default of 251. One user with 2048
  // bytes would need a size above the limit of 1024, so 251 is taken: 8 records and 40 bytes over,
  // a part record. Ten records beside 32 users leave 22 missing, but with a fault missing stays 0.
  const struct {
    const char* what;
    std::int64_t users, bytes;
    std::optional<std::string> variable;
    std::size_t size;
    ExtensionSizeSource source;
    ExtensionFault fault;
    std::int64_t records, missing;
  } cases[] = {
      {"whole records for every user", 32, 32 * 251, none, 251, kFile, kNone, 32, 0},
      {"another script's size", 4, 4 * 60, none, 60, kFile, kNone, 4, 0},
      {"the variable agrees", 4, 4 * 60, "60", 60, kFile, kNone, 4, 0},
      {"an empty file on an empty base", 0, 0, none, 251, kShippedExample, kNone, 0, 0},
      {"an empty base, the variable", 0, 0, "100", 100, kVariable, kNone, 0, 0},
      {"an empty variable is not set", 0, 0, "", 251, kShippedExample, kNone, 0, 0},
      {"left short by two runs", 32, 10 * 251, none, 251, kShippedExample, kNone, 10, 22},
      {"empty beside users", 5, 0, none, 251, kShippedExample, kNone, 0, 5},
      {"short, the variable", 32, 10 * 60, "60", 60, kVariable, kNone, 10, 22},
      // 2 records of 250 bytes beside 4 users divide evenly into records of 125.
      {"short by chance even", 4, 500, none, 125, kFile, kNone, 4, 0},
      {"the variable over an even file", 4, 500, "250", 250, kVariable, kNone, 2, 2},
      {"records larger than EleBBS's buffer", 1, 2048, none, 251, kShippedExample, kPartRecord, 8,
       0},
      {"ends inside a record", 32, 10 * 251 + 7, none, 251, kShippedExample, kPartRecord, 10, 0},
      {"not the variable's records", 4, 4 * 60, "50", 50, kVariable, kPartRecord, 4, 0},
      {"more records than users", 2, 3 * 251, none, 251, kShippedExample, kMoreThanUsers, 3, 0},
      {"records beside no user", 0, 251, none, 251, kShippedExample, kMoreThanUsers, 1, 0},
      {"a variable of zero", 3, 0, "0", 0, kVariable, kBadVariable, 0, 0},
      {"a variable too large", 3, 0, "1025", 0, kVariable, kBadVariable, 0, 0},
      {"a variable with a sign", 3, 0, "+60", 0, kVariable, kBadVariable, 0, 0},
      {"a variable of words", 3, 0, "sixty", 0, kVariable, kBadVariable, 0, 0},
      {"the largest size", 2, 2048, "1024", 1024, kFile, kNone, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A variable that is not plain digits from 1 to 1024 gives size 0 and kBadVariable, with no
    // fall back to 251. An empty one counts as not set.
    const ExtensionLayout layout = ChooseExtensionLayout(c.users, c.bytes, c.variable);
    EXPECT_EQ(layout.recordSize, c.size);
    EXPECT_EQ(layout.source, c.source);
    EXPECT_EQ(layout.fault, c.fault);
    EXPECT_EQ(layout.records, c.records);
    EXPECT_EQ(layout.missing, c.missing);
  }
}

}  // namespace
}  // namespace merlan
