#include "converter/converter_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "converter/run_notices.h"
#include "platform/console.h"
#include "platform/system_calls.h"
#include "tests/support/held_run_lock.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::ColumnOf;
using testing::FakeHost;
using testing::RowText;
using testing::SiteFixture;

using namespace std::chrono_literals;

constexpr std::uint8_t kGrey = 7;
constexpr std::uint8_t kLightRed = 12;

class ConverterRunTest : public ::testing::Test {
 protected:
  ConverterRunTest() {
    host.programPath = site.programPath();
    host.environment["RA"] = site.remoteAccessDirectory();
  }

  int Run() {
    ResetConsole();
    std::ostringstream stream;
    std::ostringstream after;
    finished = 0;
    const int code = ConverterMain(
        host, clock, options, after, stream, [this] { ++finished; }, 0, waiter);
    errors = stream.str();
    output = after.str();
    return code;
  }

  SiteFixture site;
  FakeHost host;
  FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  RunOptions options;
  Waiter* waiter = nullptr;  // none: the steady clock
  std::string errors;
  std::string output;  // what follows the screen
  int finished = 0;
};

TEST_F(ConverterRunTest, StartsUpAndChecksTheDatabase) {
  site.WriteAll();
  const auto before = site.Snapshot();
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(ColumnOf("Last Compiled: 22-12-2026", 3), 27);

  // Site bar: a green row with the site text centred in white on green.
  EXPECT_EQ(ColumnOf("Site #7", 7), 37);
  for (int column = 1; column <= 80; ++column) {
    const bool text = column <= 43;
    EXPECT_EQ(AttrAt(column, 7), text ? 15 + 16 * 2 : 2) << column;
    if (!text) {
      EXPECT_EQ(CharAt(column, 7), 219) << column;
    }
  }
  EXPECT_EQ(RowText(8), "Memory space required: 16 Bytes");
  EXPECT_EQ(RowText(9), "Memory space available: 1073741824 Bytes");
  auto after = site.Snapshot();
  EXPECT_EQ(after.erase(site.logPath()), 1u);
  // A run that changes nothing makes no journal: the run before stays what --undo takes back.
  EXPECT_EQ(after.erase(site.userFile("MERLAN.JNL")), 0u);
  EXPECT_EQ(after, before);
}

struct Refusal {
  const char* name;
  std::function<void(SiteFixture&, FakeHost&)> arrange;
  int row;
  std::string message;
  std::uint8_t attribute;
  std::uint16_t windowsVersion = 0;
  // The light grey lines below the message that say what was wrong.
  std::function<std::vector<std::string>(const SiteFixture&)> details = {};
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

class ConverterRefusalTest : public ConverterRunTest,
                             public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConverterRefusalTest, ReportsInItsColoursAndChangesNothing) {
  site.WriteAll();
  GetParam().arrange(site, host);
  host.windowsVersion = GetParam().windowsVersion;
  const auto before = site.Snapshot();
  EXPECT_EQ(Run(), kExitRefused);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(finished, 1);
  const int row = GetParam().row;
  std::vector<testing::ScreenLine> lines = {{GetParam().message, GetParam().attribute}};
  if (GetParam().details) {
    for (const std::string& detail : GetParam().details(site)) {
      for (const std::string& text : testing::DetailRows(detail))
        lines.push_back({text, kGrey});
    }
  }
  int end = 0;
  ASSERT_TRUE(testing::LinesStandAt(row, lines, &end));
  EXPECT_EQ(RowText(end), "");
  // The colours go back to light grey after a red message.
  EXPECT_EQ(TextAttr(), kGrey);
  // The site bar is shown only once the settings and CONFIG.RA were read.
  EXPECT_EQ(CharAt(80, 7) == 219, row > 7);
  EXPECT_EQ(site.Snapshot(), before);
}

void RemoveFile(SiteFixture& site, const std::string& path) {
  (void)site;
  std::filesystem::remove(path);
}

std::vector<std::uint8_t> HeaderWith(const std::string& kind, const std::string& date) {
  std::vector<std::uint8_t> bytes;
  AppendKoraHeader(bytes, kind, date, "0");
  return bytes;
}

