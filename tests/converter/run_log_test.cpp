/*
 * Checks the entry a run leaves in MERLAN.LOG, first as lines of text from RunLogEntry and then as
 * bytes on disk from WriteRunLog. The fixture points the log path at a fresh temporary directory
 * and clears the emulated console, because a failed write is told on the screen and returned, not
 * thrown. A fixed clock and an empty environment make each entry depend only on the date and
 * counters given.
 */
#include "converter/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::AttrAt;
using testing::ReadBytes;
using testing::RowText;
using testing::TempDir;
using testing::WriteBytes;

// Answers that no variable is set, so the machine's own environment cannot sway how a path is
// found.
const EnvironmentLookup kNoEnvironment = [](const std::string&) {
  return std::optional<std::string>();
};

// Friday 4 September 2026, 9:05.
constexpr DateTime kFridayMorning{2026, 9, 4, 5, 9, 5, 41};
// Sunday 2 February 2025, midnight.
constexpr DateTime kSundayMidnight{2025, 2, 2, 0, 0, 0, 0};

// The bytes C0 C4 C4 are a corner and two lines in code page 437; the log is written in that code
// page, not in UTF-8.
std::string Heading(const std::string& rest) {
  return "\xC0\xC4\xC4> MERLAN started at " + rest;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The four counters follow in the order new, updated, moved, deleted. The last of them has the
// corner C0 in place of the branch C3, and the empty sixth line parts one entry from the next.
TEST(RunLogEntry, SixLinesHangingFromTheHeading) {
  const std::vector<std::string> expected = {
      "\xC0\xC4\xC4> MERLAN started at Fridey, Septembe 4th 2026, 09:05",
      "      \xC3\xC4\xC4> 12 New users were added to database.",
      "      \xC3\xC4\xC4> 345 Users were updated.",
      "      \xC3\xC4\xC4> 0 Users were moved to Basic Security.",
      "      \xC0\xC4\xC4> 6 Users were deleted.",
      "",
  };
  EXPECT_EQ(RunLogEntry(kFridayMorning, RunCounters{12, 345, 0, 6}), expected);
}

TEST(RunLogEntry, HeadingDateAndTime) {
  // The day of the month has no leading zero, while the hour and minute are always two digits:
  // 9:05 gives 09:05 and midnight 00:00.
  const struct {
    DateTime now;
    std::string rest;
  } cases[] = {
      {kFridayMorning, "Fridey, Septembe 4th 2026, 09:05"},
      {kSundayMidnight, "Sunday, February 2th 2025, 00:00"},
      {{2027, 1, 1, 5, 23, 59, 59}, "Fridey, January 1th 2027, 23:59"},
      {{2026, 12, 3, 4, 10, 0, 0}, "Thursday, December 3th 2026, 10:00"},
      {{2026, 3, 31, 2, 0, 9, 0}, "Tuesday, March 31th 2026, 00:09"},
      {{2026, 11, 11, 3, 12, 30, 0}, "Wednesday, November 11th 2026, 12:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunLogEntry(c.now, {})[0], Heading(c.rest)) << c.rest;
  }
}

TEST(RunLogEntry, DayAndMonthNames) {
  const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Fridey", "Saturday"};
  // 7 June 2026 is a Sunday, so adding `day` to the date keeps it in step with the weekday number
  // from 0 to 6.
  for (int day = 0; day < 7; ++day) {
    const DateTime now{2026, 6, 7 + day, day, 8, 15, 0};
    EXPECT_EQ(RunLogEntry(now, {})[0], Heading(std::string(days[day]) + ", June " +
                                               std::to_string(7 + day) + "th 2026, 08:15"))
        << day;
  }
  const char* const months[] = {"January",  "February", "March",    "April",
                                "May",      "June",     "July",     "August",
                                "Septembe", "October",  "November", "December"};
  for (int month = 1; month <= 12; ++month) {
    // The weekday is passed in with the date and indexes `days` for the expected text, so it has
    // to be worked out for each month.
    const int dayOfWeek = DayOfWeek(2026, month, 15);
    const DateTime now{2026, month, 15, dayOfWeek, 8, 15, 0};
    EXPECT_EQ(RunLogEntry(now, {})[0], Heading(std::string(days[dayOfWeek]) + ", " +
                                               months[month - 1] + " 15th 2026, 08:15"))
        << month;
  }
}

// Kept in sixteen signed bits, 32768 would come out as -32768 and 65536 as 0. The last counter is
// the largest a 32-bit one can hold.
TEST(RunLogEntry, CountersBeyondSixteenBitsStayPositive) {
  const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  const std::vector<std::string> lines =
      RunLogEntry(kFridayMorning, RunCounters{32768, 65536, 100000, largest});
  EXPECT_EQ(lines[1], "      \xC3\xC4\xC4> 32768 New users were added to database.");
  EXPECT_EQ(lines[2], "      \xC3\xC4\xC4> 65536 Users were updated.");
  EXPECT_EQ(lines[3], "      \xC3\xC4\xC4> 100000 Users were moved to Basic Security.");
  EXPECT_EQ(lines[4], "      \xC0\xC4\xC4> 2147483647 Users were deleted.");
}

// The bytes of one entry in the file.
std::string EntryBytes(const DateTime& now, const RunCounters& counters) {
  // Each line ends in CR LF, so the empty sixth line becomes a bare CR LF at the end of the entry.
  std::string bytes;
  for (const std::string& line : RunLogEntry(now, counters))
    bytes += line + "\r\n";
  return bytes;
}

// Works in `directory` until the end of the scope.
class InDirectory {
 public:
  // The old directory is saved in the initializer, before the body leaves it; the other way round
  // there would be nothing to go back to.
  explicit InDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  // Runs however the scope is left, so a failing assertion cannot leave later tests in a directory
  // about to be removed.
  ~InDirectory() { fs::current_path(previous_); }
  // A copy would change the directory back a second time, at a moment of its own.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous_;
};

class WriteRunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    ClrScr();
    // The log path holds at most 39 characters.
    ASSERT_LE(dir.path().string().size(), 28u) << dir.path();
    // With at most 28 characters taken, 11 of the 39 are left for what the tests add, such as the
    // 8 of "/MISSING".
    settings.LogPath.Assign(dir.path().string());
  }
  void TearDown() override { ResetConsole(); }

  // WriteRunLog returns null when the entry was written, which is turned into true here.
  bool Write(const DateTime& now, const RunCounters& counters) {
    return WriteRunLog(settings, counters, FixedClock(now), kNoEnvironment) == nullptr;
  }

  // The order of a directory's entries is not fixed, so the tests compare this only where one name
  // or none is expected.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir;
  SettingsRecord settings;
};

