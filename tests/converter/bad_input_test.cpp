// Whole converter runs on spoilt input files: each row names the message or fatal report
// it must end with, and whether the user base stays as it was or is merged as a clean run
// merges it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "common/settings_record.h"
#include "common/user_base_records.h"
#include "converter/converter_run.h"
#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/file_owner.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::AttrAt;
using testing::FakeHost;
using testing::ReadBytes;
using testing::RowText;
using testing::SiteFixture;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kGrey = 7;
constexpr std::uint8_t kLightRed = 12;

const std::string kNoSettings = "ERROR: Can not find MERLAN.CFG";
const std::string kNoRemoteAccess = "ERROR: SET RA is not defined in your AUTOEXEC.BAT";
const std::string kOpenError =
    "ERROR: While trying opening one of Remote Access files, or MERLAN database file";
const std::string kIncorrectDatabase = "Incorrect MERLAN database file";
const std::string kPartRecord = "ERROR: USERS.BBS ends inside a user record";
const std::string kLengthsDiffer =
    "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users";
const std::string kNoLogPath = "ERROR: LOG path does not exist";
const std::string kLogIsALink =
    "ERROR: MERLAN.LOG is a symbolic link, which MERLAN does not follow";

std::string LongerThanUsers(const std::string& file, int records) {
  return "ERROR: " + file + " holds " + std::to_string(records) + " users but USERS.BBS holds 3";
}

std::string IndexMismatch(int position, const std::string& name) {
  return "ERROR: USERSIDX.BBS does not match USERS.BBS at user " + std::to_string(position) + " (" +
         name + "); rebuild it with merlanls --repair";
}

enum class Input { kSettings, kConfigRa, kMembers, kUsers, kIndex, kUserXi, kLastRead, kLog };

const std::string kInputNames[] = {"MERLAN.CFG",   "CONFIG.RA",   "USERS.KRA",    "USERS.BBS",
                                   "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS", "MERLAN.LOG"};
const std::size_t kUserRecordSizes[] = {kUserRecordSize, kIndexRecordSize, kUserXiRecordSize,
                                        kLastReadRecordSize};

const std::string& NameOf(Input input) {
  return kInputNames[static_cast<int>(input)];
}

// A converter installation with three users, a member list that refreshes, moves down,
// deletes and creates users, and no log yet.
class Site : public SiteFixture {
 public:
  Site() { settings.BasicSecurity = 10; }

  std::string Path(Input input) const {
    switch (input) {
      case Input::kSettings:
        return settingsPath();
      case Input::kConfigRa:
        return remoteAccessDirectory() + "/CONFIG.RA";
      case Input::kMembers:
        return memberDatabasePath();
      case Input::kLog:
        return logPath();
      default:
        return userFile(NameOf(input));
    }
  }
  Bytes Read(Input input) const { return ReadAnyway(Path(input)); }

  // What a file holds whatever its permissions; nothing for what is not a regular file,
  // as a directory or a symlink loop put in a file's place.
  static Bytes ReadAnyway(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) return {};
    const fs::perms kept = fs::status(path).permissions();
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
    Bytes bytes = ReadBytes(path.string());
    fs::permissions(path, kept);
    return bytes;
  }

  // Every file of the installation with its bytes.
  std::map<std::string, Bytes> Contents() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      std::error_code ignored;
      // The run's empty lock file, which any run leaves for the next, is no change.
      const bool lock = entry.path().filename() == "MERLAN.LCK" && entry.file_size(ignored) == 0;
      if (entry.is_regular_file(ignored) && !lock) {
        files[entry.path().string()] = ReadAnyway(entry.path());
      }
    }
    return files;
  }
  void Write(Input input, const Bytes& bytes) const { WriteBytes(Path(input), bytes); }
  void Cut(Input input, std::size_t size) const {
    Bytes bytes = Read(input);
    bytes.resize(size);
    Write(input, bytes);
  }
  void ReplaceWithDirectory(Input input) const {
    std::filesystem::remove(Path(input));
    std::filesystem::create_directory(Path(input));
  }
  void ReplaceWithSymlinkLoop(Input input) const {
    std::filesystem::remove(Path(input));
    std::filesystem::create_symlink(Path(input), Path(input));
  }

  void Arrange() const {
    WriteSettings();
    WriteConfigRa(userFileDirectory());
    testing::WriteUserBase(*this, {{"Ann Lee", 20}, {"Bob Stone", 20}, {"Carl Moss", 40}});
    WriteMembers(Members());
    std::filesystem::remove(logPath());
    // The journal of a reference run made on the clean input.
    std::filesystem::remove(userFile("MERLAN.JNL"));
  }

  static std::vector<KoraMember> Members() {
    const std::int32_t future = DateTextToNumber("12-31-2027");
    const std::int32_t past = DateTextToNumber("01-01-2020");
    return {{"Ann Lee", 1001, 30, future, 2, {}},
            {"Bob Stone", 1002, 20, past, 5, {}},
            {"Dana New", 1003, 20, future, 1, {}},
            {"Eli New", 1004, 25, future, 3, {}}};
  }
};

enum class Outcome {
  kUnchanged,  // every file of the installation as it was
  kMerged,     // the user base merged, the log entry written
  kMergedUnlogged,
};

struct BadInput {
  std::string name;
  std::function<void(const Site&)> spoil;
  int exitCode = kExitRefused;
  std::string message;  // the last line written but its details; empty for none
  std::uint8_t colour = kGrey;
  // The light grey lines below the message that say what was wrong, in the spoilt site.
  std::function<std::vector<std::string>(const Site&)> details;
  bool lastDetailStartOnly = false;  // of the last detail only its start is known
  // The merge stands though its log entry failed: a line below the details says so.
  bool mergeDone = false;
  // The fatal report, when the run ends with one.
  std::function<std::string(const Site&)> report;
  Outcome outcome = Outcome::kUnchanged;
  // Merged rows: USERS.BBS and USERSIDX.BBS end as a clean run on this input leaves
  // them (none: the clean input); when not `likeReference`, only the invariants hold.
  std::function<void(const Site&)> reference;
  bool likeReference = true;
  bool needsUnprivileged = false;
};