const char kOpenError[] =
    "ERROR: While trying opening one of Remote Access files, or MERLAN database file";

using Details = std::function<std::vector<std::string>(const SiteFixture&)>;

// One line for a file that would not open: its name, the path tried and the reason.
Details NotOpened(std::string name, std::function<std::string(const SiteFixture&)> path,
                  std::string reason = "No such file or directory") {
  return [=](const SiteFixture& s) {
    return std::vector<std::string>{"  " + name + ": " + path(s) + ": " + reason};
  };
}

Details DatabaseFault(std::string why) {
  return [=](const SiteFixture& s) {
    return std::vector<std::string>{"  USERS.KRA: " + s.memberDatabasePath() + ": " + why};
  };
}

std::string UserFile(const SiteFixture& s, const char* name) {
  return s.userFile(name);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, ConverterRefusalTest,
    ::testing::Values(
        Refusal{"NoSettingsFile",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.settingsPath()); }, 7,
                "ERROR: Can not find MERLAN.CFG", kGrey, 0,
                [](const SiteFixture& s) {
                  return std::vector<std::string>{"  MERLAN.CFG: not found in " +
                                                  s.programDirectory() + "/"};
                }},
        Refusal{"SettingsFileIsADirectory",
                [](SiteFixture& s, FakeHost&) {
                  std::filesystem::remove(s.settingsPath());
                  std::filesystem::create_directory(s.settingsPath());
                },
                7, "ERROR: Can not find MERLAN.CFG", kGrey, 0,
                [](const SiteFixture& s) {
                  return std::vector<std::string>{"  MERLAN.CFG: " + s.settingsPath() +
                                                  " exists but cannot be opened: Is a directory"};
                }},
        Refusal{"SiteZero",
                [](SiteFixture& s, FakeHost&) {
                  s.settings.SiteNumber = 0;
                  s.WriteSettings();
                },
                7, "ERROR: Site number 0 is not between 1 and 80, run MERLANCFG", kLightRed},
        Refusal{"SiteEightyOne",
                [](SiteFixture& s, FakeHost&) {
                  s.settings.SiteNumber = 81;
                  s.WriteSettings();
                },
                7, "ERROR: Site number 81 is not between 1 and 80, run MERLANCFG", kLightRed},
        Refusal{"SiteNegative",
                [](SiteFixture& s, FakeHost& h) {
                  s.settings.SiteNumber = -2;
                  s.WriteSettings();
                  h.environment["MERLAN_SITE_ADDEND"] = "5";
                },
                7, "ERROR: Site number -2 is not between 1 and 80, run MERLANCFG", kLightRed},
        Refusal{"AddendNotANumber",
                [](SiteFixture&, FakeHost& h) { h.environment["MERLAN_SITE_ADDEND"] = "12x"; }, 7,
                "ERROR: MERLAN_SITE_ADDEND is not a signed 32-bit decimal number", kLightRed},
        Refusal{
            "AddendOutOfRange",
            [](SiteFixture&, FakeHost& h) { h.environment["MERLAN_SITE_ADDEND"] = "4294967296"; },
            7, "ERROR: MERLAN_SITE_ADDEND is not a signed 32-bit decimal number", kLightRed},
        Refusal{"NoConfigRa",
                [](SiteFixture& s, FakeHost&) {
                  RemoveFile(s, s.remoteAccessDirectory() + "/CONFIG.RA");
                },
                7, "ERROR: SET RA is not defined in your AUTOEXEC.BAT", kLightRed, 0,
                [](const SiteFixture& s) {
                  return std::vector<std::string>{"  RA is " + s.remoteAccessDirectory() +
                                                  "; CONFIG.RA: " + s.remoteAccessDirectory() +
                                                  "/CONFIG.RA: No such file or directory"};
                }},
        Refusal{"RaNotSet",
                [](SiteFixture&, FakeHost& h) {
                  h.environment.erase("RA");
                  // Where CONFIG.RA is looked for then: the root directory, with no drive.
                  h.environment["MERLAN_DRIVE_C"] = "/nonexistent";
                },
                7, "ERROR: SET RA is not defined in your AUTOEXEC.BAT", kLightRed, 0,
                [](const SiteFixture&) {
                  return std::vector<std::string>{
                      "  RA is not set: set it to the directory that holds CONFIG.RA, as for "
                      "Remote Access itself"};
                }},
        Refusal{"NoMemberDatabase",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.memberDatabasePath()); }, 8,
                kOpenError, kLightRed, 0,
                NotOpened("USERS.KRA", [](const SiteFixture& s) { return s.memberDatabasePath(); })},
        Refusal{"NoUsersBbs",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.userFile("USERS.BBS")); }, 8,
                kOpenError, kLightRed, 0,
                NotOpened("USERS.BBS", [](const SiteFixture& s) { return UserFile(s, "USERS.BBS"); })},
        Refusal{"NoUsersIdxBbs",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.userFile("USERSIDX.BBS")); }, 8,
                kOpenError, kLightRed, 0,
                NotOpened("USERSIDX.BBS",
                          [](const SiteFixture& s) { return UserFile(s, "USERSIDX.BBS"); })},
        Refusal{"NoUsersXiBbs",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.userFile("USERSXI.BBS")); }, 8,
                kOpenError, kLightRed, 0,
                NotOpened("USERSXI.BBS",
                          [](const SiteFixture& s) { return UserFile(s, "USERSXI.BBS"); })},
        Refusal{"NoLastReadBbs",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.userFile("LASTREAD.BBS")); }, 8,
                kOpenError, kLightRed, 0,
                NotOpened("LASTREAD.BBS",
                          [](const SiteFixture& s) { return UserFile(s, "LASTREAD.BBS"); })},
        Refusal{"UsersBbsIsADirectory",
                [](SiteFixture& s, FakeHost&) {
                  std::filesystem::remove(s.userFile("USERS.BBS"));
                  std::filesystem::create_directory(s.userFile("USERS.BBS"));
                },
                8, kOpenError, kLightRed, 0,
                NotOpened(
                    "USERS.BBS", [](const SiteFixture& s) { return UserFile(s, "USERS.BBS"); },
                    "Is a directory")},
        Refusal{"UserFilesElsewhere",
                [](SiteFixture& s, FakeHost&) { s.WriteConfigRa(s.root() + "/missing"); }, 8,
                kOpenError, kLightRed, 0,
                [](const SiteFixture& s) {
                  std::vector<std::string> lines;
                  for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS",
                                           "LASTREAD.BBS"}) {
                    lines.push_back("  " + std::string(name) + ": " + s.root() + "/missing/" +
                                    name + ": No such file or directory");
                  }
                  return lines;
                }},
        Refusal{
            "OtherKindTag",
            [](SiteFixture& s, FakeHost&) { s.WriteMembers(HeaderWith("S/X", BuildDateText())); },
            8, "Incorrect MERLAN database file", kGrey, 0,
            DatabaseFault("wrong kind tag \"S/X\", MERLAN.CFG expects \"S/W\"")},
        Refusal{"OtherSignature",
                [](SiteFixture& s, FakeHost&) {
                  s.settings.Signature.Assign(ScrambleText("KOR"));
                  s.WriteSettings();
                },
                8, "Incorrect MERLAN database file", kGrey, 0,
                DatabaseFault("wrong kind tag \"S/W\", MERLAN.CFG expects \"KOR\"")},
        Refusal{"OtherBuild",
                [](SiteFixture& s, FakeHost&) { s.WriteMembers(HeaderWith("S/W", "01-01-2020")); },
                8, "Incorrect MERLAN database file", kGrey, 0,
                DatabaseFault("made for build 01-01-2020 while this build is 12-22-2026")},
        Refusal{"EmptyMemberDatabase",
                [](SiteFixture& s, FakeHost&) { s.WriteMembers(std::vector<std::uint8_t>{}); }, 8,
                "Incorrect MERLAN database file", kGrey, 0, DatabaseFault("empty")},
        Refusal{"EndsAfterTheSecondHeader",
                [](SiteFixture& s, FakeHost&) {
                  auto bytes = HeaderWith("S/W", BuildDateText());
                  bytes.resize(bytes.size() - 3);
                  s.WriteMembers(bytes);
                },
                8, "Incorrect MERLAN database file", kGrey, 0,
                // Records of 1 + 1 + 4 and 1 + 1 + 11 bytes: a scrambled text carries its key.
                DatabaseFault("not a member database: it ends inside header record 3 of 3")},
        Refusal{"EndsInsideAMember",
                [](SiteFixture& s, FakeHost&) {
                  auto bytes = KoraDatabase(std::vector<KoraMember>{{"Ann Smith", 1, 5, 0, 1, {}},
                                                                    {"Bob Jones", 2, 5, 0, 1, {}}});
                  bytes.pop_back();
                  s.WriteMembers(bytes);
                },
                8, "Incorrect MERLAN database file", kGrey, 0,
                // The header's 22 bytes, then members of 1 + 1 + 10 + 11 bytes.
                DatabaseFault("cut short at byte 67, in member 2")},
        Refusal{"WindowsLineComesFirst",
                [](SiteFixture& s, FakeHost&) { RemoveFile(s, s.memberDatabasePath()); }, 9,
                kOpenError, kLightRed, 0x0A03,
                NotOpened("USERS.KRA",
                          [](const SiteFixture& s) { return s.memberDatabasePath(); })}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The warning of a name clash stands below the summary in yellow, one row per clash.
