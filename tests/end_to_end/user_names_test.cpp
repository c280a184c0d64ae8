// The names the converter stores, on the real binary: as callers can type them, found
// again when stored the old way, warned of when a new name is another user's handle, and
// checksummed under the rule the sysop chose where the base does not tell.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/elebbs_user_base.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SiteFixture;
using Environment = std::map<std::string, std::string>;

const std::int32_t kFuture = DateTextToNumber("12-31-2027");

class UserNames : public ::testing::Test {
 protected:
  UserNames() {
    fs::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.WriteAll(0);
  }

  // The run gets a fixed date and time, so its outcome does not depend on the day the tests are
  // run; kFuture lies about a year after it.
  ProgramResult Run(const std::vector<std::string>& arguments = {}) {
    return testing::RunProgram(site.programPath(), site.root(), environment, "2026-12-22 10:30:00",
                               arguments);
  }

  // Positions count from 1, so user 3 starts at byte 2032. The file must hold that many records,
  // which is why callers assert Users() first.
  RaUserRecord User(std::size_t position) const {
    const auto bytes = ReadBytes(site.userFile("USERS.BBS"));
    RaUserRecord user;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>((position - 1) * 1016), 1016,
                user.bytes.begin());
    return user;
  }

  // The name checksum of USERSIDX.BBS at a position, read at its literal offset.
  std::uint32_t IndexNameCrc(std::size_t position) const {
    // An index entry is 8 bytes with the name's checksum in the first four, so position 2 is read
    // at offset 8. The temporary bytes live until the whole expression is done, long enough for
    // the load.
    return LoadU32(&ReadBytes(site.userFile("USERSIDX.BBS"))[(position - 1) * 8]);
  }

  // Taken from the file's size alone: 1016 bytes to a user, and an empty file gives 0.
  std::size_t Users() const { return fs::file_size(site.userFile("USERS.BBS")) / 1016; }

  SiteFixture site;
  Environment environment;
};

// A new name loses its blanks at both ends, and runs of blanks inside shrink to one. A member is
// matched both by the cleaned name and by the name as it came, so a user stored as " Ann  Lee" is
// found and keeps that name instead of getting a second record.
TEST_F(UserNames, AreStoredAsCallersCanTypeThemAndFoundAgainAsStoredBefore) {
  const struct {
    const char* about;
    std::vector<std::string> stored;  // the users already there
    std::string member;
    std::size_t users;  // after the run
    std::string name;   // of the last user the run touched
    const char* added;  // summary line
  } cases[] = {
      {"a leading blank", {}, " Ann Lee", 1, "Ann Lee", "1 New users were added to database."},
      {"runs of blanks",
       {},
       "Ann   van  Lee",
       1,
       "Ann van Lee",
       "1 New users were added to database."},
      {"blanks everywhere",
       {},
       "  Ann  Lee  ",
       1,
       "Ann Lee",
       "1 New users were added to database."},
      {"typable already",
       {"Ann Lee"},
       "  Ann  Lee",
       1,
       "Ann Lee",
       "0 New users were added to database."},
      {"stored the old way",
       {" Ann  Lee"},
       " Ann  Lee",
       1,
       " Ann  Lee",
       "0 New users were added to database."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    std::vector<testing::TestUser> users;
    for (const std::string& name : c.stored)
      users.push_back({name, 20});
    // Replaces the base of the case before, so positions start again from the stored users.
    testing::WriteUserBase(site, users);
    site.WriteMembers(std::vector<KoraMember>{{c.member, 1001, 30, kFuture, 2, {}}});
    const ProgramResult result = Run();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(c.added), std::string::npos) << result.output;
    // Has to stop the test on failure, as the next line would otherwise read past the end of the
    // file.
    ASSERT_EQ(Users(), c.users);
    const RaUserRecord user = User(c.users);
    EXPECT_EQ(user.Name().str(), c.name);
    // Stored users start at 20 and the member brings 30, so this shows that the run updated this
    // very user.
    EXPECT_EQ(user.Security(), 30);
    // A user the run creates gets the cleaned name as handle too, and the index checksum is taken
    // from the cleaned name, not from the member's own spelling. The base was empty, so that user
    // is at position 1.
    if (c.stored.empty()) {
      EXPECT_EQ(user.Handle().str(), c.name);
      EXPECT_EQ(IndexNameCrc(1), NameCrc(c.name));
    }
  }
}

