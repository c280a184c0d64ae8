// merlanls --repair on a base that the converter refuses for a stale index, with the real
// programs: afterwards the converter accepts it, finds its users and makes no duplicate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/name_crc.h"
#include "common/upcase_rules.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::RunProgram;
using testing::SiteFixture;

using testing::Lines;

TEST(IndexRepair, MakesABaseRefusedForAStaleIndexOneTheConverterAccepts) {
  SiteFixture site;
  std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
  // Both programs find the user files through RA and CONFIG.RA.
  site.WriteAll(0);
  const std::map<std::string, std::string> environment = {{"RA", site.remoteAccessDirectory()}};
  const std::int32_t future = DateTextToNumber("12-22-2027");
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, future, 2, {}},
                                            {"Bob Stone", 1002, 30, future, 2, {}},
                                            {"Cy Twombly", 1003, 40, future, 2, {}}});
  const auto run = [&] { return RunProgram(site.programPath(), site.root(), environment); };
  const auto first = run();
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  ASSERT_EQ(ReadBytes(site.userFile("USERS.BBS")).size(), 3 * 1016u);

  // Bob's entry no longer holds his name's checksum, as after a rename by hand.
  auto index = ReadBytes(site.userFile("USERSIDX.BBS"));
  for (std::size_t i = 8; i < 12; ++i)
    index[i] ^= 0x5A;
  testing::WriteBytes(site.userFile("USERSIDX.BBS"), index);
  const auto before = site.Snapshot();
  const auto refused = run();
  EXPECT_EQ(refused.exitCode, 1);
  // The refusal is longer than the screen's 80 columns and goes on in the next row.
  const std::string refusal =
      "ERROR: USERSIDX.BBS does not match USERS.BBS at user 2 (Bob Stone); rebuild it with "
      "merlanls --repair";
  EXPECT_TRUE(refused.output.ends_with(refusal.substr(0, 80) + "\n" + refusal.substr(80) + "\n"))
      << refused.output;
  EXPECT_EQ(site.Snapshot(), before);

  // No directory: merlanls finds the base as the converter does.
  const auto listed =
      RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", {"--faults"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.output, "");
  EXPECT_TRUE(listed.errors.starts_with("merlanls: fault: position 2: USERSIDX.BBS holds"))
      << listed.errors;
  const auto repaired =
      RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", {"--repair"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
  EXPECT_EQ(repaired.errors, "");
  const auto lines = Lines(repaired.output);
  ASSERT_EQ(lines.size(), 2u) << repaired.output;
  EXPECT_TRUE(lines[0].starts_with("position 2 (Bob Stone): new entry: name checksum "))
      << lines[0];
  EXPECT_EQ(lines[1], "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users");
  EXPECT_EQ(ReadBytes(site.userFile("USERS.BBS")), before.at(site.userFile("USERS.BBS")));

  // The converter accepts the base and finds every member among its users, twice over.
  for (int again = 0; again < 2; ++again) {
    const auto accepted = run();
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output << accepted.errors;
    EXPECT_NE(accepted.output.find("0 New users were added to database.\n3 Users were updated.\n"),
              std::string::npos)
        << accepted.output;
    EXPECT_EQ(ReadBytes(site.userFile("USERS.BBS")).size(), 3 * 1016u);
    EXPECT_EQ(ReadBytes(site.userFile("USERSIDX.BBS")).size(), 3 * 8u);
  }
  const auto sound =
      RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", {"--faults"});
  EXPECT_EQ(sound.exitCode, 0) << sound.errors;
  EXPECT_EQ(sound.errors, "");
}

// A base whose entries do not tell the rule is rebuilt under the accented one on an EleBBS
// board, as its CONFIG.ELE beside CONFIG.RA tells, and under a-z elsewhere.
TEST(IndexRepair, AnUntoldBaseTakesTheRuleOfTheBoardItIsOn) {
  const struct {
    bool eleBbs;
    UpcaseRule rule;
    const char* ruleName;
  } cases[] = {{false, UpcaseRule::kAToZ, "a-z"}, {true, UpcaseRule::kAccented, "accented"}};
  for (const auto& c : cases) {
    SiteFixture site;
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll(0);
    const std::map<std::string, std::string> environment = {{"RA", site.remoteAccessDirectory()}};
    const std::int32_t future = DateTextToNumber("12-22-2027");
    const std::string tove = "Tove Lindstr\x94m";
    site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, future, 2, {}},
                                              {tove, 1002, 30, future, 2, {}}});
    const auto made = RunProgram(site.programPath(), site.root(), environment);
    ASSERT_EQ(made.exitCode, 0) << made.output << made.errors;
    if (c.eleBbs) testing::WriteBytes(site.remoteAccessDirectory() + "/config.ele", {0});
    // Tove's entry is lost; Ann's plain name is the same under both rules.
    auto index = ReadBytes(site.userFile("USERSIDX.BBS"));
    ASSERT_EQ(index.size(), 16u);
    std::fill(index.begin() + 8, index.end(), 0);
    testing::WriteBytes(site.userFile("USERSIDX.BBS"), index);

    const auto repaired =
        RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", {"--repair"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
    const auto lines = Lines(repaired.output);
    ASSERT_FALSE(lines.empty()) << repaired.output;
    EXPECT_EQ(lines.back(), std::string("USERSIDX.BBS rebuilt under the ") + c.ruleName +
                                " rule: 1 position changed, 2 users");
    index = ReadBytes(site.userFile("USERSIDX.BBS"));
    ASSERT_EQ(index.size(), 16u);
    const std::uint32_t entry = static_cast<std::uint32_t>(index[8]) | index[9] << 8 |
                                index[10] << 16 | static_cast<std::uint32_t>(index[11]) << 24;
    EXPECT_EQ(entry, NameCrc(tove, c.rule)) << c.ruleName;
  }
}

}  // namespace
}  // namespace merlan