TEST_F(ConverterRunTest, NameClashesAreWarnedOfInYellowBelowTheSummary) {
  site.WriteAll(0);
  testing::WriteUserBase(site, {{"Blue Fox", 20}});
  auto users = testing::ReadBytes(site.userFile("USERS.BBS"));
  auto index = testing::ReadBytes(site.userFile("USERSIDX.BBS"));
  RaUserRecord fox;
  std::copy_n(users.begin(), 1016, fox.bytes.begin());
  fox.SetHandle("Ann Lee");
  std::copy(fox.bytes.begin(), fox.bytes.end(), users.begin());
  StoreU32(&index[4], NameCrc("Ann Lee"));
  testing::WriteBytes(site.userFile("USERS.BBS"), users);
  testing::WriteBytes(site.userFile("USERSIDX.BBS"), index);
  const std::int32_t future = DateTextToNumber("12-31-2027");
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, future, 2, {}},
                                            {"ann lee ", 1002, 20, future, 2, {}}});
  EXPECT_EQ(Run(), kExitCompleted) << errors;
  EXPECT_EQ(RowText(20), "0 Users were deleted.");
  const std::string warning = "Name clash: user 2, Ann Lee, is the handle of user 1, Blue Fox";
  EXPECT_EQ(RowText(21), warning);
  for (int column = 1; column <= static_cast<int>(warning.size()); ++column)
    EXPECT_EQ(AttrAt(column, 21), 14) << column;
  // The second record of the name finds the user the first made: one clash, one row.
  EXPECT_EQ(RowText(22), "");
  EXPECT_EQ(TextAttr(), kGrey);
}