TEST_F(WriteRunLogTest, FirstRunCreatesTheLogWithOneEntry) {
  Write(kFridayMorning, RunCounters{3, 2, 1, 0});
  EXPECT_EQ(Entries(), std::vector<std::string>{"MERLAN.LOG"});
  EXPECT_EQ(Text(ReadBytes(dir / "MERLAN.LOG")),
            "\xC0\xC4\xC4> MERLAN started at Fridey, Septembe 4th 2026, 09:05\r\n"
            "      \xC3\xC4\xC4> 3 New users were added to database.\r\n"
            "      \xC3\xC4\xC4> 2 Users were updated.\r\n"
            "      \xC3\xC4\xC4> 1 Users were moved to Basic Security.\r\n"
            "      \xC0\xC4\xC4> 0 Users were deleted.\r\n"
            "\r\n");
  EXPECT_EQ(RowText(1), "");  // nothing on the screen
}

TEST_F(WriteRunLogTest, NextRunAppendsItsEntry) {
  Write(kFridayMorning, RunCounters{3, 2, 1, 0});
  // The second entry is dated before the first: entries stand in the order written, not sorted by
  // date.
  Write(kSundayMidnight, RunCounters{0, 70000, 0, 9});
  EXPECT_EQ(Text(ReadBytes(dir / "MERLAN.LOG")), EntryBytes(kFridayMorning, {3, 2, 1, 0}) +
                                                     EntryBytes(kSundayMidnight, {0, 70000, 0, 9}));
}

TEST_F(WriteRunLogTest, ExistingLogIsFoundWhateverItsLetterCase) {
  const std::string earlier = "earlier entry\r\n";
  WriteBytes(dir / "merlan.log", {earlier.begin(), earlier.end()});
  Write(kFridayMorning, RunCounters{1, 1, 1, 1});
  // One name in the directory shows that the entry went into the existing file and that no
  // MERLAN.LOG was made beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"merlan.log"});
  EXPECT_EQ(Text(ReadBytes(dir / "merlan.log")),
            earlier + EntryBytes(kFridayMorning, {1, 1, 1, 1}));
}

