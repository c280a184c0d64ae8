/*
 * Checks what merlanls prints, and with which exit code it ends, for user bases from sound ones
 * down to a single byte too many. MakeBase builds the bytes of the four files in memory, a test
 * may damage them there, and WriteBase puts them in a temporary directory. The listing then runs
 * in one of three ways: List calls ListUserBase directly, RunTool starts the built program, and a
 * lambda calls ListingToolMain with an environment made up for the test. Rows, summary and notes
 * are expected on standard output, faults and advice on standard error, so the two are captured
 * apart. The tests share only constants and make their own directories, so their order does not
 * matter.
 */
#include "tools/user_base_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_tool.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;
using testing::WriteBytes;

struct SampleUser {
  std::string name;  // code page 437
  std::uint16_t security;
  // The expected listings take only the lowest bit as the deleted mark: 0x03 shows yes, 0x02 shows
  // no.
  std::uint8_t attribute;
  std::string subscription;
};

// Tests count on this order and these names. Positions in messages start at 1, so the accented
// name is position 2, and it is the only one here whose checksum can tell the two upcase rules
// apart.
const std::vector<SampleUser> kUsers = {
    {"Ann Example", 100, 0x00, "12-31-26"},
    {"J\x81rgen \x99lmann", 65535, 0x03, "02-29-24"},  // deleted, with another bit set
    {"Cy", 20, 0x02, ""},                              // another bit, not deleted
};

// The four files as bytes in memory, so that a test can cut, extend or overwrite them before
// WriteBase stores them. In a sound base, record i of each file belongs to the same user.
struct UserBaseFiles {
  std::vector<std::uint8_t> users, index, userXi, lastRead;
};

// Appends one record per user to each of the four files, which keeps them in step. Three users
// give 3 * 1016 = 3048 bytes of users, 3 * 8 = 24 of index, 3 * 200 = 600 of extended data and 3 *
// 400 = 1200 of last-read data. An empty sample gives four empty files.
UserBaseFiles MakeBase(const std::vector<SampleUser>& sample) {
  UserBaseFiles files;
  for (const SampleUser& user : sample) {
    RaUserRecord record;
    record.bytes.fill(0x6B);  // bytes the listing must not read as fields
    record.SetName(user.name);
    record.SetHandle(user.name);
    record.SetSecurity(user.security);
    record.Attribute() = user.attribute;
    record.SetSubscriptionDate(user.subscription);
    files.users.insert(files.users.end(), record.bytes.begin(), record.bytes.end());
    // The handle was set to the name above, so both checksums of the entry are the same value.
    // NameCrc is called without a rule here, which the listing reports as the a-z rule.
    const auto entry = RaIndexRecord{NameCrc(user.name), NameCrc(user.name)}.Encode();
    files.index.insert(files.index.end(), entry.begin(), entry.end());
    // Growing the vector fills the new record with zeros; the listing is checked for the size of
    // this file and the next, not for their contents.
    files.userXi.resize(files.userXi.size() + kUserXiRecordSize);
    files.lastRead.resize(files.lastRead.size() + kLastReadRecordSize);
  }
  return files;
}