TEST_F(ConverterRunTest, RunWhileAnotherHoldsTheUserBaseIsRefused) {
  site.WriteAll();
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, 72022221, 2, {}}});
  // A lock on an open file of its own, as another run holds it.
  testing::HeldRunLock holder(site.userFile("MERLAN.LCK"));
  const auto before = site.Snapshot();
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(Run(), kExitRefused);
  const std::string message = "ERROR: Another MERLAN is already running";
  EXPECT_EQ(RowText(8), message);
  for (int column = 1; column <= static_cast<int>(message.size()); ++column) {
    ASSERT_EQ(AttrAt(column, 8), kLightRed) << "column " << column;
  }
  // Below it, the lock file that the other run holds.
  const std::vector<std::string> rows = testing::DetailRows(
      "  MERLAN.LCK: " + site.userFile("MERLAN.LCK") + ": held by another run; wait for it to end");
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(RowText(9 + static_cast<int>(k)), rows[k]);
  EXPECT_EQ(RowText(9 + static_cast<int>(rows.size())), "");
  EXPECT_EQ(TextAttr(), kGrey);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(site.Snapshot(), before);

  holder.Release();
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(RowText(17), "1 New users were added to database.");
}

// The board writes between the opening of the files and the lock: the lengths that the
// run checks are those after the lock.
std::function<void()> beforeLock;
int FlockAfterTheBoard(int fd, FileLockOperation operation) {
  if (beforeLock) std::exchange(beforeLock, nullptr)();
  return HostSystemCalls().flock(fd, operation);
}