void PrintTo(const BadInput& row, std::ostream* out) {
  *out << row.name;
}

std::string TestName(const ::testing::TestParamInfo<BadInput>& info) {
  std::string name;
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::function<std::string(const Site&)> ReadPastEnd(Input input) {
  return [input](const Site& site) {
    std::string report = "Runtime error 100: read past the end of " + site.Path(input);
    // The settings files that are too short say below it what they should be.
    const std::string bytes = std::to_string(std::filesystem::file_size(site.Path(input)));
    if (input == Input::kSettings) {
      report += "\nMERLAN.CFG is " + bytes +
                " bytes; the settings are 128 bytes: make the settings with merlancfg";
    } else if (input == Input::kConfigRa) {
      report += "\nCONFIG.RA is " + bytes +
                " bytes; a Remote Access 2.x CONFIG.RA is 6331 bytes: check that RA names the "
                "Remote Access directory";
    }
    return report;
  };
}

// The framing of a member database, found without the converter's reader: for every
// record its start, the end of its texts and its end.
struct RecordSpan {
  std::size_t start = 0;
  std::size_t firstText = 0;  // the first text's length byte, when it has one
  std::size_t textsEnd = 0;
  std::size_t end = 0;
};

std::vector<RecordSpan> Framing(const Bytes& bytes) {
  std::vector<RecordSpan> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    RecordSpan record;
    record.start = at;
    const int count = bytes[at++];
    record.firstText = at;
    for (int i = 0; i < count; ++i)
      at += 1 + bytes[at];
    record.textsEnd = at;
    // Three header records without a trailer, then the members with theirs.
    at += records.size() < 3 ? 0 : 11;
    record.end = at;
    records.push_back(record);
  }
  return records;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
 protected:
  BadInputTest() {
    host.programPath = site.programPath();
    host.environment["RA"] = site.remoteAccessDirectory();
  }

  int Run() {
    ResetConsole();
    std::ostringstream stream;
    std::ostringstream output;
    const int code = ConverterMain(host, clock, {}, output, stream, [] {});
    errors = stream.str();
    return code;
  }

  std::map<std::string, Bytes> UserFilesAndLog() const {
    std::map<std::string, Bytes> files;
    for (const Input input :
         {Input::kUsers, Input::kIndex, Input::kUserXi, Input::kLastRead, Input::kLog})
      files[NameOf(input)] = site.Read(input);
    return files;
  }

  // What a clean run leaves in USERS.BBS and USERSIDX.BBS.
  std::map<std::string, Bytes> Reference(const std::function<void(const Site&)>& arrange) {
    site.Arrange();
    if (arrange) arrange(site);
    EXPECT_EQ(Run(), kExitCompleted) << errors;
    return {{NameOf(Input::kUsers), site.Read(Input::kUsers)},
            {NameOf(Input::kIndex), site.Read(Input::kIndex)}};
  }

  void ExpectMerged(const BadInput& row, const std::map<std::string, Bytes>& before,
                    const std::map<std::string, Bytes>& reference) {
    const std::map<std::string, Bytes> after = UserFilesAndLog();
    const Bytes& users = after.at(NameOf(Input::kUsers));
    ASSERT_EQ(users.size() % kUserRecordSize, 0u);
    const std::size_t count = users.size() / kUserRecordSize;
    const std::size_t oldCount = before.at(NameOf(Input::kUsers)).size() / kUserRecordSize;
    ASSERT_GE(count, oldCount);
    const std::size_t added = count - oldCount;
    if (row.likeReference) {
      EXPECT_EQ(users, reference.at(NameOf(Input::kUsers)));
      EXPECT_EQ(after.at(NameOf(Input::kIndex)), reference.at(NameOf(Input::kIndex)));
    }
    // Old users differ only in the fields a merge sets.
    const Bytes& oldUsers = before.at(NameOf(Input::kUsers));
    const auto mask = testing::MergedFieldMask(false);
    for (std::size_t i = 0; i < oldUsers.size(); ++i) {
      if (!mask[i % kUserRecordSize]) {
        ASSERT_EQ(users[i], oldUsers[i]) << "USERS.BBS byte " << i;
      }
    }
    // The index follows USERS.BBS, and every new user has a checksum of its name.
    const Bytes& index = after.at(NameOf(Input::kIndex));
    ASSERT_EQ(index.size(), count * kIndexRecordSize);
    for (std::size_t position = oldCount; position < count; ++position) {
      RaUserRecord user;
      std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(position * kUserRecordSize),
                  kUserRecordSize, user.bytes.begin());
      EXPECT_EQ(LoadU32(&index[position * kIndexRecordSize]), NameCrc(user.Name().view()))
          << position;
    }
    // The other two files keep their whole records; when there are new users, zeroed
    // records over any part record there bring them up to the old users' count, and each
    // new user gets one more.
    for (const Input input : {Input::kUserXi, Input::kLastRead}) {
      const std::size_t size = kUserRecordSizes[static_cast<int>(input) - 3];
      const Bytes& old = before.at(NameOf(input));
      Bytes expected = old;
      if (added > 0) {
        expected.resize(old.size() / size * size);
        expected.resize(count * size, 0);
      }
      EXPECT_EQ(after.at(NameOf(input)), expected) << NameOf(input);
    }
    // The log keeps what it held and gains one whole entry, or nothing.
    const Bytes log = site.Read(Input::kLog);
    const Bytes& oldLog = before.at(NameOf(Input::kLog));
    ASSERT_GE(log.size(), oldLog.size());
    EXPECT_TRUE(std::equal(oldLog.begin(), oldLog.end(), log.begin()));
    const auto newLines =
        std::count(log.begin() + static_cast<std::ptrdiff_t>(oldLog.size()), log.end(), '\n');
    EXPECT_EQ(newLines, row.outcome == Outcome::kMerged ? 6 : 0);
  }

  Site site;
  FakeHost host;
  FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  std::string errors;
};

