// What the converter only reads may be read-only, as a read-only mount or a package's
// files make them: the run goes ahead as on writable files and leaves them as they were.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::SiteFixture;

// The usual number of the user and group "nobody" on Linux. It must own the site's files and also
// be the user the program runs as, or the program could not write there.
constexpr int kNobody = 65534;

// The files are given as a function because their paths are not known until a test has built its
// site; the lambdas in the table capture nothing and so convert to plain pointers.
struct ReadOnlyInput {
  const char* name;
  std::vector<std::string> (*files)(const SiteFixture&);
};

const ReadOnlyInput kInputs[] = {
    {"USERS.KRA", [](const SiteFixture& s) { return std::vector{s.memberDatabasePath()}; }},
    {"CONFIG.RA",
     [](const SiteFixture& s) { return std::vector{s.remoteAccessDirectory() + "/CONFIG.RA"}; }},
    {"MERLAN.CFG", [](const SiteFixture& s) { return std::vector{s.settingsPath()}; }},
    {"all three",
     [](const SiteFixture& s) {
       return std::vector{s.memberDatabasePath(), s.remoteAccessDirectory() + "/CONFIG.RA",
                          s.settingsPath()};
     }},
};

class ReadOnlyInputs : public ::testing::TestWithParam<ReadOnlyInput> {};

TEST_P(ReadOnlyInputs, AreReadAndLeftAsTheyWere) {
  // Permission bits do not hold back the superuser, so under root the test would pass even if the
  // converter opened these files for writing. It therefore drops to nobody, and is skipped where
  // setpriv is not there to do so.
  if (geteuid() == 0 && std::system("setpriv --help >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no setpriv to drop the superuser's rights";
  }
  SiteFixture site;
  fs::copy_file(MERLAN_BINARY, site.programPath());
  site.WriteAll();
  site.WriteMembers(
      std::vector<KoraMember>{{"Ann Lee", 1001, 20, DateTextToNumber("12-31-2027"), 2, {}}});
  std::string launcher;
  if (geteuid() == 0) {
    // The iterator visits what is below the directory, and the root gets its own call. lchown
    // changes a link itself and not what it points to.
    for (const auto& entry : fs::recursive_directory_iterator(site.dir.path()))
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    ::lchown(site.root().c_str(), kNobody, kNobody);
    // Clearing the supplementary groups keeps root's group rights from reaching the program.
    launcher = "setpriv --reuid=" + std::to_string(kNobody) +
               " --regid=" + std::to_string(kNobody) + " --clear-groups";
  }
  const std::vector<std::string> files = GetParam().files(site);
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const std::string& file : files) {
    before[file] = testing::ReadBytes(file);
    // Replaces the whole mode with 0444. The directories stay writable, since the run still has to
    // change the user files.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const auto result =
      RunProgram(site.programPath(), site.root(), {{"RA", site.remoteAccessDirectory()}},
                 "2026-12-22 10:30:00", {}, launcher);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_NE(result.output.find("1 New users were added to database."), std::string::npos)
      << result.output;
  for (const std::string& file : files)
    EXPECT_EQ(testing::ReadBytes(file), before[file]) << file;
  // The two users that WriteAll puts in the base and the one new member make 3 × 1016 = 3048
  // bytes.
  EXPECT_EQ(fs::file_size(site.userFile("USERS.BBS")), 3 * 1016u);
}

INSTANTIATE_TEST_SUITE_P(Converter, ReadOnlyInputs, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<ReadOnlyInput>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names:
                           // "USERS.KRA" becomes USERS_KRA. Two inputs must not end up with the
                           // same name.
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace merlan