TEST_F(WriteRunLogTest, LogPathIsADosPathMatchedWithoutRegardToCase) {
  fs::create_directory(dir.path() / "logs");
  // Both the backslash and the upper case have to be resolved to reach the directory "logs" on a
  // file system that tells case apart.
  settings.LogPath.Assign(dir.path().string() + "\\LOGS");
  Write(kFridayMorning, {});
  EXPECT_EQ(Text(ReadBytes(dir / "logs/MERLAN.LOG")), EntryBytes(kFridayMorning, {}));
}

TEST_F(WriteRunLogTest, EmptyLogPathWritesInTheCurrentDirectory) {
  fs::create_directory(dir.path() / "current");
  settings.LogPath.Assign("");
  {
    // The scope ends before the file is read back, so the check goes by the full path and not by
    // the current directory.
    const InDirectory inside(dir.path() / "current");
    Write(kFridayMorning, RunCounters{5, 0, 0, 0});
  }
  EXPECT_EQ(Text(ReadBytes(dir / "current/MERLAN.LOG")), EntryBytes(kFridayMorning, {5, 0, 0, 0}));
  EXPECT_FALSE(fs::exists(dir / "MERLAN.LOG"));
}

TEST_F(WriteRunLogTest, MissingDirectoryIsReportedOnTheScreenAndNothingIsWritten) {
  settings.LogPath.Assign(dir.path().string() + "/MISSING");
  GotoXY(1, 21);
  // Yellow is set beforehand so that the light grey expected at the end can only come from the
  // report itself.
  SetTextAttr(14);
  EXPECT_FALSE(Write(kFridayMorning, RunCounters{1, 2, 3, 4}));

  const std::string message = "ERROR: LOG path does not exist";
  EXPECT_EQ(RowText(21), message);
  for (int column = 1; column <= static_cast<int>(message.size()); ++column) {
    EXPECT_EQ(AttrAt(column, 21), 12) << column;
  }
  // Below it in light grey, folded into rows: the path tried and the reason.
  const std::string detail =
      "  MERLAN.LOG: " + dir.path().string() + "/MISSING/MERLAN.LOG: No such file or directory";
  // The detail's length depends on the temporary path, so the helper works out its rows, and the
  // rows below are counted from them.
  std::vector<std::string> rows = testing::DetailRows(detail);
  // The merge before it stands.
  rows.push_back("  The merge was done; only its entry in MERLAN.LOG is missing.");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(RowText(22 + static_cast<int>(k)), rows[k]);
    EXPECT_EQ(AttrAt(1, 22 + static_cast<int>(k)), 7);
  }
  EXPECT_EQ(WhereX(), 1);
  // The cursor is left at the start of the row after the last one written, ready for further
  // output.
  EXPECT_EQ(WhereY(), 22 + static_cast<int>(rows.size()));
  EXPECT_EQ(TextAttr(), 7);
  // The missing directory was not created either.
  EXPECT_TRUE(Entries().empty());
}

// A link in the log directory, made by someone who may write there, never takes the entry
// elsewhere: neither one to a file nor one to nowhere, where a creation would follow it.
TEST_F(WriteRunLogTest, ASymbolicLinkInPlaceOfTheLogIsRefused) {
  const std::string target = dir / "elsewhere";
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "link to a file" : "dangling link");
    // Removing a link takes away the link and not its target. On the second pass the target from
    // the first is gone too, which leaves the new link dangling.
    fs::remove(target);
    fs::remove(dir / "MERLAN.LOG");
    if (targetExists) WriteBytes(target, {'k', 'e', 'e', 'p'});
    fs::create_symlink(target, dir / "MERLAN.LOG");
    ClrScr();
    GotoXY(1, 21);
    EXPECT_FALSE(Write(kFridayMorning, RunCounters{1, 2, 3, 4}));
    EXPECT_EQ(RowText(21), "ERROR: MERLAN.LOG is a symbolic link, which MERLAN does not follow");
    EXPECT_EQ(AttrAt(1, 21), 12);
    // In the dangling case this shows that no file was created at the link's far end.
    EXPECT_EQ(fs::exists(target), targetExists);
    if (targetExists) {
      EXPECT_EQ(Text(ReadBytes(target)), "keep");
    }
    // The link itself stays in place: it is neither replaced by a log nor removed.
    EXPECT_TRUE(fs::is_symlink(dir / "MERLAN.LOG"));
  }
}

}  // namespace
}  // namespace merlan