// Stores the four files under their usual names, or in lower case to check that the lookup ignores
// letter case. Empty vectors are written too, since an empty file is not the same to the listing
// as an absent one.
void WriteBase(const TempDir& dir, const UserBaseFiles& files, bool lowerCaseNames = false) {
  const auto name = [&](std::string text) {
    if (lowerCaseNames) {
      // The text was taken by value, so lowering it in place leaves the shared file name constants
      // alone.
      for (char& character : text)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return dir / text;
  };
  WriteBytes(name(kUsersFileName), files.users);
  WriteBytes(name(kIndexFileName), files.index);
  WriteBytes(name(kUserXiFileName), files.userXi);
  WriteBytes(name(kLastReadFileName), files.lastRead);
}

struct Listed {
  int exitCode;
  std::string output;
  std::string errors;
};

// Runs the listing inside the test process, with string streams in place of standard output and
// standard error. The program's argument parsing is not part of this path; the tests that use
// RunTool or ListingToolMain cover that.
Listed List(const std::string& directory, ListingOptions options = {}) {
  std::ostringstream out, errors;
  const int code = ListUserBase(UserBaseIn(directory), options, out, errors);
  return {code, out.str(), errors.str()};
}

// Splits at newlines and drops them. A newline at the very end adds no empty last line, so the
// text of a header, three users and a summary gives exactly five lines, and an empty text gives
// none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

const std::string kTryHelp = "Try 'merlanls --help'.\n";

// The advice for files out of step: what --trim does, which never removes a user.
std::string Trim(const std::string& actions) {
  // The fixed frame of the advice; the caller passes only the middle part, such as "cuts
  // LASTREAD.BBS to 3 records".
  return "the files do not hold the same number of records; merlanls --repair --trim " + actions +
         "; it removes no user";
}

// The columns are 8, 35, 8 and 7 characters wide with two spaces between them, and the last one is
// not padded. The rows expected below are spaced to match, so a change of width has to be made in
// both.
const std::string kHeaderLine =
    "Position  Name                                 Security  Deleted  Subscription";

// Compares the whole output byte for byte, so it also fixes the spacing, which the tests that look
// at single lines leave open. The security level 65535 is the largest the field can hold, and the
// user without a subscription date still gets the spaces that end the column before it.
TEST(ListingTool, ListsASoundBaseInColumns) {
  const TempDir dir;
  WriteBase(dir, MakeBase(kUsers));
  const Listed listed = List(dir.path().string());
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.errors, "");
  // Names are padded by characters, not by their UTF-8 bytes.
  EXPECT_EQ(listed.output,
            kHeaderLine +
                "\n"
                "       1  Ann Example                               100  no       12-31-26\n"
                "       2  J\xC3\xBCrgen \xC3\x96lmann                           65535  yes      "
                "02-29-24\n"
                "       3  Cy                                         20  no       \n"
                "3 users, index matches (a-z rule), files in step\n");
}

// A name of 35 characters fills its column without being cut. The second name has 4 characters
// that become 8 bytes of UTF-8, yet still needs 35 - 4 = 31 spaces. Its literals are split before
// the B because B is a hexadecimal digit and would otherwise be read as part of the escape.
TEST(ListingTool, ShowsNamesOfTheFullWidthAndControlCodesAsGlyphs) {
  const TempDir dir;
  const std::string longest(35, 'W');
  WriteBase(dir, MakeBase({{longest, 1, 0, "01-01-30"},
                           {"A\x01"
                            "B\xDB",
                            2, 1, "01-01-30"}}));
  const auto lines = Lines(List(dir.path().string()).output);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "       1  " + longest + "         1  no       01-01-30");
  EXPECT_EQ(lines[2],
            "       2  A\xE2\x98\xBA"
            "B\xE2\x96\x88" +
                std::string(31, ' ') + "         2  yes      01-01-30");
  EXPECT_EQ(lines[3], "2 users, index matches (a-z rule), files in step");
}

TEST(ListingTool, ListsAnEmptyBaseAndFindsFilesInAnyLetterCase) {
  const struct {
    const char* about;
    std::vector<SampleUser> users;
    bool lowerCaseNames;
    std::string summary;
  } cases[] = {
      {"empty base", {}, false, "0 users, index matches (a-z rule), files in step"},
      {"lower-case file names", kUsers, true, "3 users, index matches (a-z rule), files in step"},
      {"one user", {kUsers[0]}, false, "1 user, index matches (a-z rule), files in step"},
  };
  for (const auto& sound : cases) {
    const TempDir dir;
    WriteBase(dir, MakeBase(sound.users), sound.lowerCaseNames);
    const Listed listed = List(dir.path().string());
    EXPECT_EQ(listed.exitCode, 0) << sound.about;
    const auto lines = Lines(listed.output);
    // One row per user plus the header and the summary, so the empty base still prints two lines.
    ASSERT_EQ(lines.size(), sound.users.size() + 2) << sound.about;
    EXPECT_EQ(lines.front(), kHeaderLine) << sound.about;
    EXPECT_EQ(lines.back(), sound.summary) << sound.about;
  }
}