TEST_F(ConverterRunTest, LengthsAreReadAfterTheLock) {
  site.WriteAll();
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, 72022221, 2, {}}});
  const std::string users = site.userFile("USERS.BBS");
  std::vector<std::uint8_t> growing = testing::ReadBytes(users);
  growing.resize(growing.size() + 300, 0x41);
  // The board is appending a user: by the time of the lock part of its record is there.
  beforeLock = [&] { testing::WriteBytes(users, growing); };
  Sys().flock = FlockAfterTheBoard;
  const int code = Run();
  Sys() = HostSystemCalls();
  EXPECT_EQ(code, kExitRefused);
  EXPECT_EQ(RowText(8), "ERROR: USERS.BBS ends inside a user record");
  EXPECT_EQ(testing::ReadBytes(users), growing);
}

// Time as the test lets it pass: each pause moves the clock on at once, and at the pause
// numbered `finishAt` a node finishes the sign-up it had begun.
class SignUpWaiter : public Waiter {
 public:
  std::chrono::steady_clock::time_point Now() override { return now; }
  void Pause(std::chrono::nanoseconds duration) override {
    now += duration;
    if (++pauses == finishAt) finish();
  }

  std::chrono::steady_clock::time_point now;
  int pauses = 0;
  int finishAt = 0;
  std::function<void()> finish;
};

// A run that starts while a node is part way through a sign-up (USERS.BBS appended to,
// the index and the side files not yet) waits for it rather than refusing the base as
// out of step, for half a second at most.
TEST_F(ConverterRunTest, ASignUpPartWayWhenTheRunStartsIsWaitedFor) {
  const struct {
    int finishAt;  // 0: never
    bool merged;
    std::chrono::milliseconds waited;
  } cases[] = {{1, true, 10ms}, {3, true, 70ms}, {6, true, 630ms}, {0, false, 630ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finishAt);
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    std::vector<testing::TestUser> base;
    std::vector<KoraMember> members;
    for (int i = 0; i < 4; ++i) {
      base.push_back({"User " + std::to_string(i), 20});
      members.push_back({"User " + std::to_string(i), 5000 + i, 40, 72027123, 2, {}});
    }
    testing::WriteUserBase(site, base);
    site.WriteMembers(members);
    RaUserRecord caller;
    caller.SetName("Late Caller");
    caller.SetHandle("Late Caller");
    std::vector<std::uint8_t> users = testing::ReadBytes(site.userFile("USERS.BBS"));
    users.insert(users.end(), caller.bytes.begin(), caller.bytes.end());
    testing::WriteBytes(site.userFile("USERS.BBS"), users);
    SignUpWaiter time;
    time.finishAt = c.finishAt;
    time.finish = [this] {
      const auto entry = RaIndexRecord{NameCrc("Late Caller"), NameCrc("Late Caller")}.Encode();
      std::vector<std::uint8_t> index = testing::ReadBytes(site.userFile("USERSIDX.BBS"));
      index.insert(index.end(), entry.begin(), entry.end());
      testing::WriteBytes(site.userFile("USERSIDX.BBS"), index);
      for (const auto& [name, size] : {std::pair{"USERSXI.BBS", kUserXiRecordSize},
                                       std::pair{"LASTREAD.BBS", kLastReadRecordSize}}) {
        std::vector<std::uint8_t> bytes = testing::ReadBytes(site.userFile(name));
        bytes.resize(bytes.size() + size, 0);
        testing::WriteBytes(site.userFile(name), bytes);
      }
    };
    waiter = &time;
    const int code = Run();
    waiter = nullptr;
    EXPECT_EQ(time.now - std::chrono::steady_clock::time_point(), c.waited);
    if (c.merged) {
      EXPECT_EQ(code, kExitCompleted) << errors;
      EXPECT_EQ(testing::ReadBytes(site.userFile("USERS.BBS")).size(), 5 * kUserRecordSize);
      EXPECT_EQ(RowText(18), "4 Users were updated.");
    } else {
      EXPECT_EQ(code, kExitRefused);
      EXPECT_EQ(RowText(8),
                "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users");
    }
  }
}

