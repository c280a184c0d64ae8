// A run by hand as root, then the board's own user's runs: the files the root run made
// belong to the owner of USERS.BBS, so that nothing stops the runs that follow.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::ProgramResult;
using testing::ShellQuote;
using testing::SiteFixture;

uid_t OwnerOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_uid;
}

class OwnershipTest : public ::testing::Test {
 protected:
  OwnershipTest() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    site.settings.BasicSecurity = 10;
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    testing::WriteEveryKindOfChange(site);
  }

  // merlan on today's fixed date, as root or through `asUser`.
  ProgramResult Run(const std::string& asUser, const std::string& arguments = "") {
    const char* path = std::getenv("PATH");
    const std::string command = "cd " + ShellQuote(site.root()) + " && " + asUser +
                                " env -i PATH=" + ShellQuote(path ? path : "/usr/bin:/bin") +
                                " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 RA=" +
                                ShellQuote(site.remoteAccessDirectory()) +
                                " faketime '2026-12-22 10:30:00' " +
                                ShellQuote(site.programPath()) + " " + arguments;
    return testing::RunCaptured(command, capture.path().string());
  }

  SiteFixture site;
  // The output of each run, apart from every other test's and out of the site's tree.
  testing::TempDir capture;
};

TEST_F(OwnershipTest, RootRunLeavesItsFilesToTheOwnerOfTheBase) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "there is no user nobody";
  const std::string asNobody =
      "setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups";
  if (std::system((asNobody + " true 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setpriv cannot switch to nobody here";
  }
  // The board's user owns its tree: settings, member database, user files and log.
  const std::string owner = std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid);
  ASSERT_EQ(std::system(("chown -R " + owner + " " + ShellQuote(site.root())).c_str()), 0);

  const ProgramResult root = Run("");
  ASSERT_EQ(root.exitCode, 0) << root.output << root.errors;
  for (const std::string& made : {site.userFile("MERLAN.JNL"), site.logPath()})
    EXPECT_EQ(OwnerOf(made), nobody->pw_uid) << made;

  // The board's user runs next, takes that run back, and runs again.
  for (const char* arguments : {"", "--undo", ""}) {
    const ProgramResult next = Run(asNobody, arguments);
    EXPECT_EQ(next.exitCode, 0) << arguments << ": " << next.output << next.errors;
    EXPECT_EQ(next.errors, "") << arguments;
  }
}

// A journal left to root in a directory whose name has a blank and letters beyond ASCII:
// the advice gives the chown as a command that can be pasted, its path shown as the line
// above shows it, and the command mends it.
TEST_F(OwnershipTest, TheChownOfTheAdviceCanBePastedAsItStands) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  const passwd* nobody = getpwnam("nobody");
  const group* nobodyGroup = nobody != nullptr ? getgrgid(nobody->pw_gid) : nullptr;
  if (nobodyGroup == nullptr) GTEST_SKIP() << "there is no user nobody";
  const std::string asNobody =
      "setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups";
  if (std::system((asNobody + " true 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setpriv cannot switch to nobody here";
  }
  const std::string board = site.root() + "/my board Gr\u00fc\u00dfe";
  std::filesystem::create_directory(board);
  for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"})
    std::filesystem::copy_file(site.userFile(name), board + "/" + name);
  // CONFIG.RA holds DOS text: the same name in code page 437.
  site.WriteConfigRa(site.root() + "/my board Gr\x81\xE1" + "e");
  const std::string owner = std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid);
  ASSERT_EQ(std::system(("chown -R " + owner + " " + ShellQuote(site.root())).c_str()), 0);
  // The journal of a run whose file the board's user cannot open.
  ASSERT_EQ(Run("").exitCode, 0);
  const std::string journal = board + "/MERLAN.JNL";
  ASSERT_EQ(::chown(journal.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);

  const ProgramResult refused = Run(asNobody);
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  const std::string ownerName = std::string(nobody->pw_name) + ":" + nobodyGroup->gr_name;
  const std::string opened = "  MERLAN.JNL: " + journal + ": Permission denied";
  const std::string advice =
      "  Give it to the user of USERS.BBS: chown " + ownerName + " '" + journal + "'";
  // Each line as the screen folds it into rows, one below the other.
  const std::vector<std::string> lines = testing::Lines(refused.output);
  for (const std::string& line : {opened, advice}) {
    const std::vector<std::string> rows = testing::DetailRows(line);
    EXPECT_NE(std::search(lines.begin(), lines.end(), rows.begin(), rows.end()), lines.end())
        << line << "\n"
        << refused.output << refused.errors;
  }

  // Pasted as it stands.
  ASSERT_EQ(std::system(advice.substr(advice.find("chown ")).c_str()), 0);
  const ProgramResult mended = Run(asNobody);
  EXPECT_EQ(mended.exitCode, 0) << mended.output << mended.errors;
}

}  // namespace
}  // namespace merlan