// "Blue Fox" goes by the handle "Tove Lindström"; a new member of that name is created,
// but the board's log-on would find Blue Fox for both, so the run says so.
class HandleClash : public UserNames {
 protected:
  HandleClash() {
    testing::WriteUserBase(site, {{"Blue Fox", 20}, {"Ann Lee", 20}});
    auto users = ReadBytes(site.userFile("USERS.BBS"));
    auto index = ReadBytes(site.userFile("USERSIDX.BBS"));
    RaUserRecord fox;
    std::copy_n(users.begin(), 1016, fox.bytes.begin());
    fox.SetHandle(kHandle);
    std::copy(fox.bytes.begin(), fox.bytes.end(), users.begin());
    StoreU32(&index[4], NameCrc(kHandle));
    testing::WriteBytes(site.userFile("USERS.BBS"), users);
    testing::WriteBytes(site.userFile("USERSIDX.BBS"), index);
    // The sysop's rule, so that the clash is the only line after the summary.
    environment["MERLAN_RULE"] = "a-z";
    site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 30, kFuture, 2, {}},
                                              {kHandle, 1002, 20, kFuture, 1, {}},
                                              {"Cy Twombly", 1003, 20, kFuture, 1, {}}});
  }

  // Code page 437 bytes, as the user files store them; the escape ends before "m", which is no hex
  // digit. The expected warning has the same name in Unicode, as the transcript shows it.
  static constexpr const char* kHandle = "Tove Lindstr\x94m";
  const std::string kWarning =
      "Name clash: user 3, Tove Lindstr\u00f6m, is the handle of user 1, Blue Fox";
};