TEST_F(ConverterRunTest, WindowsLineShowsTheVersionUnlessAbsent) {
  const struct {
    std::uint16_t version;
    const char* line;
  } cases[] = {{0x0A03, "Running under MS-Windows 3.10"},
               {0x0B04, "Running under MS-Windows 4.11"},
               {0x0000, ""},
               {0x0580, ""}};
  EXPECT_EQ(SystemHost("merlan").WindowsVersion(), 0);  // no Windows underneath
  site.WriteAll();
  for (const auto& c : cases) {
    host.windowsVersion = c.version;
    EXPECT_EQ(Run(), kExitCompleted);
    const int memoryRow = c.line[0] == '\0' ? 8 : 9;
    if (memoryRow == 9) {
      EXPECT_EQ(RowText(8), c.line) << c.version;
      EXPECT_EQ(AttrAt(1, 8), kGrey);
    }
    EXPECT_EQ(RowText(memoryRow).rfind("Memory space required: ", 0), 0u) << c.version;
  }
}

TEST_F(ConverterRunTest, SiteTextIsCentredForEveryWidth) {
  site.WriteAll();
  const struct {
    int site;
    int column;
  } cases[] = {{1, 37}, {7, 37}, {10, 37}, {80, 37}};
  for (const auto& c : cases) {
    site.settings.SiteNumber = static_cast<std::int16_t>(c.site);
    site.WriteSettings();
    ASSERT_EQ(Run(), kExitCompleted);
    EXPECT_EQ(ColumnOf("Site #" + std::to_string(c.site), 7), c.column) << c.site;
  }
}

TEST_F(ConverterRunTest, AddendOverrideIsAccepted) {
  site.WriteAll();
  host.environment["MERLAN_SITE_ADDEND"] = "-123456";
  EXPECT_EQ(Run(), kExitCompleted);
}

TEST_F(ConverterRunTest, ShortSettingsFileIsAFatalReadError) {
  site.WriteAll();
  testing::WriteBytes(site.settingsPath(), std::vector<std::uint8_t>(100));
  EXPECT_EQ(Run(), 100);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(errors.rfind("Runtime error 100: ", 0), 0u) << errors;
  EXPECT_NE(errors.find("MERLAN.CFG"), std::string::npos) << errors;
  // The runtime error, then what the file should be.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
  EXPECT_EQ(RowText(7), "");
}

TEST_F(ConverterRunTest, ShortConfigRaIsAFatalReadError) {
  site.WriteAll();
  testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.RA", std::vector<std::uint8_t>(996));
  EXPECT_EQ(Run(), 100);
  EXPECT_NE(errors.find("CONFIG.RA"), std::string::npos) << errors;
}

TEST_F(ConverterRunTest, FindsFilesWhateverTheirLetterCase) {
  site.WriteAll();
  for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"}) {
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::rename(site.userFile(name), site.userFile(lower));
  }
  std::filesystem::rename(site.settingsPath(), site.programDirectory() + "/merlan.cfg");
  std::filesystem::rename(site.memberDatabasePath(), site.memberDirectory() + "/Users.Kra");
  site.WriteConfigRa(site.userFileDirectory() + "\\");
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(RowText(8), "Memory space required: 16 Bytes");
}

TEST_F(ConverterRunTest, DosPathsWithDriveLetters) {
  site.WriteAll();
  host.environment["MERLAN_DRIVE_C"] = site.root();
  host.environment["RA"] = "C:\\RA";
  site.WriteConfigRa("C:\\RA\\USERS");
  site.settings.KoraDatabasePath.Assign("c:\\kora\\");
  site.WriteSettings();
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(RowText(8), "Memory space required: 16 Bytes");
}

