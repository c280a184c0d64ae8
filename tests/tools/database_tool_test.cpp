/*
 * Runs the merlandb program as a separate process in a directory of the test's own and checks its
 * exit code, its two output streams and the files it leaves. Some tests make a database from a CSV
 * list and read it back through Decode, which goes through the converter's own reading functions;
 * others give hand-built databases to --show and compare the printed list. The two directions meet
 * in the round trip, where a shown list is fed back and has to give the same bytes. Exit code 0
 * stands for success, warnings included, 1 for input or files that fail, and 2 for wrong
 * arguments.
 */
#include "tools/database_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/scrambler.h"
#include "converter/member_database.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_tool.h"

namespace merlan {
namespace {

using testing::Lines;
using testing::NamesIn;
using testing::ReadBytes;
using testing::RunCaptured;
using testing::RunTool;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteBytes;

const std::string kHeader = "name,number,security,expiry,action\n";

// The text goes out byte for byte, so that a test decides itself about CRLF, a byte order mark or
// a missing last line break.
void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, {text.begin(), text.end()});
}

// The defaulted comparison takes in every field, which lets a test compare whole member lists at
// once.
struct DecodedMember {
  std::string name;  // code page 437
  std::int32_t number;
  std::uint16_t security;
  std::string expiry;  // MM-DD-YYYY
  std::uint8_t action;
  bool operator==(const DecodedMember&) const = default;
};

// The defaults describe a file that could not be opened or whose header was refused, so Decode can
// return early at either point without setting anything more.
struct DecodedDatabase {
  bool accepted = false;
  std::int32_t memberCount = 0;
  std::vector<DecodedMember> members;
  bool endsAfterATrailer = false;
};

// Reads a database back the way the converter does.
DecodedDatabase Decode(const std::string& path) {
  // Filled step by step: a return on the way leaves what was read so far, with endsAfterATrailer
  // still false.
  DecodedDatabase decoded;
  RecordFile file;
  if (file.OpenExisting(path, 1) != 0) return decoded;
  KoraStream stream(file);
  // The expected kind tag is handed over scrambled, here under key 5. The key need not be the one
  // in the file: COPY.KRA below has its tag under key 0 and is expected to be accepted as well.
  const KoraHeader header = ValidateKoraHeader(stream, ScrambleTextWithKey("S/W", 5));
  decoded.accepted = header.accepted;
  decoded.memberCount = header.memberCount;
  if (!header.accepted) return decoded;
  MemberTrailer trailer;
  // The end is tested before each record, so a database without members skips the loop and still
  // counts as ending properly. A record cut short makes the read fail instead, which returns the
  // members before it.
  while (!stream.Eof()) {
    // The one trailer is overwritten by each read, so its values have to be copied into the member
    // before the next turn.
    const auto record = ReadKoraRecord(stream, trailer.bytes);
    if (!record) return decoded;
    decoded.members.push_back({UnscrambleText(KoraRecordText(*record, 1)), trailer.MemberNumber(),
                               trailer.SecurityLevel(), DateNumberToText(trailer.ExpiryDate()),
                               trailer.ActionCode()});
  }
  // Reached only when the file ends exactly where a record does. Leftover bytes after the last
  // member would either fail to read or show up as a further member.
  decoded.endsAfterATrailer = true;
  return decoded;
}

