// RA 2.50 keeps a clear copy of the password at offset 969 (a String[15], to offset 984)
// when it saves passwords. A run that gives a user a new password empties the copy, which
// would otherwise still let the old password in; every other byte stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

TEST(PlainPassword, IsClearedWithEveryNewPasswordAndKeptOtherwise) {
  const std::int32_t future = DateTextToNumber("12-31-2027");
  const struct {
    const char* about;
    std::uint16_t level;
    std::uint8_t action;
    bool known;
    bool cleared;
  } cases[] = {
      {"refreshed at another level", 30, 2, true, true},
      {"refreshed with the addend at another level", 30, 1, true, true},
      {"refreshed at its own level", 20, 2, true, false},
      {"reset", 20, 4, true, true},
      {"deleted", 20, 5, true, false},
      {"created", 20, 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    testing::SiteFixture site;
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll(0);
    testing::WriteUserBase(site, {{"Ann Lee", 20}});
    site.WriteMembers(std::vector<KoraMember>{
        {c.known ? "Ann Lee" : "Bob Stone", 1001, c.level, future, c.action, {}}});
    const std::vector<std::uint8_t> before = ReadBytes(site.userFile("USERS.BBS"));
    const auto result = testing::RunProgram(site.programPath(), site.root(),
                                            {{"RA", site.remoteAccessDirectory()}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::uint8_t> users = ReadBytes(site.userFile("USERS.BBS"));
    const std::size_t at = c.known ? 0 : 1016;
    ASSERT_GE(users.size(), at + 1016);
    for (std::size_t offset = 969; offset <= 984; ++offset) {
      const std::uint8_t expected = c.cleared ? 0 : before[at + offset];
      EXPECT_EQ(users[at + offset], expected) << "byte " << offset;
    }
    // The bytes around it are the board's: a new user's are zero, a known one's are kept.
    for (const std::size_t offset : {968u, 985u})
      EXPECT_EQ(users[at + offset], c.known ? before[at + offset] : 0) << "byte " << offset;
  }
}

}  // namespace
}  // namespace merlan