TEST_P(BadInputTest, EndsAsItsRowSays) {
  const BadInput& row = GetParam();
  if (row.needsUnprivileged && RunningAsRoot()) {
    GTEST_SKIP() << "permissions do not bind the superuser; as root the suite runs this "
                    "case as nobody in PermissionTestsAsNobody";
  }
  std::map<std::string, Bytes> reference;
  if (row.outcome != Outcome::kUnchanged) reference = Reference(row.reference);

  site.Arrange();
  row.spoil(site);
  const auto snapshot = site.Contents();
  const auto before = UserFilesAndLog();
  EXPECT_EQ(Run(), row.exitCode) << errors;

  if (row.report) {
    EXPECT_EQ(errors, row.report(site) + "\n");
  } else {
    EXPECT_EQ(errors, "");
  }
  if (!row.message.empty()) {
    std::vector<testing::ScreenLine> lines = {{row.message, row.colour}};
    if (row.details) {
      for (const std::string& detail : row.details(site)) {
        for (const std::string& text : testing::DetailRows(detail))
          lines.push_back({text, kGrey});
      }
      lines.back().startOnly = row.lastDetailStartOnly;
      if (row.mergeDone && !row.lastDetailStartOnly) {
        lines.push_back({"  The merge was done; only its entry in MERLAN.LOG is missing.", kGrey});
      }
    }
    // The message is the first row after the banner that starts with it; a message longer
    // than a row goes on in the rows below it, and its details follow.
    int first = 6;
    while (first <= 25 && RowText(first).rfind(row.message.substr(0, 80), 0) != 0)
      ++first;
    ASSERT_LE(first, 25) << "no row shows " << row.message;
    int end = 0;
    ASSERT_TRUE(testing::LinesStandAt(first, lines, &end));
    // Nothing is written after them.
    for (int below = end; end > 0 && below <= 25; ++below)
      EXPECT_EQ(RowText(below), "") << "row " << below;
    EXPECT_EQ(TextAttr(), kGrey);
  }
  if (row.outcome == Outcome::kUnchanged) {
    EXPECT_EQ(site.Contents(), snapshot);
  } else {
    ExpectMerged(row, before, reference);
  }
}

using Spoil = std::function<void(const Site&)>;

// A run refused with `message` that changes nothing.
BadInput Refused(std::string name, Spoil spoil, std::string message, std::uint8_t colour = kGrey) {
  BadInput row;
  row.name = std::move(name);
  row.spoil = std::move(spoil);
  row.message = std::move(message);
  row.colour = colour;
  return row;
}

// A run that ends with a fatal report; only `outcome` tells whether it changed anything.
BadInput Fatal(std::string name, Spoil spoil, int code,
               std::function<std::string(const Site&)> report,
               Outcome outcome = Outcome::kUnchanged) {
  BadInput row;
  row.name = std::move(name);
  row.spoil = std::move(spoil);
  row.exitCode = code;
  row.report = std::move(report);
  row.outcome = outcome;
  return row;
}

// A completed run that merges as the clean run on `reference` does (none: the clean input).
BadInput Merged(std::string name, Spoil spoil, Spoil reference = {}) {
  BadInput row;
  row.name = std::move(name);
  row.spoil = std::move(spoil);
  row.exitCode = kExitCompleted;
  row.outcome = Outcome::kMerged;
  row.reference = std::move(reference);
  return row;
}

// Merged, but only the invariants can be told: the spoilt input leads elsewhere.
BadInput MergedSomehow(std::string name, Spoil spoil) {
  BadInput row = Merged(std::move(name), std::move(spoil));
  row.likeReference = false;
  return row;
}

// A completed merge that could not write its log entry, says so and ends as a failure.
BadInput MergedUnlogged(std::string name, Spoil spoil, std::string message) {
  BadInput row = Merged(std::move(name), std::move(spoil));
  row.mergeDone = true;
  row.exitCode = kExitRefused;
  row.outcome = Outcome::kMergedUnlogged;
  row.message = std::move(message);
  row.colour = kLightRed;
  return row;
}

using Details = std::function<std::vector<std::string>(const Site&)>;

BadInput Described(BadInput row, Details details, bool lastStartOnly = false) {
  row.details = std::move(details);
  row.lastDetailStartOnly = lastStartOnly;
  return row;
}

// A base out of step, refused with `message`: below it USERS.BBS's count, the count of
// the file at odds with it, and the command that mends them.
BadInput OutOfStep(std::string name, Spoil spoil, std::string message, std::string usersCount,
                   Input other, std::string otherCount, std::string advice) {
  return Described(
      Refused(std::move(name), std::move(spoil), std::move(message), kLightRed),
      [=](const Site& s) {
        std::vector<std::string> lines = {"  USERS.BBS: " + s.Path(Input::kUsers) + ": " +
                                          usersCount};
        if (other != Input::kUsers) {
          lines.push_back("  " + NameOf(other) + ": " + s.Path(other) + ": " + otherCount);
        }
        lines.push_back("  merlanls --repair " + advice);
        return lines;
      });
}

const std::string kRebuild =
    "rebuilds USERSIDX.BBS from the names in USERS.BBS; it removes no user";

std::string Trim(const std::string& actions) {
  return "--trim " + actions + "; it removes no user";
}

std::string PartRecord(std::size_t bytes) {
  return std::to_string(bytes / kUserRecordSize) + " users and " +
         std::to_string(bytes % kUserRecordSize) + " bytes of a part record (" +
         std::to_string(bytes) + " bytes)";
}

// A member database refused for the reason `why` gives.
BadInput BadDatabase(std::string name, Spoil spoil, std::function<std::string(const Site&)> why) {
  return Described(
      Refused(std::move(name), std::move(spoil), kIncorrectDatabase), [why](const Site& s) {
        return std::vector<std::string>{"  USERS.KRA: " + s.memberDatabasePath() + ": " + why(s)};
      });
}

BadInput BadDatabase(std::string name, Spoil spoil, std::string why) {
  return BadDatabase(std::move(name), std::move(spoil), [why](const Site&) { return why; });
}

// A member database that ends inside a record, `where` saying which.
BadInput DatabaseCutShort(std::string name, Spoil spoil, std::string where) {
  return BadDatabase(std::move(name), std::move(spoil), [where](const Site& s) {
    return "cut short at byte " + std::to_string(s.Read(Input::kMembers).size()) + ", " + where;
  });
}