// GoogleTest builds a new fixture for each test, so no test sees the files of another. Programs
// run inside the directory, which is why arguments and expected messages can use bare file names.
class DatabaseTool : public ::testing::Test {
 protected:
  // The arguments reach the program without a shell, so names need no quoting here; Shell is for
  // pipes and redirection.
  testing::ProgramResult Run(const std::vector<std::string>& arguments) {
    return RunTool(MERLANDB_BINARY, arguments, dir.path().string());
  }
  // A shell command line in the directory, "merlandb" standing for the binary.
  testing::ProgramResult Shell(const std::string& line) {
    // A copy, as the replacing below changes its length. Every "merlandb" in the line is replaced,
    // so a file name in it must not contain that word.
    std::string command = line;
    for (std::size_t at = command.find("merlandb"); at != std::string::npos;
         at = command.find("merlandb", at + 1)) {
      command.replace(at, 8, ShellQuote(MERLANDB_BINARY));
      // Moves to the last character of the inserted path, so that the next search starts just
      // behind it. With a quoted path of 30 characters put in at 0, this gives 29 and the search
      // goes on at 30. Without the step, a path that itself contains "merlandb" would be found and
      // replaced again without end.
      at += ShellQuote(MERLANDB_BINARY).size() - 1;
    }
    // The captured output goes to a directory of its own; in the test's directory it would turn up
    // in the NamesIn checks.
    const TempDir captured;
    // In a group, so that the pipe and not the capture's empty input feeds the last command.
    return RunCaptured("cd " + ShellQuote(dir.path().string()) + " && { " + command + "; }",
                       captured.path().string());
  }

  // Both the working directory of the programs and the place where a test looks for what they
  // left.
  TempDir dir;
};

TEST_F(DatabaseTool, MakesADatabaseThatTheConverterAccepts) {
  // One list for many forms at once: a byte order mark, CRLF line ends, a comma and doubled quotes
  // inside quoted names, percent signs, and a last row without a line break. The values include a
  // negative number and both ends of the ranges of security (0 and 65535) and action (0 and 255).
  WriteText(dir / "members.csv",
            "\xEF\xBB\xBFname,number,security,expiry,action\r\n"
            "\"Smith, John\",1001,100,12-31-2026,1\r\n"
            "J\xC3\xBCrgen \xC3\x96lmann,2000007,20,02-29-2028,3\r\n"
            "\"Ann \"\"Ace\"\" Lee\",-5,65535,01-15-2024,255\r\n"
            "\"Bo%7%\",2000042,0,07-04-2000,0");
  const auto result = Run({"members.csv", "USERS.KRA"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, "merlandb: USERS.KRA: 4 members\n");

  // The summary line alone would not prove the content, so the file is decoded and compared member
  // by member.
  const DecodedDatabase database = Decode(dir / "USERS.KRA");
  ASSERT_TRUE(database.accepted);
  EXPECT_EQ(database.memberCount, 4);
  EXPECT_TRUE(database.endsAfterATrailer);
  // Names are stored in code page 437: the two UTF-8 bytes C3 BC of the list become the one byte
  // 81, and C3 96 becomes 99. The quotes that enclosed a field are gone and the doubled ones are
  // single.
  const std::vector<DecodedMember> expected = {
      {"Smith, John", 1001, 100, "12-31-2026", 1},
      {"J\x81rgen \x99lmann", 2000007, 20, "02-29-2028", 3},
      {"Ann \"Ace\" Lee", -5, 65535, "01-15-2024", 255},
      {"Bo%7%", 2000042, 0, "07-04-2000", 0},
  };
  EXPECT_EQ(database.members, expected);
  // A temporary file left behind would appear here as a third name.
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"USERS.KRA", "members.csv"}));
}

TEST_F(DatabaseTool, CarriesThisBuildsDateAndKindTagInTheHeader) {
  // A list with just the header row is valid and gives a database of three header records and no
  // member.
  WriteText(dir / "members.csv", kHeader);
  ASSERT_EQ(Run({"members.csv", "USERS.KRA"}).exitCode, 0);
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERS.KRA", 1), 0);
  KoraStream stream(file);
  // Header records have no trailer, unlike those of members, so the reader gets an empty span to
  // fill.
  std::span<std::uint8_t> noTrailer;
  // The order is that of the file: the kind tag first, then the build date. Both are stored
  // scrambled.
  const std::string expected[] = {"S/W", BuildDateText()};
  for (const std::string& text : expected) {
    const auto record = ReadKoraRecord(stream, noTrailer);
    ASSERT_TRUE(record);
    EXPECT_EQ(UnscrambleText(KoraRecordText(*record, 1)), text);
  }
  // The third header record is the member count, which is compared without unscrambling because it
  // is stored as plain digits.
  const auto count = ReadKoraRecord(stream, noTrailer);
  ASSERT_TRUE(count);
  EXPECT_EQ(KoraRecordText(*count, 1), "0");
  // With no members, nothing may follow the count.
  EXPECT_TRUE(stream.Eof());
}

