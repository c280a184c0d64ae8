// merlancfg without its screen, on the real binary: the file named on the command line,
// every setting shown as "Name: value", settings changed from a script under the form's
// own checks, and a settings file that cannot be written named before the screen opens.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::RunProgram;
using testing::TempDir;

// Each test gets its own empty directory and the program runs in it, so a bare file name on the
// command line means a file there.
class SettingsCommand : public ::testing::Test {
 protected:
  // Without a second argument no variables are handed over, so a test that wants MERLAN_CFG has to
  // pass it.
  ProgramResult Run(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {}) {
    return RunProgram(MERLANCFG_BINARY, dir.path().string(), environment, "2026-12-22 10:30:00",
                      arguments);
  }
  // The full path, which the program prints even when it was given a bare name.
  std::string Path(const std::string& name) const { return dir / name; }

  TempDir dir;
};

// Writes a new file with --set, checks its bytes, reads it back with --show and then sets a value
// it already has.
TEST_F(SettingsCommand, SetMakesTheFileAndShowPrintsEverySetting) {
  // The file does not exist yet, so settings that are not named here start from their defaults,
  // which --show prints as 0 below.
  const ProgramResult set = Run({"--set", "LogPath=C:\\LOG", "KoraDatabasePath=D:\\K\u00d6RA",
                                 "SiteNumber=7", "BasicSecurity=10", "Credit=-5",
                                 "DefaultProtocol=z", "FlagsB=129", "Attribute2=255", "site.cfg"});
  EXPECT_EQ(set.exitCode, 0) << set.errors;
  EXPECT_EQ(set.output, "Saved " + Path("site.cfg") + "\n");
  const auto bytes = ReadBytes(Path("site.cfg"));
  // Has to hold before the fixed offsets below are read.
  ASSERT_EQ(bytes.size(), 128u);
  // At their offsets in the record: the site number at 107, basic security at 98, the
  // protocol at 106 upper-cased, flag set B at 93, the path at 52 in code page 437.
  EXPECT_EQ(bytes[107], 7);
  EXPECT_EQ(bytes[98], 10);
  EXPECT_EQ(bytes[106], 'Z');
  EXPECT_EQ(bytes[93], 129);
  // The length byte of the path, which counts characters in code page 437: D:\KÖRA is 7. In UTF-8
  // it would be 8 bytes.
  EXPECT_EQ(bytes[52], 7);
  // The fifth character, at 52 + 1 + 4, is the O umlaut, 0x99 in code page 437.
  EXPECT_EQ(bytes[57], 0x99);

  const ProgramResult shown = Run({"--show", "site.cfg"});
  EXPECT_EQ(shown.exitCode, 0) << shown.errors;
  // The whole output is compared, so the order of the settings counts, and a setting added to the
  // program must be added here too.
  EXPECT_EQ(Lines(shown.output),
            (std::vector<std::string>{
                "LogPath: C:\\LOG", "KoraDatabasePath: D:\\K\u00d6RA", "BasicSecurity: 10",
                "SiteNumber: 7", "ScreenLength: 0", "DateFormat: 0", "Credit: -5", "Pending: 0",
                "DefaultProtocol: Z", "Group: 0", "Language: 0", "FlagsA: 0", "FlagsB: 129",
                "FlagsC: 0", "FlagsD: 0", "Attribute: 0", "Attribute2: 255"}));
  // MERLAN_CFG names the file when none is given; the same value twice saves nothing.
  const ProgramResult again = Run({"--set", "SiteNumber=7"}, {{"MERLAN_CFG", Path("site.cfg")}});
  EXPECT_EQ(again.output, "No changes to " + Path("site.cfg") + "\n");
  EXPECT_EQ(ReadBytes(Path("site.cfg")), bytes);
}

// Names are matched without regard to letter case; each lands in its own field.
TEST_F(SettingsCommand, NamesAreMatchedInAnyLetterCase) {
  const ProgramResult set =
      Run({"--set", "sitenumber=8", "LOGPATH=C:\\LOG", "koradatabasepath=D:\\KORA",
           "basicSECURITY=12", "flagsd=3", "MERLAN.CFG"});
  EXPECT_EQ(set.exitCode, 0) << set.errors;
  const auto bytes = ReadBytes(Path("MERLAN.CFG"));
  ASSERT_EQ(bytes.size(), 128u);
  // The site number at 107, basic security at 98, flag set D at 95, the log path at 12 and
  // the member database path at 52, each a length and its text.
  EXPECT_EQ(bytes[107], 8);
  EXPECT_EQ(bytes[98], 12);
  EXPECT_EQ(bytes[95], 3);
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 19),
            "\x06"
            "C:\\LOG");
  EXPECT_EQ(std::string(bytes.begin() + 52, bytes.begin() + 60),
            "\x07"
            "D:\\KORA");
}

