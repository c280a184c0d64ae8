// The one rule of "in step" on the real binaries: for each shape of a user base, merlanls
// finds a fault exactly where the converter refuses the base, and a note where the
// converter merges into it and brings the side files up to USERS.BBS.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SiteFixture;
using testing::WriteBytes;

// Each case builds a fresh site of three users, cuts or pads the one file it names, and offers the
// converter a member list with one new name. The lister reads the base with --faults first, then
// the converter runs on the same files. A faulty case must leave both with exit status 1 and the
// snapshot unchanged. In the other cases all four files must reach the length of four users, and a
// last listing must call them in step.
TEST(InStep, TheConverterRefusesExactlyTheBasesInWhichTheListerFindsAFault) {
  const struct {
    const char* about;
    std::map<std::string, std::size_t> bytes;  // the files' lengths, where not three users'
    bool fault;
    // Null where no fault is expected, so it may be read only under c.fault: std::string::find on
    // a null pointer is undefined.
    const char* refusal;  // the converter's, for a fault
  } cases[] = {
      {"in step", {}, false, nullptr},
      {"USERSXI.BBS empty, as EleBBS keeps it", {{"USERSXI.BBS", 0}}, false, nullptr},
      {"LASTREAD.BBS a user and a half short", {{"LASTREAD.BBS", 600}}, false, nullptr},
      {"USERSXI.BBS with part of a record past its last user",
       {{"USERSXI.BBS", 3 * 200 + 50}},
       false,
       nullptr},
      {"USERS.BBS with part of a user more",
       {{"USERS.BBS", 3 * 1016 + 10}},
       true,
       "ERROR: USERS.BBS ends inside a user record"},
      {"USERSIDX.BBS with part of an entry more",
       {{"USERSIDX.BBS", 3 * 8 + 3}},
       true,
       "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users"},
      {"USERSIDX.BBS an entry short",
       {{"USERSIDX.BBS", 2 * 8}},
       true,
       "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users"},
      {"LASTREAD.BBS a user ahead",
       {{"LASTREAD.BBS", 4 * 400}},
       true,
       "ERROR: LASTREAD.BBS holds 4 users but USERS.BBS holds 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    SiteFixture site;
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll(0);
    testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bob Stone", 20}, {"Cy Twombly", 20}});
    for (const auto& [name, size] : c.bytes) {
      auto bytes = ReadBytes(site.userFile(name));
      // resize cuts as well as pads: LASTREAD.BBS at 600 bytes keeps one and a half 400-byte
      // records, while USERSXI.BBS at 650 gains 50 bytes of 0x5A after its third.
      bytes.resize(size, 0x5A);
      WriteBytes(site.userFile(name), bytes);
    }
    const std::int32_t future = DateTextToNumber("12-31-2027");
    // The name is none of the three in the base, so a merge adds exactly one user and every later
    // length is a multiple of 4.
    site.WriteMembers(std::vector<KoraMember>{{"Nea Newman", 2001, 20, future, 2, {}}});
    const std::map<std::string, std::string> environment = {{"RA", site.remoteAccessDirectory()}};
    // The listing has to come before the converter, which changes the lengths under test when it
    // merges.
    const ProgramResult listed = testing::RunProgram(MERLANLS_BINARY, site.root(), environment,
                                                     "2026-12-22 10:30:00", {"--faults"});
    EXPECT_EQ(listed.exitCode, c.fault ? 1 : 0) << listed.errors;
    EXPECT_EQ(listed.errors.empty(), !c.fault) << listed.errors;
    // Taken after the listing, so the comparison covers the converter's run alone.
    const auto before = site.Snapshot();
    const ProgramResult run = testing::RunProgram(site.programPath(), site.root(), environment);
    if (c.fault) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
      EXPECT_TRUE(site.Snapshot() == before) << "a refused base was changed";
      // A refused base gained no user, so the four-user checks below do not apply.
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("1 New users were added to database."), std::string::npos)
        << run.output;
    // The side files were brought up to USERS.BBS before the new user's records.
    EXPECT_EQ(fs::file_size(site.userFile("USERS.BBS")), 4 * 1016u);
    // Short and overlong files must come out alike: USERSXI.BBS ends at 800 bytes whether it began
    // at 0, 600 or 650.
    EXPECT_EQ(fs::file_size(site.userFile("USERSIDX.BBS")), 4 * 8u);
    EXPECT_EQ(fs::file_size(site.userFile("USERSXI.BBS")), 4 * 200u);
    EXPECT_EQ(fs::file_size(site.userFile("LASTREAD.BBS")), 4 * 400u);
    const ProgramResult after =
        testing::RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", {});
    EXPECT_EQ(after.exitCode, 0) << after.errors;
    EXPECT_EQ(testing::Lines(after.output).back(),
              "4 users, index matches (a-z rule), files in step");
  }
}

}  // namespace
}  // namespace merlan