TEST_F(DatabaseTool, ReplacesAnOlderDatabase) {
  // The old file is far longer than the new one will be. If the tool wrote over its start without
  // cutting the rest, the bytes EE would remain after Ann's record.
  WriteBytes(dir / "USERS.KRA", std::vector<std::uint8_t>(5000, 0xEE));
  WriteText(dir / "members.csv", kHeader + "Ann,1,2,01-01-2030,1\n");
  ASSERT_EQ(Run({"members.csv", "USERS.KRA"}).exitCode, 0);
  const DecodedDatabase database = Decode(dir / "USERS.KRA");
  ASSERT_TRUE(database.accepted);
  ASSERT_EQ(database.members.size(), 1u);
  EXPECT_EQ(database.members[0].name, "Ann");
  // This is the check that fails when something of the old 5000 bytes is left.
  EXPECT_TRUE(database.endsAfterATrailer);
}

TEST_F(DatabaseTool, RefusesABadListAndWritesNothing) {
  const struct {
    const char* about;
    std::string csv;
    std::string message;
  } cases[] = {
      {"wrong header", "name,number,security,expiry\n",
       "1: the first row must be the header name,number,security,expiry,action or "
       "name,number,security,expiry,action,key"},
      {"quote never closed", kHeader + "Ann,1,2,01-01-2025,1\n\"Bob,1,2,01-01-2025,1\n",
       "3: a quoted field is not closed"},
      {"name too long", kHeader + std::string(300, 'n') + ",1,2,01-01-2025,1\n",
       "2: name is 300 characters in code page 437; at most 254 fit"},
      {"character outside code page 437",
       kHeader + "Ann,1,2,01-01-2025,1\n\xE2\x82\xAC,1,2,01-01-2025,1\n",
       "3: name holds \"\xE2\x82\xAC\" (U+20AC), which code page 437 lacks"},
      {"number out of range", kHeader + "Ann,4294967296,2,01-01-2025,1\n",
       "2: number 4294967296 is outside -2147483648 to 2147483647"},
      {"malformed number", kHeader + "Ann,0x10,2,01-01-2025,1\n",
       "2: number \"0x10\" is not a whole decimal number"},
      {"security out of range", kHeader + "Ann,1,65536,01-01-2025,1\n",
       "2: security 65536 is outside 0 to 65535"},
      {"action out of range", kHeader + "Ann,1,2,01-01-2025,300\n",
       "2: action 300 is outside 0 to 255"},
      {"malformed action", kHeader + "Ann,1,2,01-01-2025,\n",
       "2: action \"\" is not a whole decimal number"},
      {"30 February", kHeader + "Ann,1,2,02-30-2025,1\n",
       "2: expiry 02-30-2025 is not a calendar date: month 2 of 2025 has no day 30"},
      {"month 13", kHeader + "Ann,1,2,13-01-2025,1\n", "2: expiry 13-01-2025 has no month 13"},
      {"wrong column count", kHeader + "Ann,1,2,01-01-2025,1\r\n\r\nBob,1,2\r\n",
       "4: expected 5 fields (name,number,security,expiry,action), found 3"},
  };
  // Stands for an existing database. It need not be a valid one, since the test only compares its
  // bytes before and after.
  const std::vector<std::uint8_t> older(300, 0x5A);
  for (const auto& bad : cases) {
    WriteText(dir / "members.csv", bad.csv);
    const std::string expected = "merlandb: members.csv:" + bad.message + "\n";

    // From the second case on, the older file of the previous turn is still there. In the first
    // case there is nothing to remove, which is no error for this function.
    std::filesystem::remove(dir / "USERS.KRA");
    auto result = Run({"members.csv", "USERS.KRA"});
    EXPECT_EQ(result.exitCode, 1) << bad.about;
    EXPECT_EQ(result.errors, expected) << bad.about;
    EXPECT_EQ(result.output, "") << bad.about;
    // Neither a database nor a temporary file may remain, although some lists have a good row
    // before the bad one.
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"members.csv"}) << bad.about;

    // The same list again with a database in place: a refused list must not cost the user the old
    // one.
    WriteBytes(dir / "USERS.KRA", older);
    result = Run({"members.csv", "USERS.KRA"});
    EXPECT_EQ(result.exitCode, 1) << bad.about;
    EXPECT_EQ(result.errors, expected) << bad.about;
    EXPECT_EQ(ReadBytes(dir / "USERS.KRA"), older) << bad.about;
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"USERS.KRA", "members.csv"}))
        << bad.about;
  }
}