TEST_F(SettingsCommand, AValueTheFormWouldRefuseChangesNothing) {
  ASSERT_EQ(Run({"--set", "SiteNumber=7", "MERLAN.CFG"}).exitCode, 0);
  const auto before = ReadBytes(Path("MERLAN.CFG"));
  const struct {
    std::string assignment;
    std::string reason;
  } cases[] = {
      {"SiteNumber=81", "SiteNumber=81 refused: not a whole number from 1 to 80"},
      {"SiteNumber=0", "SiteNumber=0 refused: not a whole number from 1 to 80"},
      {"BasicSecurity=65536", "BasicSecurity=65536 refused: not a whole number from 0 to 65535"},
      {"BasicSecurity=-1", "BasicSecurity=-1 refused: not a whole number from 0 to 65535"},
      {"BasicSecurity=1e3", "BasicSecurity=1e3 refused: not a whole number from 0 to 65535"},
      {"BasicSecurity=000010", "BasicSecurity=000010 refused: not a whole number from 0 to 65535"},
      {"Language=256", "Language=256 refused: not a whole number from 0 to 255"},
      {"Credit=2147483648",
       "Credit=2147483648 refused: not a whole number from -2147483648 to 2147483647"},
      {"DateFormat=2", "DateFormat=2 refused: neither 0 nor 1"},
      {"DefaultProtocol=", "DefaultProtocol= refused: empty"},
      {"DefaultProtocol=ZX", "DefaultProtocol=ZX refused: longer than 1 character"},
      {"LogPath=" + std::string(40, 'L'),
       "LogPath=" + std::string(40, 'L') + " refused: longer than 39 characters"},
      {"LogPath=C:\\\u20ac",
       "LogPath=C:\\\u20ac refused: a character that code page 437 does "
       "not hold"},
      {"LogPath=a\tb", "LogPath=a\tb refused: a control character"},
      {"Colour=1", "Colour: no such setting"},
      // A typing slip gets the nearest names; letter case is no slip.
      {"SiteNumbr=8", "SiteNumbr: no such setting; did you mean SiteNumber?"},
      {"site_number=8", "site_number: no such setting; did you mean SiteNumber?"},
      {"logpth=C:\\LOG", "logpth: no such setting; did you mean LogPath?"},
      {"Flags=1", "Flags: no such setting; did you mean FlagsA, FlagsB, FlagsC or FlagsD?"},
      {"Attributes=1", "Attributes: no such setting; did you mean Attribute or Attribute2?"},
      {"sitenumber=0", "sitenumber=0 refused: not a whole number from 1 to 80"},
  };
  for (const auto& c : cases) {
    const ProgramResult refused = Run({"--set", "Group=3", c.assignment, "MERLAN.CFG"});
    EXPECT_EQ(refused.exitCode, 2) << c.assignment;
    EXPECT_EQ(refused.output, "") << c.assignment;
    EXPECT_EQ(refused.errors, "merlancfg: " + c.reason + "\nTry 'merlancfg --help'.\n");
    EXPECT_EQ(ReadBytes(Path("MERLAN.CFG")), before) << c.assignment;
  }
}

// Trouble with the file gives exit code 1, unlike a refused value, which gives 2.
TEST_F(SettingsCommand, AFileThatCannotBeReadOrWrittenIsNamedWithTheReason) {
  const ProgramResult missing = Run({"--show", "absent.cfg"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.errors, "merlancfg: " + Path("absent.cfg") + ": No such file or directory\n");
  // The skip leaves the test here, since root could write the file in spite of its mode. The check
  // for a missing file has already run by then.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ASSERT_EQ(Run({"--set", "SiteNumber=7", "MERLAN.CFG"}).exitCode, 0);
  // Replaces the whole mode, so the owner can read the file and nobody has write permission.
  fs::permissions(Path("MERLAN.CFG"), fs::perms::owner_read);
  // The editor and --set must give this same message.
  const std::string said = "merlancfg: " + Path("MERLAN.CFG") +
                           " is read-only (Permission denied); changes could not be saved there\n";
  // The editor says so before it takes the terminal; --show reads it all the same.
  const ProgramResult edit = Run({"MERLAN.CFG"});
  EXPECT_EQ(edit.exitCode, 1);
  EXPECT_EQ(edit.errors, said);
  // The value itself is valid, so the failure can come from the file alone.
  const ProgramResult set = Run({"--set", "Group=2", "MERLAN.CFG"});
  EXPECT_EQ(set.exitCode, 1);
  EXPECT_EQ(set.errors, said);
  EXPECT_EQ(Run({"--show", "MERLAN.CFG"}).exitCode, 0);
}

}  // namespace
}  // namespace merlan
