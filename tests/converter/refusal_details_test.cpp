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
  // A width of 1000 is more than the details passed here need, so one row holds one whole detail
  // and can be compared as a single string.
  return FoldRefusalDetails(details, 1000);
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
      {KoraHeader{false, 0, KoraFault::kCutShort, {}, 2},
       {},
       "  USERS.KRA: /k/USERS.KRA: not a member database: it ends inside header record 2 of 3"},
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

TEST(RefusalDetails, ARelativeSettingsPathIsShownAsTheDirectoryItBecame) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(Fit({SettingsFailureDetail("MERLAN.CFG", ENOENT)}, 16)[0],
            "  MERLAN.CFG: not found in " + here + "/");
}

}  // namespace
}  // namespace merlan