// A member database whose header is cut short inside header record `record` (from 1).
BadInput HeaderCutShort(std::string name, Spoil spoil, std::size_t record) {
  return BadDatabase(std::move(name), std::move(spoil), [record](const Site&) {
    return "not a member database: it ends inside header record " + std::to_string(record) +
           " of 3";
  });
}

// A member database whose refusal is known only to name the file.
BadInput BadDatabaseAnyhow(std::string name, Spoil spoil) {
  BadInput row = BadDatabase(std::move(name), std::move(spoil), std::string());
  row.lastDetailStartOnly = true;
  return row;
}

// The open error with one line for each of the files that would not open.
BadInput NotOpened(
    std::string name, Spoil spoil,
    std::function<std::vector<std::pair<std::string, std::string>>(const Site&)> pathsAndReasons) {
  return Described(Refused(std::move(name), std::move(spoil), kOpenError, kLightRed),
                   [pathsAndReasons](const Site& s) {
                     std::vector<std::string> lines;
                     for (const auto& [path, reason] : pathsAndReasons(s)) {
                       const std::string file = path.substr(path.rfind('/') + 1);
                       lines.push_back("  " + file + ": " + path + ": " + reason);
                     }
                     return lines;
                   });
}

// A file that cannot be opened for `reason`: each input has its own message for it.
BadInput Unopenable(Input input, const std::string& what, const std::string& reason, Spoil spoil) {
  std::string name = NameOf(input) + " " + what;
  switch (input) {
    case Input::kSettings:
      return Described(Refused(std::move(name), std::move(spoil), kNoSettings),
                       [reason](const Site& s) {
                         return std::vector<std::string>{"  MERLAN.CFG: " + s.settingsPath() +
                                                         " exists but cannot be opened: " + reason};
                       });
    case Input::kConfigRa:
      return Described(Refused(std::move(name), std::move(spoil), kNoRemoteAccess, kLightRed),
                       [reason](const Site& s) {
                         return std::vector<std::string>{
                             "  RA is " + s.remoteAccessDirectory() +
                             "; CONFIG.RA: " + s.Path(Input::kConfigRa) + ": " + reason};
                       });
    case Input::kLog:
      return Described(
          MergedUnlogged(std::move(name), std::move(spoil), kNoLogPath), [reason](const Site& s) {
            return std::vector<std::string>{"  MERLAN.LOG: " + s.logPath() + ": " + reason};
          });
    default:
      return NotOpened(std::move(name), std::move(spoil), [input, reason](const Site& s) {
        return std::vector<std::pair<std::string, std::string>>{{s.Path(input), reason}};
      });
  }
}

const Input kAllInputs[] = {Input::kSettings, Input::kConfigRa, Input::kMembers, Input::kUsers,
                            Input::kIndex,    Input::kUserXi,   Input::kLastRead};

std::vector<BadInput> EmptyFiles() {
  const auto empty = [](Input input) { return [input](const Site& s) { s.Write(input, {}); }; };
  const Spoil noUsers = [](const Site& s) { testing::WriteUserBase(s, {}); };
  return {
      Fatal("MERLAN.CFG empty", empty(Input::kSettings), 100, ReadPastEnd(Input::kSettings)),
      Fatal("CONFIG.RA empty", empty(Input::kConfigRa), 100, ReadPastEnd(Input::kConfigRa)),
      BadDatabase("USERS.KRA empty", empty(Input::kMembers), "empty"),
      OutOfStep("USERS.BBS empty", empty(Input::kUsers), kLengthsDiffer, "0 users", Input::kIndex,
                "3 users",
                Trim("cuts USERSXI.BBS to 0 records and cuts LASTREAD.BBS to 0 records")),
      OutOfStep("USERSIDX.BBS empty", empty(Input::kIndex), kLengthsDiffer, "3 users",
                Input::kIndex, "0 users", kRebuild),
      Merged("USERSXI.BBS empty", empty(Input::kUserXi)),
      Merged("LASTREAD.BBS empty", empty(Input::kLastRead)),
      Merged("all four user files empty", noUsers, noUsers),
  };
}