TEST_F(DatabaseTool, ReportsFilesItCannotReadOrWrite) {
  WriteText(dir / "members.csv", kHeader + "Ann,1,2,01-01-2030,1\n");
  // One directory serves two cases: as a member list that cannot be read, and further down as an
  // output that cannot be replaced.
  std::filesystem::create_directory(dir / "taken");
  const struct {
    const char* about;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"missing member list",
       {"absent.csv", "USERS.KRA"},
       "merlandb: absent.csv: No such file or directory\n"},
      {"member list is a directory", {"taken", "USERS.KRA"}, "merlandb: taken: Is a directory\n"},
      {"output directory missing",
       {"members.csv", "nowhere/USERS.KRA"},
       "merlandb: nowhere/USERS.KRA: cannot create a temporary file in nowhere: No such file or "
       "directory\n"},
      {"output over the member list",
       {"members.csv", "./members.csv"},
       "merlandb: ./members.csv: is the member list itself\n"},
  };
  // The list itself is good, so each failure comes from the files named. The case "./members.csv"
  // spells the list's name differently, which a plain comparison of the two arguments would miss.
  for (const auto& failing : cases) {
    const auto result = Run(failing.arguments);
    EXPECT_EQ(result.exitCode, 1) << failing.about;
    EXPECT_EQ(result.errors, failing.message) << failing.about;
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"members.csv", "taken"}))
        << failing.about;
    // NamesIn is asked about the outer directory, so a file put inside "taken" needs this check of
    // its own.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "taken")) << failing.about;
  }
  // A directory where the database should go stays as it is.
  const auto result = Run({"members.csv", "taken"});
  // Here the failure comes late, when the finished temporary file is to be renamed, so this case
  // also shows that the temporary file is cleared away.
  EXPECT_EQ(result.exitCode, 1);
  // Only the start is compared, because the system's reason for the failure follows it.
  EXPECT_TRUE(result.errors.starts_with("merlandb: taken: cannot rename")) << result.errors;
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"members.csv", "taken"}));
}