// Table of damaged bases. Each case changes the sound base of three users and states the rows,
// faults, summary, advice and notes that must follow. Faults make the exit code 1; a case with
// notes alone still exits with 0.
TEST(ListingTool, NamesEachFaultAndTheRuleOfTheIndex) {
  const std::string kShorter =
      "; a board may keep it shorter, as EleBBS does, and merlan extends it with zeroed records "
      "before it adds a user";
  // Gives the checksum as the messages show it: eight upper-case hexadecimal digits with leading
  // zeros, which fit the buffer together with the closing null.
  const auto checksumOf = [](const std::string& text) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(NameCrc(text)));
    return std::string(hex);
  };
  // Overwrites one entry in place, both checksums with the same value, so the file keeps its
  // length and only the contents are wrong. Positions start at 1 as in the messages: position 2
  // begins at byte (2 - 1) * 8 = 8. The position must exist in the index, as the copy does not
  // check it.
  const auto corruptEntry = [](UserBaseFiles& files, std::size_t position, std::uint32_t crc) {
    const auto entry = RaIndexRecord{crc, crc}.Encode();
    std::copy(entry.begin(), entry.end(), files.index.begin() + (position - 1) * kIndexRecordSize);
  };
  const struct {
    const char* about;
    // A std::function, because the lambdas differ in type and some of them capture the helpers
    // above by reference.
    std::function<void(UserBaseFiles&)> damage;
    // The rows expected, which is the number of whole records in USERS.BBS after the damage,
    // whatever the other files hold.
    std::size_t listedUsers;
    std::vector<std::string> faults;
    std::string summary;
    std::string remedy = {};
    // After the summary: what departs from the rule without being a fault.
    std::vector<std::string> notes = {};
  } cases[] = {
      {"index entry of another name",
       [&](UserBaseFiles& files) { corruptEntry(files, 2, NameCrc("Someone Else")); },
       3,
       {"fault: position 2: USERSIDX.BBS holds name checksum " + checksumOf("Someone Else") +
        ", the user's name gives " + checksumOf("J\x81rgen \x99lmann")},
       "3 users, 1 index mismatch, files in step",
       "merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS"},
      {"two index entries wrong",
       [&](UserBaseFiles& files) {
         // A checksum of zero shows that the message keeps its leading zeros and that zero is not
         // taken for a missing entry.
         corruptEntry(files, 1, 0);
         // Differs from the checksum of "CY" in one bit only, so a mismatch has to be found by
         // comparing the full value.
         corruptEntry(files, 3, NameCrc("CY") ^ 1);
       },
       3,
       {"fault: position 1: USERSIDX.BBS holds name checksum 00000000, the user's name gives " +
            checksumOf("Ann Example"),
        "fault: position 3: USERSIDX.BBS holds name checksum " +
            [&] {
              // Formatted by hand, because checksumOf takes a name and this value is the checksum
              // of none the test knows.
              char hex[16];
              std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(NameCrc("CY") ^ 1));
              return std::string(hex);
            }() +
            ", the user's name gives " + checksumOf("Cy")},
       "3 users, 2 index mismatches, files in step",
       "merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS"},
      {"an entry of the accented rule",
       [&](UserBaseFiles& files) {
         // The other two names have no accented letters and give the same checksum under either
         // rule, so this one entry decides which rule the summary names.
         corruptEntry(files, 2, NameCrc("J\x81rgen \x99lmann", UpcaseRule::kAccented));
       },
       3,
       {},
       "3 users, index matches (accented rule), files in step"},
      {"entries of both rules",
       [&](UserBaseFiles& files) {
         // Position 2 now follows the accented rule, while the two users added below follow a-z.
         // The summary counts just the entries that tell the rules apart: 2 and 1 of the 5 users,
         // leaving out "Ann Example" and "Cy", which fit both.
         corruptEntry(files, 2, NameCrc("J\x81rgen \x99lmann", UpcaseRule::kAccented));
         const UserBaseFiles more = MakeBase({{"\x86sa", 1, 0, ""}, {"Lena \x84ng", 1, 0, ""}});
         // The new users go to the end of all four files, otherwise the base would be out of step
         // and the case would report faults as well.
         files.users.insert(files.users.end(), more.users.begin(), more.users.end());
         files.index.insert(files.index.end(), more.index.begin(), more.index.end());
         files.userXi.insert(files.userXi.end(), more.userXi.begin(), more.userXi.end());
         files.lastRead.insert(files.lastRead.end(), more.lastRead.begin(), more.lastRead.end());
       },
       5,
       {},
       "5 users, index matches (a-z rule 2 entries, accented rule 1 entry), files in step"},
      {"index one record short",
       [](UserBaseFiles& files) { files.index.resize(2 * kIndexRecordSize); },
       3,
       {"fault: USERSIDX.BBS holds 2 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step",
       "merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS"},
      {"extended file one record short",
       [](UserBaseFiles& files) { files.userXi.resize(2 * kUserXiRecordSize); },
       3,
       {},
       "3 users, index matches (a-z rule), files in step",
       "",
       {"USERSXI.BBS holds 2 records, USERS.BBS 3" + kShorter}},
      {"extended file empty, as EleBBS keeps it",
       [](UserBaseFiles& files) { files.userXi.clear(); },
       3,
       {},
       "3 users, index matches (a-z rule), files in step",
       "",
       {"USERSXI.BBS holds 0 records, USERS.BBS 3" + kShorter}},
      {"extended file with part of a record more",
       [](UserBaseFiles& files) { files.userXi.resize(3 * kUserXiRecordSize + 17); },
       3,
       {},
       "3 users, index matches (a-z rule), files in step",
       "",
       {"USERSXI.BBS ends 17 bytes into the record after its last user's, which no user has; "
        "merlan writes over it when it adds a user"}},
      {"last-read file one record long",
       [](UserBaseFiles& files) { files.lastRead.resize(4 * kLastReadRecordSize); },
       3,
       {"fault: LASTREAD.BBS holds 4 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step",
       Trim("cuts LASTREAD.BBS to 3 records")},
      {"users file one record short",
       [](UserBaseFiles& files) { files.users.resize(2 * kUserRecordSize); },
       2,
       {"fault: USERSIDX.BBS holds 3 records, USERS.BBS 2",
        "fault: USERSXI.BBS holds 3 records, USERS.BBS 2",
        "fault: LASTREAD.BBS holds 3 records, USERS.BBS 2"},
       "2 users, index matches (a-z rule), files out of step",
       Trim("cuts USERSXI.BBS to 2 records and cuts LASTREAD.BBS to 2 records")},
      {"users file with half a record more",
       [](UserBaseFiles& files) { files.users.resize(3 * kUserRecordSize + 500); },
       3,
       {"fault: USERS.BBS is 3548 bytes, not a whole number of 1016-byte records"},
       "3 users, index matches (a-z rule), files out of step",
       Trim("cuts the part record at the end of USERS.BBS")},
      {"index with a stray byte",
       [](UserBaseFiles& files) { files.index.push_back(0); },
       3,
       {"fault: USERSIDX.BBS is 25 bytes, not a whole number of 8-byte records"},
       "3 users, index matches (a-z rule), files out of step",
       "merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS"},
      {"last-read file one byte short",
       [](UserBaseFiles& files) { files.lastRead.pop_back(); },
       3,
       {},
       "3 users, index matches (a-z rule), files in step",
       "",
       {"LASTREAD.BBS holds 2 records, USERS.BBS 3" + kShorter}},
      {"last-read file with a record and a byte more",
       [](UserBaseFiles& files) { files.lastRead.resize(4 * kLastReadRecordSize + 1); },
       3,
       {"fault: LASTREAD.BBS is 1601 bytes, not a whole number of 400-byte records",
        "fault: LASTREAD.BBS holds 4 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step",
       Trim("cuts LASTREAD.BBS to 3 records")},
      {"mismatch and a side file short",
       [&](UserBaseFiles& files) {
         corruptEntry(files, 1, 7);
         files.userXi.clear();
       },
       3,
       {"fault: position 1: USERSIDX.BBS holds name checksum 00000007, the user's name gives " +
        checksumOf("Ann Example")},
       "3 users, 1 index mismatch, files in step",
       "merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS",
       {"USERSXI.BBS holds 0 records, USERS.BBS 3" + kShorter}},
      {"mismatch and a side file long",
       [&](UserBaseFiles& files) {
         corruptEntry(files, 1, 7);
         files.userXi.resize(5 * kUserXiRecordSize);
       },
       3,
       {"fault: position 1: USERSIDX.BBS holds name checksum 00000007, the user's name gives " +
            checksumOf("Ann Example"),
        "fault: USERSXI.BBS holds 5 records, USERS.BBS 3"},
       "3 users, 1 index mismatch, files out of step",
       Trim("cuts USERSXI.BBS to 3 records")},
  };
  // Each case starts from a fresh sound base in its own directory, so no damage carries over to
  // the next.
  for (const auto& faulty : cases) {
    const TempDir dir;
    UserBaseFiles files = MakeBase(kUsers);
    faulty.damage(files);
    WriteBase(dir, files);
    const Listed listed = List(dir.path().string());
    EXPECT_EQ(listed.exitCode, faulty.faults.empty() ? 0 : 1) << faulty.about;
    const auto lines = Lines(listed.output);
    // Header, rows, summary and then notes. With the extended file one record short that is 1 + 3
    // + 1 + 1 = 6 lines, the summary at index 4 and the note at index 5. The size is asserted
    // first because the lines below are reached by index.
    ASSERT_EQ(lines.size(), 1 + faulty.listedUsers + 1 + faulty.notes.size()) << faulty.about;
    EXPECT_EQ(lines.front(), kHeaderLine) << faulty.about;
    EXPECT_EQ(lines[1 + faulty.listedUsers], faulty.summary) << faulty.about;
    for (std::size_t i = 0; i < faulty.notes.size(); ++i)
      EXPECT_EQ(lines[2 + faulty.listedUsers + i], "note: " + faulty.notes[i]) << faulty.about;
    // The faults go to standard error, with what mends them when merlanls can.
    std::vector<std::string> faults;
    for (const std::string& fault : faulty.faults)
      faults.push_back("merlanls: " + fault);
    // The advice comes once, after the last fault, however many faults there are. Cases without
    // faults leave it empty and expect nothing on standard error.
    if (!faulty.remedy.empty()) faults.push_back("merlanls: " + faulty.remedy);
    EXPECT_EQ(Lines(listed.errors), faults) << faulty.about;
    // With --faults they are all there is.
    const Listed faultsOnly = List(dir.path().string(), {.faultsOnly = true});
    // The exit code and the messages must not depend on --faults. The notes disappear with the
    // rows, since they belong to standard output.
    EXPECT_EQ(faultsOnly.exitCode, listed.exitCode) << faulty.about;
    EXPECT_EQ(faultsOnly.output, "") << faulty.about;
    EXPECT_EQ(faultsOnly.errors, listed.errors) << faulty.about;
  }
}

TEST(ListingTool, NeedsAllFourFiles) {
  // Takes away one file at a time, so the message must name exactly the file that is absent.
  // Nothing may be listed, even when USERS.BBS itself is there.
  for (const char* missing : {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName}) {
    const TempDir dir;
    WriteBase(dir, MakeBase(kUsers));
    std::filesystem::remove(dir / missing);
    const Listed listed = List(dir.path().string());
    EXPECT_EQ(listed.exitCode, 1) << missing;
    EXPECT_EQ(listed.output, "") << missing;
    EXPECT_EQ(listed.errors, "merlanls: the user base cannot be opened\n  " + std::string(missing) +
                                 ": " + (dir / missing) + ": No such file or directory\n");
  }
  const TempDir dir;
  // When the directory given is absent, one line names the directory instead of four lines naming
  // the files.
  const Listed listed = List(dir / "absent");
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.errors, "merlanls: the user base cannot be opened\n  " + (dir / "absent") +
                               ": No such file or directory\n");
}