std::vector<BadInput> CutFiles() {
  std::vector<BadInput> rows;
  // MERLAN.CFG at the start of every field and inside each wider one.
  namespace off = settings_offset;
  for (const std::size_t at :
       {off::Pending,        off::Pending + 2,   off::ReservedLong,     off::LogPath,
        off::LogPath + 1,    off::LogPath + 20,  off::KoraDatabasePath, off::KoraDatabasePath + 9,
        off::Flags,          off::Flags + 3,     off::ScreenLength,     off::ScreenLength + 1,
        off::BasicSecurity,  off::Group,         off::Attribute,        off::Attribute2,
        off::DateFormat,     off::Language,      off::DefaultProtocol,  off::SiteNumber,
        off::SiteNumber + 1, off::ReservedByte,  off::ReservedTail,     off::ReservedTail + 4,
        off::Signature,      off::Signature + 1, off::Signature + 4,    off::SiteNumberEditable}) {
    rows.push_back(Fatal(
        "MERLAN.CFG cut to " + std::to_string(at) + " bytes",
        [at](const Site& s) { s.Cut(Input::kSettings, at); }, 100, ReadPastEnd(Input::kSettings)));
  }
  // CONFIG.RA before, at and inside the directory field, and just short of one record.
  for (const std::size_t at : {std::size_t{995}, std::size_t{996}, std::size_t{1000},
                               std::size_t{1056}, std::size_t{6330}}) {
    rows.push_back(Fatal(
        "CONFIG.RA cut to " + std::to_string(at) + " bytes",
        [at](const Site& s) { s.Cut(Input::kConfigRa, at); }, 100, ReadPastEnd(Input::kConfigRa)));
  }

  // USERS.KRA at every record boundary, and inside every field of the header records and
  // of one member: the count, a length byte, a text, each field of the trailer.
  using Where = std::function<std::size_t(const std::vector<RecordSpan>&)>;
  const auto cutAt = [](Where where) {
    return
        [where](const Site& s) { s.Cut(Input::kMembers, where(Framing(s.Read(Input::kMembers)))); };
  };
  const std::string headerNames[] = {"kind tag", "build date", "member count"};
  for (std::size_t record = 0; record < 3; ++record) {
    const std::string name = "USERS.KRA cut in the " + headerNames[record];
    rows.push_back(HeaderCutShort(name + " after its count",
                                  cutAt([record](const auto& r) { return r[record].start + 1; }),
                                  record + 1));
    rows.push_back(HeaderCutShort(
        name + " after its length",
        cutAt([record](const auto& r) { return r[record].firstText + 1; }), record + 1));
    if (record < 2) {
      rows.push_back(HeaderCutShort(
          name + " inside its text",
          cutAt([record](const auto& r) { return r[record].firstText + 3; }), record + 1));
      // It ends where the next header record should begin.
      rows.push_back(HeaderCutShort("USERS.KRA cut after the " + headerNames[record],
                                    cutAt([record](const auto& r) { return r[record].end; }),
                                    record + 2));
    }
  }
  const struct {
    const char* what;
    std::function<std::size_t(const RecordSpan&)> at;
  } memberCuts[] = {
      {"after its count", [](const RecordSpan& r) { return r.start + 1; }},
      {"after its name's length", [](const RecordSpan& r) { return r.firstText + 1; }},
      {"inside its name", [](const RecordSpan& r) { return r.firstText + 4; }},
      {"before its trailer", [](const RecordSpan& r) { return r.textsEnd; }},
      {"inside MemberNumber", [](const RecordSpan& r) { return r.textsEnd + 2; }},
      {"inside SecurityLevel", [](const RecordSpan& r) { return r.textsEnd + 5; }},
      {"inside ExpiryDate", [](const RecordSpan& r) { return r.textsEnd + 8; }},
      {"before ActionCode", [](const RecordSpan& r) { return r.textsEnd + 10; }},
  };
  for (const auto& cut : memberCuts) {
    const auto at = cut.at;
    rows.push_back(DatabaseCutShort(std::string("USERS.KRA cut in the second member ") + cut.what,
                                    cutAt([at](const auto& r) { return at(r[4]); }),
                                    "in member 2"));
  }
  for (std::size_t members = 0; members <= Site::Members().size(); ++members) {
    rows.push_back(Merged(
        "USERS.KRA cut after " + std::to_string(members) + " members",
        cutAt([members](const auto& r) { return r[2 + members].end; }), [members](const Site& s) {
          const auto all = Site::Members();
          s.WriteMembers(std::vector<KoraMember>(all.begin(), all.begin() + members));
        }));
  }

  // The user files at a record boundary and inside a record.
  const std::string cutBoth = "cuts USERSXI.BBS to 2 records and cuts LASTREAD.BBS to 2 records";
  rows.push_back(OutOfStep(
      "USERS.BBS cut to two users",
      [](const Site& s) { s.Cut(Input::kUsers, 2 * kUserRecordSize); }, kLengthsDiffer, "2 users",
      Input::kIndex, "3 users", Trim(cutBoth)));
  for (const std::size_t inside : {std::size_t{10}, std::size_t{451}, std::size_t{1015}}) {
    rows.push_back(OutOfStep(
        "USERS.BBS cut " + std::to_string(inside) + " bytes into its third user",
        [inside](const Site& s) { s.Cut(Input::kUsers, 2 * kUserRecordSize + inside); },
        kPartRecord, PartRecord(2 * kUserRecordSize + inside), Input::kUsers, "",
        Trim("cuts the part record at the end of USERS.BBS, " + cutBoth)));
  }
  rows.push_back(OutOfStep(
      "USERSIDX.BBS cut to two users",
      [](const Site& s) { s.Cut(Input::kIndex, 2 * kIndexRecordSize); }, kLengthsDiffer, "3 users",
      Input::kIndex, "2 users", kRebuild));
  rows.push_back(OutOfStep(
      "USERSIDX.BBS cut inside its third record",
      [](const Site& s) { s.Cut(Input::kIndex, 2 * kIndexRecordSize + 4); }, kLengthsDiffer,
      "3 users", Input::kIndex, "2 users and 4 bytes of a part record (20 bytes)", kRebuild));
  // A part entry at the end is no user's, and a new user's entry after it would be out of
  // place: the index holds one whole entry per user or the base is refused.
  rows.push_back(OutOfStep(
      "USERSIDX.BBS with part of a fourth record",
      [](const Site& s) {
        Bytes bytes = s.Read(Input::kIndex);
        bytes.insert(bytes.end(), {1, 2, 3});
        s.Write(Input::kIndex, bytes);
      },
      kLengthsDiffer, "3 users", Input::kIndex, "3 users and 3 bytes of a part record (27 bytes)",
      kRebuild));
  for (const Input input : {Input::kUserXi, Input::kLastRead}) {
    const std::size_t size = kUserRecordSizes[static_cast<int>(input) - 3];
    for (const std::size_t length : {2 * size, 2 * size + size / 2}) {
      rows.push_back(Merged(NameOf(input) + " cut to " + std::to_string(length) + " bytes",
                            [input, length](const Site& s) { s.Cut(input, length); }));
    }
  }
  return rows;
}

Bytes DatabaseWithCount(const std::vector<KoraMember>& members, const std::string& count) {
  Bytes bytes;
  AppendKoraHeader(bytes, "S/W", BuildDateText(), count);
  for (const KoraMember& member : members)
    AppendKoraMember(bytes, member);
  return bytes;
}