TEST_F(DatabaseTool, ShowsUsageForHelpAndOneLineForWrongArguments) {
  // Neither members.csv nor USERS.KRA exists in this test, so the refusals also show that the
  // arguments are judged before a file is opened.
  const struct {
    std::vector<std::string> arguments;
    std::string refusal;  // empty: the usage on standard output
  } cases[] = {
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"members.csv", "USERS.KRA", "--help"}, "--help takes no other argument"},
      {{}, "give INPUT.csv and OUTPUT"},
      {{"members.csv"}, "give INPUT.csv and OUTPUT"},
      {{"members.csv", "USERS.KRA", "more"}, "give INPUT.csv and OUTPUT"},
      {{"--show"}, "--show takes one DATABASE"},
      {{"-x", "members.csv", "USERS.KRA"}, "unknown option '-x'"},
      {{"--show=USERS.KRA"}, "option '--show' takes no value"},
  };
  for (const auto& usage : cases) {
    const auto result = Run(usage.arguments);
    // The cases have no description, so the printed argument list tells which one failed.
    const std::string about = ::testing::PrintToString(usage.arguments);
    if (usage.refusal.empty()) {
      EXPECT_EQ(result.exitCode, 0) << about;
      EXPECT_TRUE(result.output.starts_with("Usage: merlandb INPUT.csv OUTPUT\n")) << about;
      EXPECT_EQ(result.errors, "") << about;
      // The space after a column's name matters: in the row "name,number,security,expiry,action"
      // the first four are followed by a comma, so finding that row is not enough for them.
      for (const char* column :
           {"name ", "number ", "security ", "expiry ", "action ",
            "name,number,security,expiry,action", "MM-DD-YYYY", "code page 437"}) {
        EXPECT_NE(result.output.find(column), std::string::npos) << column;
      }
    } else {
      // Wrong arguments give 2, which a script can tell from the 1 of a bad list.
      EXPECT_EQ(result.exitCode, 2) << about;
      EXPECT_EQ(result.output, "") << about;
      EXPECT_EQ(result.errors, "merlandb: " + usage.refusal + "\nTry 'merlandb --help'.\n")
          << about;
    }
    EXPECT_TRUE(NamesIn(dir.path()).empty());
  }
}

// Rows that the database takes, but merlan reads otherwise than the list may mean: a name
// it cuts, and names it gives one user. The database is made all the same.
TEST_F(DatabaseTool, WarnsOfNamesThatMerlanCutsOrTakesForOne) {
  WriteText(dir / "members.csv", kHeader +
                                     "Ann Lee,1,20,01-01-2030,1\n"
                                     "Bartholomew Fitzgerald-Worthington III,2,20,01-01-2030,1\n"
                                     " ann  LEE ,3,20,01-01-2030,1\n"
                                     "Cy Twombly,4,20,01-01-2030,1\n");
  const auto result = Run({"members.csv", "USERS.KRA"});
  // Warnings go to standard error and change neither the exit code nor the count: both rows of the
  // shared name are among the 4 members.
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "merlandb: USERS.KRA: 4 members\n");
  // The long name has 38 characters, and the 35 that are kept end with the space before "III",
  // which the message shows inside its quotes.
  EXPECT_EQ(Lines(result.errors),
            (std::vector<std::string>{
                "merlandb: members.csv:3: warning: the name has 38 characters; merlan keeps the "
                "first 35, \"Bartholomew Fitzgerald-Worthington \"",
                "merlandb: members.csv:4: warning: the name \" ann  LEE \" is that of line 2 as "
                "merlan compares names; both rows go to one user"}));
  EXPECT_TRUE(Decode(dir / "USERS.KRA").accepted);
}

