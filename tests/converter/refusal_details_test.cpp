#include "converter/refusal_details.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace merlan {
namespace {

// The rows of details that are short enough for one each.
std::vector<std::string> Fit(const std::vector<RefusalDetail>& details, int) {
  return FoldRefusalDetails(details, 1000);
}

TEST(RefusalDetails, DataFilesNameThePathAndTheReason) {
  EXPECT_EQ(
      Fit({OpenFailureDetail("LASTREAD.BBS", "/home/bbs/ra/msgbase/LASTREAD.BBS", ENOENT)}, 16),
      std::vector<std::string>{
          "  LASTREAD.BBS: /home/bbs/ra/msgbase/LASTREAD.BBS: No such file or directory"});
  // Host paths are UTF-8; the screen shows code page 437.
  EXPECT_EQ(Fit({OpenFailureDetail("USERS.BBS", "/bbs/Grüße/USERS.BBS", EACCES)}, 16),
            std::vector<std::string>{"  USERS.BBS: /bbs/Gr\x81\xE1"
                                     "e/USERS.BBS: Permission denied"});
}

TEST(RefusalDetails, SettingsSayWhereTheyWereSearchedOrWhyTheyWouldNotOpen) {
  const struct {
    std::string path;
    int error;
    std::string line;
  } cases[] = {
      {"/home/bbs/merlan/bin/MERLAN.CFG", ENOENT,
       "  MERLAN.CFG: not found in /home/bbs/merlan/bin/"},
      {"/home/bbs/merlan/bin/MERLAN.CFG", ENOTDIR,
       "  MERLAN.CFG: not found in /home/bbs/merlan/bin/"},
      {"/home/bbs/merlan/bin/merlan.cfg", EACCES,
       "  MERLAN.CFG: /home/bbs/merlan/bin/merlan.cfg exists but cannot be opened: Permission "
       "denied"},
      // Where a packaged converter looks: how to make the file there, or where else to say.
      {"/etc/merlan/MERLAN.CFG", ENOENT,
       "  MERLAN.CFG: not found in /etc/merlan/; make it with merlancfg /etc/merlan/MERLAN.CFG, "
       "or set MERLAN_CFG to the settings file"},
      {"/etc/merlan/MERLAN.CFG", EACCES,
       "  MERLAN.CFG: /etc/merlan/MERLAN.CFG exists but cannot be opened: Permission denied"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Fit({SettingsFailureDetail(c.path, c.error)}, 16)[0], c.line) << c.path;
  // A file that MERLAN_CFG names is no search: its own path is what was not there.
  EXPECT_EQ(Fit({SettingsFailureDetail("/etc/merlan/merlan.cfg", ENOENT, true)}, 16)[0],
            "  MERLAN.CFG: /etc/merlan/merlan.cfg, named by MERLAN_CFG: No such file or directory");
  EXPECT_EQ(Fit({SettingsFailureDetail("/etc/merlan/merlan.cfg", EACCES, true)}, 16)[0],
            "  MERLAN.CFG: /etc/merlan/merlan.cfg exists but cannot be opened: Permission denied");
}

TEST(RefusalDetails, RemoteAccessSaysWhatRaHoldsOrWhatToSetItTo) {
  const EnvironmentLookup mapsD = [](const std::string& name) -> std::optional<std::string> {
    if (name == "MERLAN_DRIVE_D") return "/dos/d";
    return std::nullopt;
  };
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

TEST(RefusalDetails, MemberDatabaseSaysWhichCheckFailed) {
  const std::string path = "/k/USERS.KRA";
  const auto fault = [](KoraFault kind, std::string found = {}) {
    return KoraHeader{false, 0, kind, std::move(found)};
  };
  const KoraHeader accepted{true, 5, KoraFault::kNone, {}};
  const struct {
    KoraHeader header;
    MemberFraming framing;
    std::string line;
  } cases[] = {
      {fault(KoraFault::kEmpty), {}, "  USERS.KRA: /k/USERS.KRA: empty"},
      {fault(KoraFault::kCutShort),
       {},
       "  USERS.KRA: /k/USERS.KRA: cut short at byte 321, in the header"},
      {accepted, {false, 6}, "  USERS.KRA: /k/USERS.KRA: cut short at byte 321, in member 7"},
      {fault(KoraFault::kOtherKind, "S/X"),
       {},
       "  USERS.KRA: /k/USERS.KRA: wrong kind tag \"S/X\", MERLAN.CFG expects \"S/W\""},
      // A foreign header text shows no more than 20 of its characters.
      {fault(KoraFault::kOtherKind, std::string(30, 'x')),
       {},
       "  USERS.KRA: /k/USERS.KRA: wrong kind tag \"" + std::string(20, 'x') +
           "...\", MERLAN.CFG expects \"S/W\""},
      {fault(KoraFault::kOtherBuild, "01-15-2026"),
       {},
       "  USERS.KRA: /k/USERS.KRA: made for build 01-15-2026 while this build is 12-22-2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fit({MemberDatabaseDetail(path, c.header, c.framing, 321, "S/W")}, 16)[0], c.line);
  }
}

TEST(RefusalDetails, LinesFoldAtABlankOrAfterASeparatorAndGoOnIndented) {
  const auto detail = [](std::string text) { return RefusalDetail{{std::move(text), false}}; };
  const std::string word = std::string(70, 'w');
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
TEST(RefusalDetails, LongPathsStayWholeOnScreenRows) {
  const std::string deep = "/home/bbs/" + std::string(300, 'd') + "/ra/msgbase/USERS.BBS";
  const RefusalDetail details[] = {OpenFailureDetail("USERS.BBS", deep, ENOENT),
                                   OpenFailureDetail("USERSXI.BBS", "/bbs/USERSXI.BBS", ENOENT)};
  const std::vector<std::string> rows = FoldRefusalDetails(details);
  std::string joined;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_LE(rows[k].size(), 79u) << rows[k];
    joined += k == 0 ? rows[k] : rows[k].substr(4);
  }
  EXPECT_EQ(rows.front().rfind("  USERS.BBS: /home/bbs/", 0), 0u);
  EXPECT_NE(joined.find(std::string(300, 'd')), std::string::npos);
  EXPECT_EQ(rows.back(), "  USERSXI.BBS: /bbs/USERSXI.BBS: No such file or directory");
  EXPECT_EQ(joined.find("..."), std::string::npos);
}

TEST(RefusalDetails, RelativePathsAreShownAsTheHostPathsTheyBecame) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(Fit({OpenFailureDetail("USERS.KRA", "USERS.KRA", ENOENT)}, 16)[0],
            "  USERS.KRA: " + here + "/USERS.KRA: No such file or directory");
  EXPECT_EQ(Fit({SettingsFailureDetail("MERLAN.CFG", ENOENT)}, 16)[0],
            "  MERLAN.CFG: not found in " + here + "/");
}

TEST(RefusalDetails, AnUnmappedDriveNamesItsVariable) {
  const EnvironmentLookup none = [](const std::string&) { return std::optional<std::string>(); };
  const EnvironmentLookup empty = [](const std::string&) { return std::optional<std::string>(""); };
  EXPECT_EQ(DetailLine(*UnmappedDriveDetail("c:\\RA\\USERS", none)),
            "  C: is not mapped; set MERLAN_DRIVE_C to its directory");
  EXPECT_TRUE(UnmappedDriveDetail("E:", empty).has_value());
  EXPECT_FALSE(UnmappedDriveDetail("\\RA\\USERS", none).has_value());
  EXPECT_FALSE(UnmappedDriveDetail("/bbs/ra", none).has_value());
}

}  // namespace
}  // namespace merlan
