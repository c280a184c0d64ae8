#include "converter/refusal_details.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace merlan {
namespace {

std::vector<std::string> Fit(const std::vector<RefusalDetail>& details, int rows) {
  return FitRefusalDetails(details, rows);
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
      {"MERLAN.CFG", ENOENT, "  MERLAN.CFG: not found in the current directory"},
      {"/home/bbs/merlan/bin/merlan.cfg", EACCES,
       "  MERLAN.CFG: /home/bbs/merlan/bin/merlan.cfg exists but cannot be opened: Permission "
       "denied"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Fit({SettingsFailureDetail(c.path, c.error)}, 16)[0], c.line) << c.path;
  // A file that MERLAN_CFG names is no search: its own path is what was not there.
  EXPECT_EQ(Fit({SettingsFailureDetail("/etc/merlan/merlan.cfg", ENOENT, true)}, 16)[0],
            "  MERLAN.CFG: /etc/merlan/merlan.cfg, named by MERLAN_CFG: No such file or directory");
  EXPECT_EQ(Fit({SettingsFailureDetail("/etc/merlan/merlan.cfg", EACCES, true)}, 16)[0],
            "  MERLAN.CFG: /etc/merlan/merlan.cfg exists but cannot be opened: Permission denied");
}

TEST(RefusalDetails, RemoteAccessSaysWhatRaHolds) {
  RemoteAccessLookup lookup;
  lookup.configPath = "/CONFIG.RA";
  lookup.openError = ENOENT;
  EXPECT_EQ(Fit({RemoteAccessFailureDetail(lookup)}, 16)[0],
            "  RA is not set; CONFIG.RA: /CONFIG.RA: No such file or directory");
  lookup.variable = "C:\\RA";
  lookup.configPath = "/RA/CONFIG.RA";
  lookup.openError = EISDIR;
  EXPECT_EQ(Fit({RemoteAccessFailureDetail(lookup)}, 16)[0],
            "  RA is C:\\RA; CONFIG.RA: /RA/CONFIG.RA: Is a directory");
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

TEST(RefusalDetails, LongPathsLoseTheirMiddleToFitTheRowsLeft) {
  const std::string deep = "/home/bbs/" + std::string(300, 'd') + "/ra/msgbase/USERS.BBS";
  const RefusalDetail detail = OpenFailureDetail("USERS.BBS", deep, ENOENT);
  const std::string reason = ": No such file or directory";
  const struct {
    int rows;
    std::size_t details;
    std::size_t length;  // of each line
  } cases[] = {
      {16, 1, 371},  // the whole line fits in five rows
      {4, 1, 319},   // four rows but the last cell, so that no empty row follows
      {8, 3, 159},   // two rows each
      {2, 4, 79},    // fewer rows than lines: one row each, and the screen scrolls
  };
  for (const auto& c : cases) {
    const auto lines = Fit(std::vector<RefusalDetail>(c.details, detail), c.rows);
    ASSERT_EQ(lines.size(), c.details);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.size(), c.length) << c.rows << " rows";
      // The start of the path and its file name stay, and so does the reason.
      EXPECT_EQ(line.rfind("  USERS.BBS: /home/bbs/", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
      EXPECT_EQ(line.find("...") == std::string::npos, line.size() == 371) << line;
    }
  }
}

TEST(RefusalDetails, ALineTooLongEvenWithItsPathsShortIsCutAtItsEnd) {
  RefusalDetail detail = {{std::string(200, 'r'), false}, {std::string(100, 'p'), true}};
  const auto lines = Fit({detail}, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "  " + std::string(77, 'r'));
}

}  // namespace
}  // namespace merlan