TEST_F(DatabaseTool, TakesAFileNamedLikeAnOptionAfterTheMarker) {
  WriteText(dir / "-members.csv", kHeader + "Ann,1,2,01-01-2030,1\n");
  // Without the marker, a first argument that begins with a dash would be taken for an option, as
  // "-x" is in the usage test.
  const auto result = Run({"--", "-members.csv", "USERS.KRA"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(Decode(dir / "USERS.KRA").accepted);
}

TEST_F(DatabaseTool, ReportsEveryBadRowUpToTwentyAndHowManyMore) {
  std::string csv = kHeader + "Ann,1,2,01-01-2030,1\n,1,2,01-01-2030,1\nBob,1,2,01-01-2030,x\n";
  for (int row = 0; row < 23; ++row)
    csv += "Cy,1,70000,01-01-2030,1\n";
  WriteText(dir / "members.csv", csv);
  const auto result = Run({"members.csv", "USERS.KRA"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
  std::string expected =
      "merlandb: members.csv:3: name is empty\n"
      "merlandb: members.csv:4: action \"x\" is not a whole decimal number\n";
  for (int line = 5; line <= 22; ++line)
    expected += "merlandb: members.csv:" + std::to_string(line) +
                ": security 70000 is outside 0 to 65535\n";
  expected += "merlandb: members.csv: 5 more bad rows\n";
  EXPECT_EQ(result.errors, expected);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"members.csv"});

  // A dash as the input means standard input. The header's line break is a real one inside the
  // shell's quotes, while the one after Ann's row is written out by printf. A single member is
  // reported in the singular.
  const auto one = Shell("printf '" + kHeader + "Ann,1,2,01-01-2030,1\\n' | merlandb - USERS.KRA");
  EXPECT_EQ(one.exitCode, 0) << one.errors;
  EXPECT_EQ(one.output, "merlandb: USERS.KRA: 1 member\n");
  // Messages about piped input say "standard input" where a file's name would stand.
  const auto bad = Shell("printf '" + kHeader + "Ann,1,2,01-01-2030\\n' | merlandb - OTHER.KRA");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.errors,
            "merlandb: standard input:2: expected 5 fields (name,number,security,expiry,action), "
            "found 4\n");
}

// Members whose names need quoting or are not ASCII, and keys that merlandb would never
// draw itself, so that only what the shown list carries can make the copy match.
std::vector<std::uint8_t> UnusualDatabase() {
  // The last name has 254 characters, the most that fit, and the last number is the largest of 32
  // bits. The name beginning with # has to come back as a member, although the list's comment
  // lines begin with # too.
  const std::vector<KoraMember> members = {
      {"Lee, Ann", 1001, 20, DateTextToNumber("12-22-2027"), 2, {}},
      {"Ann \"Ace\" Lee", -5, 65535, DateTextToNumber("01-15-2024"), 255, {}},
      {"J\x81rgen \x99lmann \x01\x7F\xFF", 2000007, 0, DateTextToNumber("02-29-2028"), 0, {}},
      {"#7 Bo%7%", 2000042, 3, DateTextToNumber("07-04-2000"), 5, {}},
      {std::string(254, 'z'), 2147483647, 1, DateTextToNumber("12-31-9999"), 1, {}},
  };
  // The keys are set by hand: one for each of the two scrambled header texts, and one for each
  // member in the order of the list above, so a further member needs a further key.
  KoraKeys keys;
  keys.kindTag = 0;
  keys.buildDate = 255;
  keys.names = {7, 0, 255, 200, 1};
  return KoraDatabase(members, keys);
}

TEST_F(DatabaseTool, ShownDatabaseIsMadeAgainByteForByte) {
  const std::vector<std::uint8_t> original = UnusualDatabase();
  WriteBytes(dir / "USERS.KRA", original);
  // The list goes straight from one run into the other, comment lines and key column included.
  const auto result = Shell("merlandb --show USERS.KRA | merlandb - COPY.KRA");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  // The longest name a database holds is taken, with a word that merlan cuts it.
  EXPECT_EQ(result.errors,
            "merlandb: standard input:11: warning: the name has 254 characters; "
            "merlan keeps the first 35, \"" +
                std::string(35, 'z') + "\"\n");
  EXPECT_EQ(result.output, "merlandb: COPY.KRA: 5 members\n");
  // Comparing bytes rather than members also covers the keys, which Decode does not return.
  EXPECT_EQ(ReadBytes(dir / "COPY.KRA"), original);
  EXPECT_TRUE(Decode(dir / "COPY.KRA").accepted);

  // A database merlandb made itself, through a file rather than a pipe.
  WriteText(dir / "members.csv", kHeader + "Ann,1,2,01-01-2030,1\nBob,2,3,01-01-2031,3\n");
  ASSERT_EQ(Run({"members.csv", "MADE.KRA"}).exitCode, 0);
  // The second command runs only if the first one succeeds, so a failing --show is not hidden by a
  // good second run.
  const auto shown = Shell("merlandb --show MADE.KRA >shown.csv && merlandb shown.csv AGAIN.KRA");
  EXPECT_EQ(shown.exitCode, 0) << shown.errors;
  // The keys here were drawn by merlandb itself when it made MADE.KRA, and the copy can match only
  // by taking them from the list.
  EXPECT_EQ(ReadBytes(dir / "AGAIN.KRA"), ReadBytes(dir / "MADE.KRA"));
}

TEST_F(DatabaseTool, ShowsTheHeaderAsCommentsAndEveryMemberWithItsKey) {
  std::vector<std::uint8_t> bytes = UnusualDatabase();
  // A further text after the name of the first member.
  std::vector<std::uint8_t> withText;
  // The count is written as 9 although one member follows, so that the stored and the counted
  // number differ in the list.
  AppendKoraHeader(withText, "S/W", "12-22-2026", "9", {4, 6, {}});
  AppendKoraMember(withText, {"Ann", 1, 2, DateTextToNumber("01-01-2030"), 1, {"note"}}, 3);
  WriteBytes(dir / "USERS.KRA", bytes);
  WriteBytes(dir / "TEXTS.KRA", withText);

  const auto result = Run({"--show", "USERS.KRA"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  // The expected date has to be the one that this build carries. Fields are quoted only where a
  // comma or a quote requires it. The bytes 01, 7F and FF of the third name appear as the
  // characters that code page 437 has for them, so that nothing is lost when the list is read
  // back.
  EXPECT_EQ(
      result.output,
      "# USERS.KRA: member database for this build (12-22-2026)\n"
      "# kind tag: S/W\n"
      "# build date: 12-22-2026\n"
      "# members: 5 stored, 5 counted\n"
      "# header keys: 0 255\n"
      "name,number,security,expiry,action,key\n"
      "\"Lee, Ann\",1001,20,12-22-2027,2,7\n"
      "\"Ann \"\"Ace\"\" Lee\",-5,65535,01-15-2024,255,0\n"
      "J\xC3\xBCrgen \xC3\x96lmann \xE2\x98\xBA\xE2\x8C\x82\xC2\xA0,2000007,0,02-29-2028,0,255\n"
      "#7 Bo%7%,2000042,3,07-04-2000,5,200\n" +
          std::string(254, 'z') + ",2147483647,1,12-31-9999,1,1\n");

  const auto texts = Run({"--show", "TEXTS.KRA"});
  EXPECT_EQ(texts.exitCode, 0) << texts.errors;
  EXPECT_EQ(texts.output,
            "# TEXTS.KRA: member database for this build (12-22-2026)\n"
            "# kind tag: S/W\n"
            "# build date: 12-22-2026\n"
            "# members: 9 stored, 1 counted\n"
            "# header keys: 4 6\n"
            "# 1 member carries further texts, which this list leaves out\n"
            "name,number,security,expiry,action,key\n"
            "Ann,1,2,01-01-2030,1,3\n");
  // Showing a database leaves no file behind.
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"TEXTS.KRA", "USERS.KRA"}));
}