// Starts the built program to check its options and exit codes: 0 for a sound base, with or
// without notes, 1 for a faulty or unreadable one, and 2 for arguments it does not accept.
TEST(ListingTool, ProgramExitCodesTellSoundFaultyAndUnusable) {
  const TempDir sound, noted, faulty, missing;
  WriteBase(sound, MakeBase(kUsers));
  UserBaseFiles files = MakeBase(kUsers);
  // One byte less leaves 599 bytes, which is 2 whole records of 200: a short side file, so a note
  // and no fault.
  files.userXi.pop_back();
  WriteBase(noted, files);
  // The same files are changed further for the faulty base. The extended file ends at 601 bytes, 1
  // past its last user's record, which gives only a note; the last-read file with 5 records for 3
  // users is the fault.
  files.userXi.resize(3 * kUserXiRecordSize + 1);
  files.lastRead.resize(5 * kLastReadRecordSize);
  WriteBase(faulty, files);
  const std::string usage = "Usage: merlanls [--faults] [DIRECTORY]";
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;  // its last line, or its first for the usage; empty for none
    std::string errors;  // how they start; empty for none
  } cases[] = {
      {{sound.path().string()}, 0, "3 users, index matches (a-z rule), files in step", ""},
      {{noted.path().string()},
       0,
       "note: USERSXI.BBS holds 2 records, USERS.BBS 3; a board may keep it shorter, as EleBBS "
       "does, and merlan extends it with zeroed records before it adds a user",
       ""},
      {{"--faults", noted.path().string()}, 0, "", ""},
      {{faulty.path().string()},
       1,
       "note: USERSXI.BBS ends 1 byte into the record after its last user's, which no user has; "
       "merlan writes over it when it adds a user",
       "merlanls: fault: LASTREAD.BBS holds 5 records"},
      {{"--faults", sound.path().string()}, 0, "", ""},
      {{faulty.path().string(), "--faults"},
       1,
       "",
       "merlanls: fault: LASTREAD.BBS holds 5 records"},
      {{missing.path().string()},
       1,
       "",
       "merlanls: the user base cannot be opened\n  USERS.BBS: " + (missing / "USERS.BBS")},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{sound.path().string(), faulty.path().string()},
       2,
       "",
       "merlanls: one DIRECTORY at most\n" + kTryHelp},
      {{"--all", sound.path().string()}, 2, "", "merlanls: unknown option '--all'\n" + kTryHelp},
      {{"--trim", sound.path().string()},
       2,
       "",
       "merlanls: --trim goes with --repair\n" + kTryHelp},
      {{"--rule=a-z", sound.path().string()},
       2,
       "",
       "merlanls: --rule goes with --repair\n" + kTryHelp},
      {{"-n", sound.path().string()}, 2, "", "merlanls: --dry-run goes with --repair\n" + kTryHelp},
      {{"--repair", "--rule=A-Z", sound.path().string()},
       2,
       "",
       "merlanls: --rule is a-z or accented, not 'A-Z'\n" + kTryHelp},
      {{"--repair", "--faults", sound.path().string()},
       2,
       "",
       "merlanls: --faults does not go with --repair\n" + kTryHelp},
  };
  for (const auto& run : cases) {
    // Every run starts in the sound directory, so the base that is listed has to come from the
    // arguments and not from the working directory.
    const auto result = RunTool(MERLANLS_BINARY, run.arguments, sound.path().string());
    const std::string about = ::testing::PrintToString(run.arguments);
    EXPECT_EQ(result.exitCode, run.exitCode) << about;
    const auto lines = Lines(result.output);
    if (run.output.empty()) {
      EXPECT_EQ(result.output, "") << about;
    } else {
      ASSERT_FALSE(lines.empty()) << about;
      // The help text is known by its first line, while a listing is judged by its last, which is
      // the summary or the final note.
      EXPECT_EQ(run.output.starts_with("Usage") ? lines.front() : lines.back(), run.output);
    }
    if (run.errors.empty()) {
      EXPECT_EQ(result.errors, "") << about;
    } else {
      // An expected text that ends in a newline is the complete output and must match in full.
      // Otherwise this compares the output with itself and the next check looks at the start
      // alone, as for the missing base, where only the first file's line is given.
      EXPECT_EQ(result.errors, run.errors.ends_with("\n") ? run.errors : result.errors) << about;
      EXPECT_TRUE(result.errors.starts_with(run.errors)) << about << ": " << result.errors;
    }
  }
}

