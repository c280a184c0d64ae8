/*
 * Checks the lines that tell a user why a file would not open, and how they are folded into screen
 * rows. A detail is built from a file name, a path and an errno value, or from what the lookup of
 * RA found, and FoldRefusalDetails then turns a list of details into indented rows. The tests of
 * wording use a width too large to fold, so that wording and folding fail apart from each other.
 * Environment variables come in through lookup functions, so no test depends on the real
 * environment.
 */
#include "common/refusal_detail.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"

namespace merlan {
namespace {

// The rows of details that are short enough for one each.
std::vector<std::string> Fit(const std::vector<RefusalDetail>& details, int) {
  return FoldRefusalDetails(details, 1000);
}

// In code page 437 ü is 0x81 and ß is 0xE1. The expected literal is split after \xE1 because the e
// behind it is a hex digit and would be read as part of the escape.
TEST(RefusalDetail, DataFilesNameThePathAndTheReason) {
  EXPECT_EQ(
      Fit({OpenFailureDetail("LASTREAD.BBS", "/home/bbs/ra/msgbase/LASTREAD.BBS", ENOENT)}, 16),
      std::vector<std::string>{
          "  LASTREAD.BBS: /home/bbs/ra/msgbase/LASTREAD.BBS: No such file or directory"});
  // Host paths are UTF-8; the screen shows code page 437.
  EXPECT_EQ(Fit({OpenFailureDetail("USERS.BBS", "/bbs/Grüße/USERS.BBS", EACCES)}, 16),
            std::vector<std::string>{"  USERS.BBS: /bbs/Gr\x81\xE1"
                                     "e/USERS.BBS: Permission denied"});
}

TEST(RefusalDetail, RemoteAccessSaysWhatRaHoldsOrWhatToSetItTo) {
  // Only drive D has a directory here. So C:\RA gets a second line that names MERLAN_DRIVE_C,
  // while d:\RA, in lower case, and the host path /bbs/ra get none.
  const EnvironmentLookup mapsD = [](const std::string& name) -> std::optional<std::string> {
    if (name == "MERLAN_DRIVE_D") return "/dos/d";
    return std::nullopt;
  };
  // An RA that is set but empty gives the same line as one that is not set, and the path and error
  // are then left out. Otherwise the line shows RA as it was written, then the host path tried and
  // the reason.
  const struct {
    std::optional<std::string> variable;
    std::string configPath;
    int error;
    std::vector<std::string> lines;
  } cases[] = {
      {std::nullopt,
       "/CONFIG.RA",
       ENOENT,
       {"  RA is not set: set it to the directory that holds CONFIG.RA, as for Remote Access "
        "itself"}},
      {"",
       "/CONFIG.RA",
       ENOENT,
       {"  RA is not set: set it to the directory that holds CONFIG.RA, "
        "as for Remote Access itself"}},
      {"C:\\RA",
       "/RA/CONFIG.RA",
       EISDIR,
       {"  RA is C:\\RA; CONFIG.RA: /RA/CONFIG.RA: Is a directory",
        "  C: is not mapped; set MERLAN_DRIVE_C to its directory"}},
      {"d:\\RA",
       "/dos/d/RA/CONFIG.RA",
       ENOENT,
       {"  RA is d:\\RA; CONFIG.RA: /dos/d/RA/CONFIG.RA: No such file or directory"}},
      {"/bbs/ra",
       "/bbs/ra/CONFIG.RA",
       EACCES,
       {"  RA is /bbs/ra; CONFIG.RA: /bbs/ra/CONFIG.RA: Permission denied"}},
  };
  for (const auto& c : cases) {
    RemoteAccessLookup lookup;
    lookup.variable = c.variable;
    lookup.configPath = c.configPath;
    lookup.openError = c.error;
    EXPECT_EQ(Fit(RemoteAccessFailureDetails(lookup, mapsD), 16), c.lines) << c.configPath;
  }
}

TEST(RefusalDetail, LinesFoldAtABlankOrAfterASeparatorAndGoOnIndented) {
  const auto detail = [](std::string text) { return RefusalDetail{{std::move(text), false}}; };
  const std::string word = std::string(70, 'w');
  // The width counts the indent: two blanks on a detail's first row, four on those after it.
  // "12345678901234567 x" has 19 characters and so just fills 21. The 70-letter word at width 40
  // gives 38 letters, then the other 32. In the last row the pieces fold as one text: "
  // USERS.KRA: /k/" takes 16 columns and the file name would not fit in the 8 left of 24.
  const struct {
    const char* name;
    RefusalDetail detail;
    std::size_t width;
    std::vector<std::string> rows;
  } cases[] = {
      {"fits", detail("one two"), 20, {"  one two"}},
      {"exactly fills", detail("12345678901234567 x"), 21, {"  12345678901234567 x"}},
      {"at the last blank that fits",
       detail("alpha beta gamma delta"),
       16,
       {"  alpha beta", "    gamma delta"}},
      {"runs of blanks go at the fold", detail("alpha    beta"), 9, {"  alpha", "    beta"}},
      {"after a separator",
       detail("/home/bbs/ra/users/USERS.BBS"),
       16,
       {"  /home/bbs/ra/", "    users/", "    USERS.BBS"}},
      {"after a backslash", detail("C:\\RA\\USERS"), 9, {"  C:\\RA\\", "    USERS"}},
      {"a word longer than a row is cut",
       detail(word),
       40,
       {"  " + word.substr(0, 38), "    " + word.substr(38)}},
      {"paths fold like the rest",
       {{"USERS.KRA: ", false}, {"/k/USERS.KRA", true}, {": cut short at byte 5", false}},
       24,
       {"  USERS.KRA: /k/", "    USERS.KRA: cut short", "    at byte 5"}},
  };
  for (const auto& c : cases) {
    const RefusalDetail one[] = {c.detail};
    EXPECT_EQ(FoldRefusalDetails(one, c.width), c.rows) << c.name;
  }
}

// Paths are whole on the screen, however long: folded, never shortened.
TEST(RefusalDetail, LongPathsStayWholeOnScreenRows) {
  // The 300 letters have no blank or separator among them, so they must be cut across several
  // rows.
  const std::string deep = "/home/bbs/" + std::string(300, 'd') + "/ra/msgbase/USERS.BBS";
  const RefusalDetail details[] = {OpenFailureDetail("USERS.BBS", deep, ENOENT),
                                   OpenFailureDetail("USERSXI.BBS", "/bbs/USERSXI.BBS", ENOENT)};
  const std::vector<std::string> rows = FoldRefusalDetails(details);
  std::string joined;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_LE(rows[k].size(), 79u) << rows[k];
    // Rows after the first lose their four-blank indent, so that a name cut between rows is whole
    // again. The second detail's row loses four characters too, which neither search in the joined
    // text depends on.
    joined += k == 0 ? rows[k] : rows[k].substr(4);
  }
  EXPECT_EQ(rows.front().rfind("  USERS.BBS: /home/bbs/", 0), 0u);
  EXPECT_NE(joined.find(std::string(300, 'd')), std::string::npos);
  EXPECT_EQ(rows.back(), "  USERSXI.BBS: /bbs/USERSXI.BBS: No such file or directory");
  EXPECT_EQ(joined.find("..."), std::string::npos);
}

TEST(RefusalDetail, AnUnmappedDriveNamesItsVariable) {
  const EnvironmentLookup none = [](const std::string&) { return std::optional<std::string>(); };
  const EnvironmentLookup empty = [](const std::string&) { return std::optional<std::string>(""); };
  if (HostHasDriveLetters()) {
    // The drive letters are the host's: none needs a map.
    EXPECT_FALSE(UnmappedDriveDetail("c:\\RA\\USERS", none).has_value());
    EXPECT_FALSE(UnmappedDriveDetail("E:", empty).has_value());
    return;
  }
  // The drive letter is shown in upper case, and so is the variable's name, though the path was
  // given with a small c.
  const std::optional<RefusalDetail> unmapped = UnmappedDriveDetail("c:\\RA\\USERS", none);
  ASSERT_TRUE(unmapped.has_value());
  EXPECT_EQ(DetailLine(*unmapped), "  C: is not mapped; set MERLAN_DRIVE_C to its directory");
  // A variable that is set but empty maps nothing, just like a missing one. The two paths below
  // have no drive letter, so there is nothing to map.
  EXPECT_TRUE(UnmappedDriveDetail("E:", empty).has_value());
  EXPECT_FALSE(UnmappedDriveDetail("\\RA\\USERS", none).has_value());
  EXPECT_FALSE(UnmappedDriveDetail("/bbs/ra", none).has_value());
}

TEST(RefusalDetail, ARelativePathIsShownAsTheHostPathItBecame) {
  // The expected text is built from the current directory at run time, as the bare name was looked
  // for there.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(Fit({OpenFailureDetail("USERS.KRA", "USERS.KRA", ENOENT)}, 16)[0],
            "  USERS.KRA: " + here + "/USERS.KRA: No such file or directory");
}

}  // namespace
}  // namespace merlan