TEST_F(DatabaseTool, ShowSaysOnTheFirstLineWhenMerlanWouldRefuseTheHeader) {
  // The header's date is judged as text: 22-12-2026 has day and month exchanged and is refused as
  // another build's. The last case has both texts empty and shows how the two reasons are joined
  // in one line.
  const struct {
    const char* kindTag;
    const char* buildDate;
    std::string firstLine;
  } cases[] = {
      {"S/W", "01-01-2020",
       "# OLD.KRA: member database for another build (01-01-2020), not for this build "
       "(12-22-2026); merlan refuses it"},
      {"S/W", "22-12-2026",
       "# OLD.KRA: member database for another build (22-12-2026), not for this build "
       "(12-22-2026); merlan refuses it"},
      {"XYZ", "12-22-2026",
       "# OLD.KRA: member database of another kind (tag XYZ, not S/W); merlan refuses it"},
      {"", "",
       "# OLD.KRA: member database for another build (), not for this build (12-22-2026) and of "
       "another kind (tag , not S/W); merlan refuses it"},
  };
  for (const auto& header : cases) {
    std::vector<std::uint8_t> bytes;
    // The header is the whole file, so the count of 0 is true and no missing member can disturb
    // the result.
    AppendKoraHeader(bytes, header.kindTag, header.buildDate, "0");
    WriteBytes(dir / "OLD.KRA", bytes);
    const auto result = Run({"--show", "OLD.KRA"});
    // A header that merlan would refuse is a finding to show, not a failure of --show.
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), header.firstLine);
    // The line breaks on both sides make the whole line match; with an empty tag the line still
    // has to be there, ending after the space.
    EXPECT_NE(result.output.find(std::string("\n# kind tag: ") + header.kindTag + "\n"),
              std::string::npos);
    EXPECT_NE(result.output.find(std::string("\n# build date: ") + header.buildDate + "\n"),
              std::string::npos);
  }
}