TEST_F(HandleClash, IsWarnedOfAfterTheSummaryAndTheUserIsMadeAllTheSame) {
  const ProgramResult result = Run({"--report", site.root() + "/run.jsonl"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const auto lines = Lines(result.output);
  // The two checks below count from the end and need both lines to be there.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "0 Users were deleted.");
  EXPECT_EQ(lines.back(), kWarning);
  // Two users from the base and two created: the clash is only warned of and holds nobody back.
  ASSERT_EQ(Users(), 4u);
  EXPECT_EQ(User(3).Name().str(), kHandle);

  const auto report = Lines(testing::ReadText(site.root() + "/run.jsonl"));
  // The first three lines follow the members' order, so report[1] belongs to the clashing member
  // 1002.
  ASSERT_EQ(report.size(), 4u);
  const auto created = nlohmann::json::parse(report[1]);
  EXPECT_EQ(created["position"], 3);
  EXPECT_EQ(created["member"], 1002);
  EXPECT_EQ(created["clash"], (nlohmann::json{{"position", 1}, {"name", "Blue Fox"}}));
  EXPECT_EQ(nlohmann::json::parse(report[0])["member"], 1001);
  EXPECT_EQ(nlohmann::json::parse(report[0])["clash"], nullptr);
  EXPECT_EQ(nlohmann::json::parse(report[2])["clash"], nullptr);
}

TEST_F(HandleClash, IsNamedInTheDryRunsListing) {
  const ProgramResult result = Run({"-nq"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find(kWarning), std::string::npos) << result.output;
  bool listed = false;
  for (const std::string& line : Lines(result.output)) {
    // Picks the listing's row for the new user. The warning names Tove too but lacks the word
    // "created", so it is passed over.
    if (line.find("Tove") == std::string::npos || line.find("created") == std::string::npos) {
      continue;
    }
    listed = true;
    EXPECT_TRUE(line.ends_with("; name is the handle of user 1, Blue Fox")) << line;
  }
  // Without this the test would pass even if the loop had met no such row.
  EXPECT_TRUE(listed) << result.output;
  // The dry run names the users it would create but leaves the base at its two.
  EXPECT_EQ(Users(), 2u);
}

// Where the base's entries do not tell the rules apart, the sysop's choice decides.
TEST_F(UserNames, AnUntoldBaseTakesTheRuleTheSysopChose) {
  const std::string name = "Tove Lindstr\x94m";  // o umlaut: the rules differ
  const struct {
    const char* about;
    std::vector<std::string> arguments;
    std::optional<std::string> variable;
    bool eleBbsFile;
    std::optional<UpcaseRule> rule;  // none: refused
    int exitCode;
    // EleBBS's settings beside CONFIG.RA, which it will not start without, under this name.
    const char* eleBbsConfig = nullptr;
    // The rule was a guess: the line after the summary names the user and MERLAN_RULE.
    bool guessed = false;
  } cases[] = {
      {"nothing chosen", {}, std::nullopt, false, UpcaseRule::kAToZ, 0, nullptr, true},
      {"--rule=accented", {"--rule=accented"}, std::nullopt, false, UpcaseRule::kAccented, 0},
      {"--rule=a-z", {"--rule=a-z"}, std::nullopt, false, UpcaseRule::kAToZ, 0},
      {"MERLAN_RULE", {}, "accented", false, UpcaseRule::kAccented, 0},
      {"EleBBS's user file", {}, std::nullopt, true, UpcaseRule::kAccented, 0},
      {"EleBBS's CONFIG.ELE", {}, std::nullopt, false, UpcaseRule::kAccented, 0, "CONFIG.ELE"},
      {"EleBBS's config.ele in small letters",
       {},
       std::nullopt,
       false,
       UpcaseRule::kAccented,
       0,
       "config.ele"},
      {"MERLAN_RULE over EleBBS's file", {}, "a-z", true, UpcaseRule::kAToZ, 0},
      {"MERLAN_RULE over EleBBS's CONFIG.ELE",
       {},
       "a-z",
       false,
       UpcaseRule::kAToZ,
       0,
       "CONFIG.ELE"},
      {"--rule over MERLAN_RULE", {"--rule", "a-z"}, "accented", false, UpcaseRule::kAToZ, 0},
      {"an empty MERLAN_RULE", {}, "", false, UpcaseRule::kAToZ, 0, nullptr, true},
      {"MERLAN_RULE naming no rule", {}, "latin", false, std::nullopt, 1},
      {"--rule naming no rule", {"--rule=A-Z"}, std::nullopt, false, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    testing::WriteUserBase(site, {{"Ann Lee", 20}});
    fs::remove(site.userFile("USERSELE.BBS"));
    if (c.eleBbsFile) testing::WriteBytes(site.userFile("USERSELE.BBS"), {});
    for (const char* config : {"CONFIG.ELE", "config.ele"})
      fs::remove(site.remoteAccessDirectory() + "/" + config);
    if (c.eleBbsConfig != nullptr) {
      testing::WriteBytes(site.remoteAccessDirectory() + "/" + c.eleBbsConfig, {0});
    }
    environment.erase("MERLAN_RULE");
    if (c.variable) environment["MERLAN_RULE"] = *c.variable;
    site.WriteMembers(std::vector<KoraMember>{{name, 1001, 30, kFuture, 2, {}},
                                              {name, 1001, 30, kFuture, 2, {}}});
    const auto before = ReadBytes(site.userFile("USERS.BBS"));
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output << result.errors;
    if (!c.rule) {
      EXPECT_EQ(ReadBytes(site.userFile("USERS.BBS")), before);
      continue;
    }
    // The second record of the name finds the user the first one made.
    ASSERT_EQ(Users(), 2u) << result.output;
    EXPECT_EQ(IndexNameCrc(2), NameCrc(name, *c.rule));
    const std::string warning =
        "The base does not tell its upper-casing rule; new users indexed under a-z: Tove "
        "Lindstr\xC3\xB6m. A board that upper-cases accented letters needs MERLAN_RULE=accented "
        "and merlanls --repair --rule=accented.";
    // The line is folded into screen rows: it is looked for without its blanks.
    const auto solid = [](std::string text) {
      std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
      return text;
    };
    EXPECT_EQ(solid(result.output).find(solid(warning)) != std::string::npos, c.guessed)
        << result.output;
  }
  environment["MERLAN_RULE"] = "latin";
  const ProgramResult refused = Run();
  EXPECT_EQ(Lines(refused.output).back(), "ERROR: MERLAN_RULE is neither a-z nor accented");
}

// A base made from empty in an EleBBS system directory, which has no USERSELE.BBS unless
// a script extends the users, is indexed as EleBBS's own look-up upper-cases the names.
TEST_F(UserNames, ABaseMadeFromEmptyBesideEleBbsIsIndexedUnderTheAccentedRule) {
  testing::WriteUserBase(site, {});
  testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.ELE", {0});
  const std::vector<std::string> names = {"Ann Lee", "Tove Lindstr\x94m", "Hans M\x81ller",
                                          "\x86sa \x84gren"};
  std::vector<KoraMember> members;
  for (std::size_t i = 0; i < names.size(); ++i)
    members.push_back({names[i], static_cast<std::int32_t>(1001 + i), 30, kFuture, 2, {}});
  site.WriteMembers(members);
  const ProgramResult result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ASSERT_EQ(Users(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(IndexNameCrc(i + 1), NameCrc(names[i], UpcaseRule::kAccented)) << names[i];
  EXPECT_EQ(result.output.find("upper-casing rule"), std::string::npos) << result.output;
  // EleBBS's own look-up finds every user as a caller types the name, in any letter case.
  const testing::EleBbsBase board{site.userFileDirectory()};
  const std::vector<std::string> typed = {"ann lee", "TOVE LINDSTR\x99M", "hans m\x81ller",
                                          " \x86sa  \x84gren "};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(testing::EleBbsSearchUser(board, typed[i]), static_cast<std::int64_t>(i)) << names[i];
}

// Where the two rules make the same entry for every new user, a guess is no matter.
TEST_F(UserNames, AnUntoldRuleIsNoMatterForNamesBothRulesUpperCaseAlike) {
  testing::WriteUserBase(site, {{"Ann Lee", 20}});
  site.WriteMembers(std::vector<KoraMember>{{"Hans Mueller", 1001, 30, kFuture, 2, {}}});
  const ProgramResult result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ASSERT_EQ(Users(), 2u);
  EXPECT_EQ(result.output.find("upper-casing rule"), std::string::npos) << result.output;
}

// The entries of a base that tells keep their rule, whatever the sysop chose.
TEST_F(UserNames, ABaseThatTellsKeepsItsRule) {
  testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bo \x84gren", 20}});  // a umlaut, a-z entry
  // Both this file and the option below speak for accented, yet the entry of the second user,
  // whose checksum differs between the rules, outweighs them. Mixing rules in one index would
  // leave some names impossible to find by checksum.
  testing::WriteBytes(site.userFile("USERSELE.BBS"), {});
  const std::string name = "Tove Lindstr\x94m";
  site.WriteMembers(std::vector<KoraMember>{{name, 1001, 30, kFuture, 2, {}}});
  const ProgramResult result = Run({"--rule=accented"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ASSERT_EQ(Users(), 3u);
  EXPECT_EQ(IndexNameCrc(3), NameCrc(name, UpcaseRule::kAToZ));
}

}  // namespace
}  // namespace merlan