std::vector<BadInput> OversizedCountsAndLengths() {
  std::vector<BadInput> rows;
  const auto settingsByte = [](std::size_t offset, std::uint8_t value) {
    return [offset, value](const Site& s) {
      Bytes bytes = s.Read(Input::kSettings);
      bytes[offset] = value;
      s.Write(Input::kSettings, bytes);
    };
  };
  // The zero bytes behind the log directory's text are blanks in a DOS path, which then
  // names a directory that does not exist.
  rows.push_back(Described(
      MergedUnlogged("MERLAN.CFG LogPath length 255", settingsByte(settings_offset::LogPath, 255),
                     kNoLogPath),
      [](const Site&) { return std::vector<std::string>{"  MERLAN.LOG: "}; }, true));
  // The directory's 39 characters hold the text and the zero bytes behind it, blanks.
  rows.push_back(
      NotOpened("MERLAN.CFG KoraDatabasePath length 255",
                settingsByte(settings_offset::KoraDatabasePath, 255), [](const Site& s) {
                  const std::string directory = s.memberDirectory();
                  return std::vector<std::pair<std::string, std::string>>{
                      {directory + std::string(39 - directory.size(), ' ') + "/USERS.KRA",
                       "No such file or directory"}};
                }));
  // The signature's eight characters: the scrambled tag and the bytes behind it.
  rows.push_back(BadDatabase("MERLAN.CFG Signature length 255",
                             settingsByte(settings_offset::Signature, 255), [](const Site& s) {
                               const Bytes bytes = s.Read(Input::kSettings);
                               const auto text = bytes.begin() + settings_offset::Signature + 1;
                               return "wrong kind tag \"S/W\", MERLAN.CFG expects \"" +
                                      UnscrambleText(std::string(text, text + 8)) + "\"";
                             }));
  rows.push_back(Refused(
      "MERLAN.CFG SiteNumber 32767",
      [](const Site& s) {
        Bytes bytes = s.Read(Input::kSettings);
        StoreU16(&bytes[settings_offset::SiteNumber], 32767);
        s.Write(Input::kSettings, bytes);
      },
      "ERROR: Site number 32767 is not between 1 and 80, run MERLANCFG", kLightRed));
  rows.push_back(Merged("MERLAN.CFG longer than one record", [](const Site& s) {
    Bytes bytes = s.Read(Input::kSettings);
    bytes.resize(4096, 0xEE);
    s.Write(Input::kSettings, bytes);
  }));

  // A directory text longer than 60 characters is cut to 60: make those 60 the real one.
  rows.push_back(Merged("CONFIG.RA directory text of 70 characters", [](const Site& s) {
    const std::string root = s.root() + "/";
    const std::string directory = root + std::string(60 - root.size(), 'u');
    std::filesystem::create_directory(directory);
    for (const char* name : {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName})
      std::filesystem::rename(s.userFile(name), directory + "/" + name);
    // The lock file of the run that made the fixture goes with the directory.
    std::filesystem::remove_all(s.userFileDirectory());
    std::filesystem::create_symlink(directory, s.userFileDirectory());
    s.WriteConfigRa(directory + "/ignored");
  }));
  // The directory's 60 characters hold the text and the filler behind it.
  rows.push_back(NotOpened(
      "CONFIG.RA directory length 255",
      [](const Site& s) {
        Bytes bytes = s.Read(Input::kConfigRa);
        bytes[995] = 255;
        s.Write(Input::kConfigRa, bytes);
      },
      [](const Site& s) {
        const std::string directory = s.userFileDirectory();
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name :
             {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName})
          files.push_back({directory + std::string(60 - directory.size(), '\xAA') + "/" + name,
                           "No such file or directory"});
        return files;
      }));
  // The member count only scales the progress bar, whatever it says.
  for (const std::string count : {"99999999999", "-5", "2147483647", "   4", "4x"}) {
    rows.push_back(Merged("USERS.KRA member count " + count, [count](const Site& s) {
      s.WriteMembers(DatabaseWithCount(Site::Members(), count));
    }));
  }
  const auto lastMemberWith = [](std::function<void(Bytes&, const RecordSpan&)> change) {
    return [change](const Site& s) {
      Bytes bytes = DatabaseWithCount(Site::Members(), "4");
      change(bytes, Framing(bytes).back());
      s.WriteMembers(bytes);
    };
  };
  rows.push_back(DatabaseCutShort(
      "USERS.KRA text count 255 in the last member",
      lastMemberWith([](Bytes& bytes, const RecordSpan& last) { bytes[last.start] = 255; }),
      "in member 4"));
  rows.push_back(DatabaseCutShort(
      "USERS.KRA name length 255 in the last member",
      lastMemberWith([](Bytes& bytes, const RecordSpan& last) { bytes[last.firstText] = 255; }),
      "in member 4"));
  const std::int32_t future = DateTextToNumber("12-31-2027");
  const auto withMember = [future](std::string name) {
    return [future, name](const Site& s) {
      auto members = Site::Members();
      members.push_back({name, 1005, 20, future, 1, {}});
      s.WriteMembers(members);
    };
  };
  // Stored, indexed and found again by its first 35 characters.
  rows.push_back(Merged("USERS.KRA member name of 255 characters",
                        withMember(std::string(255, 'N')), withMember(std::string(35, 'N'))));
  rows.push_back(Merged("USERS.KRA member with 255 texts", [](const Site& s) {
    auto members = Site::Members();
    members[2].extraTexts.assign(254, std::string(255, 'x'));
    s.WriteMembers(members);
  }));
  return rows;
}