// Without a DIRECTORY the base is where the converter finds it: CONFIG.RA in the
// directory RA names, its user file directory with the drive mapped, names in any case.
TEST(ListingTool, FindsTheBaseWhereTheConverterDoes) {
  // Inside this directory, dos-c stands for drive C and ra for the directory that holds CONFIG.RA.
  const TempDir dir;
  const std::string ra = dir / "ra";
  std::filesystem::create_directories(dir / "dos-c/bbs/users");
  std::filesystem::create_directories(ra);
  const TempDir base;
  // WriteBase needs a TempDir of its own, so the base is made there and then copied into the
  // mapped drive. Keeping both copies lets the test compare a directory given as an argument with
  // one found through CONFIG.RA.
  WriteBase(base, MakeBase(kUsers), true);
  for (const auto& entry : std::filesystem::directory_iterator(base.path()))
    std::filesystem::copy_file(entry.path(), dir / "dos-c/bbs/users" / entry.path().filename());
  const auto writeConfigRa = [&](const std::string& userFiles) {
    std::vector<std::uint8_t> record(6331, 0);
    record[995] = static_cast<std::uint8_t>(userFiles.size());
    std::copy(userFiles.begin(), userFiles.end(), record.begin() + 996);
    WriteBytes(ra + "/CONFIG.RA", record);
  };
  std::map<std::string, std::string> variables = {{"RA", ra}, {"MERLAN_DRIVE_C", dir / "dos-c"}};
  // Looks in the map above by reference, so later changes to the map reach the next run while the
  // environment of the test process stays as it is. A name not in the map counts as unset, which
  // is not the same as empty.
  const EnvironmentLookup environment = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  const auto run = [&](std::vector<std::string> arguments) {
    std::ostringstream out, errors;
    const int code = ListingToolMain(arguments, environment, out, errors);
    return Listed{code, out.str(), errors.str()};
  };

  // The path is in upper case and ends in a backslash, while the directories and files on disk are
  // in lower case, so the lookup has to cope with both.
  writeConfigRa("C:\\BBS\\USERS\\");
  const Listed found = run({});
  EXPECT_EQ(found.exitCode, 0) << found.errors;
  EXPECT_EQ(Lines(found.output).back(), "3 users, index matches (a-z rule), files in step");
  // A directory given is taken as it is, RA or not.
  EXPECT_EQ(run({base.path().string()}).output, found.output);

  // A relative user file directory is inside RA, where Remote Access runs.
  std::filesystem::create_directory_symlink(dir / "dos-c/bbs/users", ra + "/users");
  // The link leads to the same files as before, so the output must be identical to that of the
  // absolute path.
  writeConfigRa("users");
  EXPECT_EQ(run({}).output, found.output);

  // The parts of the path that exist appear in the message as they are spelled on disk, bbs, and
  // the part that does not as CONFIG.RA spells it, ELSEWHERE.
  writeConfigRa("C:\\BBS\\ELSEWHERE");
  const Listed elsewhere = run({});
  EXPECT_EQ(elsewhere.exitCode, 1);
  std::string each;
  // All four files are reported, in this order, even though the directory itself is what is
  // absent.
  for (const char* name : {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName}) {
    each += "  " + std::string(name) + ": " + (dir / "dos-c/bbs/ELSEWHERE") + "/" + name +
            ": No such file or directory\n";
  }
  EXPECT_EQ(elsewhere.errors, "merlanls: the user base cannot be opened\n" + each);
  // Without its drive map the path starts at the root, and the last line says what maps it.
  variables.erase("MERLAN_DRIVE_C");
  EXPECT_EQ(Lines(run({}).errors).back(),
            "  C: is not mapped; set MERLAN_DRIVE_C to its directory");
  // Put back so that the runs below fail because of RA alone.
  variables["MERLAN_DRIVE_C"] = dir / "dos-c";

  variables.erase("RA");
  const Listed unset = run({});
  EXPECT_EQ(unset.exitCode, 1);
  EXPECT_EQ(unset.output, "");
  EXPECT_EQ(unset.errors,
            "merlanls: no DIRECTORY given, and CONFIG.RA cannot be opened\n"
            "  RA is not set: set it to the directory that holds CONFIG.RA, as for Remote Access "
            "itself\n");
  // RA is set but leads nowhere, so the message gives its value and the path that was tried, where
  // the unset case above explains what to set.
  variables["RA"] = dir / "nowhere";
  EXPECT_EQ(run({}).errors,
            "merlanls: no DIRECTORY given, and CONFIG.RA cannot be opened\n"
            "  RA is " +
                (dir / "nowhere") + "; CONFIG.RA: " + (dir / "nowhere") +
                "/CONFIG.RA: No such file or directory\n");
}

// Compares the files on disk with the bytes still held in memory after a listing that succeeded.
// The exit code is asserted first, since a run that stopped early would leave the files unchanged
// and prove nothing.
TEST(ListingTool, ReadsTheBaseWithoutChangingIt) {
  const TempDir dir;
  const UserBaseFiles files = MakeBase(kUsers);
  WriteBase(dir, files);
  ASSERT_EQ(List(dir.path().string()).exitCode, 0);
  EXPECT_EQ(ReadBytes(dir / kUsersFileName), files.users);
  EXPECT_EQ(ReadBytes(dir / kIndexFileName), files.index);
  EXPECT_EQ(ReadBytes(dir / kUserXiFileName), files.userXi);
  EXPECT_EQ(ReadBytes(dir / kLastReadFileName), files.lastRead);
}

}  // namespace
}  // namespace merlan