TEST_F(DatabaseTool, ShowReportsWhatIsNoWholeDatabase) {
  const std::vector<std::uint8_t> whole = UnusualDatabase();
  std::vector<std::uint8_t> header;
  // Made for its length alone, which tells where the members begin in the whole database.
  AppendKoraHeader(header, "S/W", "12-22-2026", "5");
  const struct {
    const char* about;
    std::vector<std::uint8_t> bytes;
    std::string errors;
    // For the third case the cut lies 70 bytes behind the header, inside the third record, so the
    // two members before it are still listed.
    std::size_t rows;  // member rows still shown
  } cases[] = {
      {"empty file",
       {},
       "merlandb: USERS.KRA: not a member database: it ends inside header record 1 of 3\n",
       0},
      {"cut in the build date",
       {whole.begin(), whole.begin() + 8},
       "merlandb: USERS.KRA: not a member database: it ends inside header record 2 of 3\n",
       0},
      {"cut in the third member",
       {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header.size()) + 70},
       "merlandb: USERS.KRA: ends inside the record of member 3\n",
       2},
  };
  // What can be read is printed and the exit code is still 1, so a caller must not take the
  // printed rows for the whole database.
  for (const auto& bad : cases) {
    WriteBytes(dir / "USERS.KRA", bad.bytes);
    const auto result = Run({"--show", "USERS.KRA"});
    EXPECT_EQ(result.exitCode, 1) << bad.about;
    EXPECT_EQ(result.errors, bad.errors) << bad.about;
    // Inside the loop this name hides the header bytes above; here it is the position of the
    // column row in the output.
    const auto header = result.output.find("name,number,security,expiry,action,key\n");
    // A file that breaks off within its three header records gives no output at all, not even the
    // column row.
    if (bad.rows == 0) {
      EXPECT_EQ(result.output, "") << bad.about;
    } else {
      ASSERT_NE(header, std::string::npos) << bad.about;
      const std::string rows = result.output.substr(header);
      // The comment lines were cut off with substr, so the line breaks left are those of the
      // members and one for the column row: 3 for 2 members.
      EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')), bad.rows + 1)
          << bad.about;
    }
    EXPECT_EQ(ReadBytes(dir / "USERS.KRA"), bad.bytes) << bad.about;
  }
  const auto missing = Run({"--show", "ABSENT.KRA"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.errors, "merlandb: ABSENT.KRA: No such file or directory\n");
  // Neither file exists, yet the complaint is about the number of arguments, which is checked
  // first.
  const auto usage = Run({"--show", "A.KRA", "B.KRA"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.errors, "merlandb: --show takes one DATABASE\nTry 'merlandb --help'.\n");
}

}  // namespace
}  // namespace merlan