// Bytes from a fixed seed, the same on every run.
Bytes Garbage(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

std::vector<BadInput> GarbageBytes() {
  std::vector<BadInput> rows;
  const Bytes settings = Garbage(kSettingsRecordSize, 1);
  const auto siteNumber =
      static_cast<std::int16_t>(LoadU16(&settings[settings_offset::SiteNumber]));
  rows.push_back(Refused(
      "MERLAN.CFG garbage", [settings](const Site& s) { s.Write(Input::kSettings, settings); },
      "ERROR: Site number " + std::to_string(siteNumber) +
          " is not between 1 and 80, run MERLANCFG",
      kLightRed));
  // A garbage directory names nothing; the screen shows the host path it maps to.
  // A relative one in CONFIG.RA is taken inside RA.
  const auto garbagePath = [](const Bytes& bytes, std::size_t offset, std::size_t capacity,
                              const char* name, const std::string& relativeTo) {
    const auto text = bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1;
    std::string directory(text, text + std::min<std::size_t>(bytes[offset], capacity));
    if (!relativeTo.empty() && IsRelativeDosPath(directory)) {
      directory = relativeTo + "\\" + directory;
    }
    const DriveMap noDrives = [](char) { return std::nullopt; };
    // Shown as the whole path it became.
    const std::filesystem::path host = HostPath(directory + "\\" + name, noDrives);
    return HostTextToCp437(std::filesystem::absolute(host).lexically_normal().string());
  };
  rows.push_back(NotOpened(
      "MERLAN.CFG garbage with a known site",
      [settings](const Site& s) {
        Bytes bytes = settings;
        StoreU16(&bytes[settings_offset::SiteNumber], 7);
        s.Write(Input::kSettings, bytes);
      },
      [settings, garbagePath](const Site&) {
        return std::vector<std::pair<std::string, std::string>>{
            {garbagePath(settings, settings_offset::KoraDatabasePath, 39, "USERS.KRA", ""),
             "No such file or directory"}};
      }));
  rows.push_back(NotOpened(
      "CONFIG.RA garbage", [](const Site& s) { s.Write(Input::kConfigRa, Garbage(6331, 2)); },
      [garbagePath](const Site& s) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* name :
             {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName})
          files.push_back({garbagePath(Garbage(6331, 2), 995, 60, name, s.remoteAccessDirectory()),
                           "No such file or directory"});
        return files;
      }));
  // How garbage frames is its own affair; the refusal names the file all the same.
  for (const std::size_t size : {std::size_t{1}, std::size_t{40}, std::size_t{5000}}) {
    rows.push_back(
        BadDatabaseAnyhow("USERS.KRA " + std::to_string(size) + " garbage bytes",
                          [size](const Site& s) { s.Write(Input::kMembers, Garbage(size, 3)); }));
  }
  rows.push_back(BadDatabaseAnyhow("USERS.KRA garbage after the header", [](const Site& s) {
    Bytes bytes = s.Read(Input::kMembers);
    bytes.resize(Framing(bytes)[2].end);
    const Bytes rest = Garbage(300, 4);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    s.Write(Input::kMembers, bytes);
  }));
  // Garbage names with an index that holds their checksums are users all the same.
  rows.push_back(MergedSomehow("USERS.BBS garbage with its index", [](const Site& s) {
    s.Write(Input::kUsers, Garbage(3 * kUserRecordSize, 5));
    s.Write(Input::kIndex, SiteFixture::IndexOf(Garbage(3 * kUserRecordSize, 5)));
  }));
  const Bytes garbageUsers = Garbage(3 * kUserRecordSize, 5);
  rows.push_back(Refused(
      "USERS.BBS garbage", [garbageUsers](const Site& s) { s.Write(Input::kUsers, garbageUsers); },
      IndexMismatch(1, std::string(garbageUsers.begin() + 1,
                                   garbageUsers.begin() + 1 + std::min<int>(garbageUsers[0], 35))),
      kLightRed));
  rows.push_back(Refused(
      "USERSIDX.BBS garbage",
      [](const Site& s) { s.Write(Input::kIndex, Garbage(3 * kIndexRecordSize, 6)); },
      IndexMismatch(1, "Ann Lee"), kLightRed));
  // 1000 bytes are five records of USERSXI.BBS, more than there are users, and two and a
  // half of LASTREAD.BBS.
  rows.push_back(OutOfStep(
      "USERSXI.BBS garbage", [](const Site& s) { s.Write(Input::kUserXi, Garbage(1000, 7)); },
      LongerThanUsers("USERSXI.BBS", 5), "3 users", Input::kUserXi, "5 users",
      Trim("cuts USERSXI.BBS to 3 records")));
  rows.push_back(Merged("LASTREAD.BBS garbage",
                        [](const Site& s) { s.Write(Input::kLastRead, Garbage(1000, 7)); }));
  return rows;
}

std::vector<BadInput> DirectoriesForFiles() {
  std::vector<BadInput> rows;
  for (const Input input : kAllInputs) {
    rows.push_back(Unopenable(input, "is a directory", "Is a directory",
                              [input](const Site& s) { s.ReplaceWithDirectory(input); }));
  }
  // A directory opens for reading; appending to it is what fails.
  rows.push_back(Described(
      MergedUnlogged(
          "MERLAN.LOG is a directory", [](const Site& s) { s.ReplaceWithDirectory(Input::kLog); },
          "ERROR: cannot append to MERLAN.LOG: Is a directory"),
      [](const Site& s) {
        return std::vector<std::string>{"  MERLAN.LOG: " + s.logPath() + ": Is a directory"};
      }));
  return rows;
}

std::vector<BadInput> UnpermittedFiles() {
  namespace fs = std::filesystem;
  std::vector<BadInput> rows;
  for (const Input input : kAllInputs) {
    for (const auto& [what, permissions] :
         {std::pair{"without write permission", fs::perms::owner_read},
          std::pair{"without read permission", fs::perms::owner_write}}) {
      const fs::perms kept = permissions;
      const auto spoil = [input, kept](const Site& s) { fs::permissions(s.Path(input), kept); };
      // What the converter only reads may be read-only.
      const bool onlyRead =
          input == Input::kSettings || input == Input::kConfigRa || input == Input::kMembers;
      if (onlyRead && kept == fs::perms::owner_read) {
        rows.push_back(Merged(NameOf(input) + " " + what, spoil));
      } else {
        rows.push_back(Unopenable(input, what, "Permission denied", spoil));
      }
    }
  }
  rows.push_back(Described(MergedUnlogged(
                               "MERLAN.LOG without write permission",
                               [](const Site& s) {
                                 s.Write(Input::kLog, {});
                                 fs::permissions(s.logPath(), fs::perms::owner_read);
                               },
                               "ERROR: cannot append to MERLAN.LOG: Permission denied"),
                           [](const Site& s) {
                             return std::vector<std::string>{"  MERLAN.LOG: " + s.logPath() +
                                                             ": Permission denied"};
                           }));
  // A log that cannot be read is appended to all the same, its old entries kept.
  rows.push_back(Merged("MERLAN.LOG without read permission", [](const Site& s) {
    const std::string entry = "an entry of an earlier run\r\n\r\n";
    s.Write(Input::kLog, Bytes(entry.begin(), entry.end()));
    fs::permissions(s.logPath(), fs::perms::owner_write);
  }));
  for (BadInput& row : rows)
    row.needsUnprivileged = true;
  return rows;
}