TEST_F(ConverterRunTest, EmptyDatabasePathMeansTheCurrentDirectory) {
  site.WriteAll();
  site.settings.KoraDatabasePath.Assign("");
  site.WriteSettings();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(site.memberDirectory());
  const int code = Run();
  std::filesystem::current_path(site.root());
  const int elsewhere = Run();
  std::filesystem::current_path(previous);
  EXPECT_EQ(code, kExitCompleted);
  EXPECT_EQ(elsewhere, kExitRefused);
  EXPECT_EQ(RowText(8), kOpenError);
}

TEST_F(ConverterRunTest, ProgramPathWithoutDirectoryUsesTheCurrentDirectory) {
  site.WriteAll();
  host.programPath = "merlan";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(site.programDirectory());
  const int code = Run();
  std::filesystem::current_path(previous);
  EXPECT_EQ(code, kExitCompleted);
}

// What a quiet run prints: the refusals with their details, the errors and the summary,
// and nothing else of the screen.
TEST_F(ConverterRunTest, NoticesAreTheLinesThatNeedReading) {
  std::string deep = site.root();
  for (int level = 0; level < 9; ++level)
    deep += "/" + std::string(99, 'd');
  const std::vector<std::string> summary = {
      "0 New users were added to database.", "0 Users were updated.",
      "0 Users were moved to Basic Security.", "0 Users were deleted."};
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::function<std::vector<std::string>()> notices;
  } cases[] = {
      {"a completed run", [] {}, [&] { return summary; }},
      {"no MERLAN.CFG", [&] { std::filesystem::remove(site.settingsPath()); },
       [&] {
         return std::vector<std::string>{
             "ERROR: Can not find MERLAN.CFG",
             "  MERLAN.CFG: not found in " + site.programDirectory() + "/"};
       }},
      {"site zero",
       [&] {
         site.settings.SiteNumber = 0;
         site.WriteSettings();
       },
       [] {
         return std::vector<std::string>{
             "ERROR: Site number 0 is not between 1 and 80, run MERLANCFG"};
       }},
      // The screen shortens such a path; the notice keeps it whole.
      {"user files under a long drive path",
       [&] {
         site.WriteConfigRa("C:\\USERS");
         host.environment["MERLAN_DRIVE_C"] = deep;
       },
       [&] {
         std::vector<std::string> lines = {std::string(kOpenError)};
         for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"}) {
           lines.push_back("  " + std::string(name) + ": " + deep + "/USERS/" + name +
                           ": No such file or directory");
         }
         return lines;
       }},
      {"not enough memory", [&] { host.freeMemory = 16; },
       [] { return std::vector<std::string>{" WORNING! Not enough memory "}; }},
      {"no log directory",
       [&] {
         site.settings.LogPath.Assign(site.root() + "/nolog");
         site.WriteSettings();
       },
       [&] {
         std::vector<std::string> lines = summary;
         lines.push_back("ERROR: LOG path does not exist");
         lines.push_back("  MERLAN.LOG: " + site.root() +
                         "/nolog/MERLAN.LOG: No such file or directory");
         lines.push_back("  The merge was done; only its entry in MERLAN.LOG is missing.");
         return lines;
       }},
  };
  std::vector<std::string> notices;
  SetNoticeSink([&notices](std::string_view line) { notices.emplace_back(line); });
  const SettingsRecord settings = site.settings;
  for (const auto& c : cases) {
    site.settings = settings;
    site.WriteAll();
    host.environment = {{"RA", site.remoteAccessDirectory()}};
    host.freeMemory = 1 << 30;
    c.arrange();
    notices.clear();
    Run();
    EXPECT_EQ(notices, c.notices()) << c.name;
  }
  SetNoticeSink(nullptr);
  // Without a sink a run shows its screen and nothing else hears of it.
  notices.clear();
  site.settings = settings;
  site.WriteAll();
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace merlan