std::vector<BadInput> SymlinkLoops() {
  std::vector<BadInput> rows;
  for (const Input input : {Input::kSettings, Input::kConfigRa, Input::kMembers, Input::kUsers,
                            Input::kIndex, Input::kUserXi, Input::kLastRead}) {
    rows.push_back(Unopenable(input, "is a symlink loop", "Too many levels of symbolic links",
                              [input](const Site& s) { s.ReplaceWithSymlinkLoop(input); }));
  }
  // The log is never opened through a link, a loop or any other.
  rows.push_back(
      Described(MergedUnlogged(
                    "MERLAN.LOG is a symlink loop",
                    [](const Site& s) { s.ReplaceWithSymlinkLoop(Input::kLog); }, kLogIsALink),
                [](const Site& s) {
                  return std::vector<std::string>{"  MERLAN.LOG: " + s.logPath() +
                                                  ": Too many levels of symbolic links"};
                }));
  return rows;
}

std::vector<BadInput> UserFileLengths() {
  std::vector<BadInput> rows;
  const auto grow = [](Input input, std::size_t bytes) {
    return [input, bytes](const Site& s) {
      Bytes file = s.Read(input);
      file.resize(file.size() + bytes, 0x3C);
      s.Write(input, file);
    };
  };
  for (const std::size_t extra : {std::size_t{1}, std::size_t{500}, kUserRecordSize - 1}) {
    rows.push_back(OutOfStep("USERS.BBS " + std::to_string(extra) + " bytes past its last user",
                             grow(Input::kUsers, extra), kPartRecord,
                             PartRecord(3 * kUserRecordSize + extra), Input::kUsers, "",
                             Trim("cuts the part record at the end of USERS.BBS")));
  }
  // The files that fall behind are brought up by the next run: the index alone is rebuilt.
  rows.push_back(OutOfStep("USERS.BBS one user longer than USERSIDX.BBS",
                           grow(Input::kUsers, kUserRecordSize), kLengthsDiffer, "4 users",
                           Input::kIndex, "3 users", kRebuild));
  rows.push_back(OutOfStep("USERSIDX.BBS one user longer than USERS.BBS",
                           grow(Input::kIndex, kIndexRecordSize), kLengthsDiffer, "3 users",
                           Input::kIndex, "4 users", kRebuild));
  // The other two files are never read: one that has fallen behind is brought up to
  // USERS.BBS before the first new user, one that is ahead would put new users' records
  // at other users' positions.
  rows.push_back(Merged("USERSXI.BBS one user behind",
                        [](const Site& s) { s.Cut(Input::kUserXi, 2 * kUserXiRecordSize); }));
  rows.push_back(OutOfStep("LASTREAD.BBS two users ahead",
                           grow(Input::kLastRead, 2 * kLastReadRecordSize),
                           LongerThanUsers("LASTREAD.BBS", 5), "3 users", Input::kLastRead,
                           "5 users", Trim("cuts LASTREAD.BBS to 3 records")));
  rows.push_back(OutOfStep("USERSXI.BBS one user ahead", grow(Input::kUserXi, kUserXiRecordSize),
                           LongerThanUsers("USERSXI.BBS", 4), "3 users", Input::kUserXi, "4 users",
                           Trim("cuts USERSXI.BBS to 3 records")));
  // Part of a record more is not a user more.
  rows.push_back(Merged("LASTREAD.BBS with part of a fourth record",
                        grow(Input::kLastRead, kLastReadRecordSize / 2)));
  rows.push_back(Merged("USERSXI.BBS and LASTREAD.BBS both empty", [](const Site& s) {
    s.Write(Input::kUserXi, {});
    s.Write(Input::kLastRead, {});
  }));
  return rows;
}

// Index entries that are not the checksums of their users' names.
std::vector<BadInput> StaleIndexEntries() {
  const auto withEntry = [](std::size_t user, std::uint32_t crc) {
    return [user, crc](const Site& s) {
      Bytes bytes = s.Read(Input::kIndex);
      StoreU32(&bytes[user * kIndexRecordSize], crc);
      s.Write(Input::kIndex, bytes);
    };
  };
  return {
      Refused("one flipped bit", withEntry(1, NameCrc("Bob Stone") ^ 0x80u),
              IndexMismatch(2, "Bob Stone"), kLightRed),
      Refused("an entry that names another user", withEntry(2, NameCrc("Ann Lee")),
              IndexMismatch(3, "Carl Moss"), kLightRed),
      Refused(
          "a renamed user",
          [](const Site& s) {
            Bytes bytes = s.Read(Input::kUsers);
            bytes[1] = 'E';  // "Enn Lee"
            s.Write(Input::kUsers, bytes);
          },
          IndexMismatch(1, "Enn Lee"), kLightRed),
      // The handle checksum is the board's affair.
      Merged(
          "a stale handle checksum",
          [](const Site& s) {
            Bytes bytes = s.Read(Input::kIndex);
            StoreU32(&bytes[4], 0x12345678u);
            s.Write(Input::kIndex, bytes);
          },
          [](const Site& s) {
            Bytes bytes = s.Read(Input::kIndex);
            StoreU32(&bytes[4], 0x12345678u);
            s.Write(Input::kIndex, bytes);
          }),
  };
}

INSTANTIATE_TEST_SUITE_P(Empty, BadInputTest, ::testing::ValuesIn(EmptyFiles()), TestName);
INSTANTIATE_TEST_SUITE_P(Cut, BadInputTest, ::testing::ValuesIn(CutFiles()), TestName);
INSTANTIATE_TEST_SUITE_P(Oversized, BadInputTest, ::testing::ValuesIn(OversizedCountsAndLengths()),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Garbage, BadInputTest, ::testing::ValuesIn(GarbageBytes()), TestName);
INSTANTIATE_TEST_SUITE_P(Directory, BadInputTest, ::testing::ValuesIn(DirectoriesForFiles()),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Permission, BadInputTest, ::testing::ValuesIn(UnpermittedFiles()),
                         TestName);
INSTANTIATE_TEST_SUITE_P(SymlinkLoop, BadInputTest, ::testing::ValuesIn(SymlinkLoops()), TestName);
INSTANTIATE_TEST_SUITE_P(Lengths, BadInputTest, ::testing::ValuesIn(UserFileLengths()), TestName);
INSTANTIATE_TEST_SUITE_P(StaleIndex, BadInputTest, ::testing::ValuesIn(StaleIndexEntries()),
                         TestName);

}  // namespace
}  // namespace merlan
