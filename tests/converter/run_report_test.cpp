/*
 * Checks the JSON lines that a run's report is made of: one per changed user in order of position,
 * then one for the end of the run. Changes are noted user by user, taken out sorted and handed
 * with a RunEnd to WriteReport, which passes its text on in pieces through a callback. The
 * counters come from the RunEnd and are not counted from the changes, so a test may give figures
 * that do not match its users.
 */
#include "converter/run_report.h"
#include "tests/support/user_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace merlan {
namespace {

using Kind = UserChangeKind;
using testing::UserRecord;

// The report as WriteReport hands it over, split into its lines; every piece ends a line.
std::vector<std::string> Report(const std::vector<UserChange>& changes, const RunEnd& end) {
  std::string text;
  WriteReport(changes, end, [&text](std::string_view piece) {
    EXPECT_EQ(piece.back(), '\n');
    text += piece;
  });
  std::vector<std::string> lines;
  // Needs the text to end in a newline, which the callback checks for each piece. An empty line
  // would be kept as an empty string and show up in the comparison. For "a\nb\n" start goes 0, 2,
  // 4 and stops at the size.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

RunEnd Completed() {
  RunEnd end;
  end.outcome = RunOutcome::kCompleted;
  end.exitCode = 0;
  end.counters = {1, 1, 1, 1};
  // The fourth value does not show in the report: 4, 5, 9 come out as 04:05:09.
  end.started = {2026, 12, 22, 2, 4, 5, 9};
  end.databaseBuildDate = "12-22-2026";
  return end;
}

// Each line as the file holds it, so that the names, their order and every value are
// pinned, and each one parses back on its own.
TEST(RunReport, OneLinePerChangedUserThenTheEnd) {
  RunChanges changes;
  // Code page 437: 0x94 is o umlaut.
  const RaUserRecord before = UserRecord(
      "Sven \x94"
      "berg",
      40, 0xAAAA, "06-30-26", false);
  const RaUserRecord moved = UserRecord(
      "Sven \x94"
      "berg",
      5, 0xAAAA, "06-30-26", false);
  const RaUserRecord deleted = UserRecord(
      "Sven \x94"
      "berg",
      5, 0xAAAA, "06-30-26", true);
  // Two notes on one user make one line: both kinds are listed, and the values run from the first
  // record before, security 40, to the last one after, 5. Users are noted as 9, 12, 3 and must
  // come out as 3, 9, 12.
  changes.Note(9, 1000 + 9, Kind::kMoved, &before, moved);
  changes.Note(9, 1000 + 9, Kind::kDeleted, &moved, deleted);
  // Without a record before, the old security and date are null and the password counts as
  // changed.
  changes.Note(12, 1000 + 12, Kind::kCreated, nullptr,
               UserRecord("Eve North", 20, 0x1234, "12-31-27", false));
  // An empty date is reported as "", distinct from the null of a created user.
  const RaUserRecord ann = UserRecord("Ann Lee", 20, 0xBBBB, "", false);
  changes.Note(3, 1000 + 3, Kind::kReset, &ann,
               UserRecord("Ann Lee", 30, 0xCCCC, "12-31-27", false));

  // Byte 0x94 of the name has to come out in UTF-8, as C3 B6. That pair stands in an ordinary
  // literal between the raw ones, where an escape would be taken as plain characters.
  const std::vector<std::string> expected = {
      R"({"position":3,"member":1003,"name":"Ann Lee","change":["reset"],"security":[20,30],)"
      R"("password_changed":true,"subscription":["","12-31-27"],"deleted":false,"clash":null})",
      R"({"position":9,"member":1009,"name":"Sven )"
      "\xC3\xB6"
      R"(berg","change":["moved","deleted"],"security":[40,5],)"
      R"("password_changed":false,"subscription":["06-30-26","06-30-26"],"deleted":true,"clash":null})",
      R"({"position":12,"member":1012,"name":"Eve North","change":["created"],"security":[null,20],)"
      R"("password_changed":true,"subscription":[null,"12-31-27"],"deleted":false,"clash":null})",
      R"({"outcome":"completed","message":null,"details":[],"dry_run":false,"exit_code":0,)"
      R"("counters":{"added":1,"updated":1,"moved":1,"deleted":1},)"
      R"("started":"2026-12-22T04:05:09","database_build_date":"12-22-2026"})",
  };
  const std::vector<std::string> lines = Report(changes.TakeByPosition(), Completed());
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) {
    // Parses each line alone, so a slip in the expected text itself would fail too.
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

TEST(RunReport, ALargeReportComesInPiecesOfWholeLines) {
  RunChanges changes;
  for (std::int32_t position = 1; position <= 3000; ++position)
    changes.Note(position, 1000 + position, Kind::kCreated, nullptr,
                 UserRecord("Member", 20, 1, "12-31-27", false));
  std::vector<std::size_t> pieces;
  std::size_t lines = 0;
  WriteReport(changes.TakeByPosition(), Completed(), [&](std::string_view piece) {
    pieces.push_back(piece.size());
    EXPECT_EQ(piece.back(), '\n');
    lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
  });
  // One line for each of the 3000 users and one for the end.
  EXPECT_EQ(lines, 3001u);
  EXPECT_GT(pieces.size(), 2u);
  // The last piece holds what is left and may be shorter. Comparing i + 1 with the size keeps the
  // bound from wrapping round if there are no pieces.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
    EXPECT_GE(pieces[i], 64u * 1024) << i;
}

TEST(RunReport, TheEndOfEveryOutcome) {
  RunChanges changes;
  changes.Note(1, 1000 + 1, Kind::kCreated, nullptr, UserRecord("Ann", 20, 1, "12-31-27", false));
  // Taken once and used for all cases: the one entry makes two lines with the end, while a refused
  // run leaves just the end.
  const std::vector<UserChange> entries = changes.TakeByPosition();
  // An empty message and an absent build date both become null, while details stay a list even
  // when empty. Outcome and exit code vary independently: a completed run may end in 1. In the
  // last case the byte 0xFF, not valid in UTF-8, becomes EF BF BD, the replacement character.
  const struct {
    const char* what;
    RunOutcome outcome;
    bool dryRun;
    int exitCode;
    std::string message;
    std::vector<std::string> details;
    std::optional<std::string> buildDate;
    std::size_t lines;
    std::string end;
  } cases[] = {
      {"a dry run",
       RunOutcome::kCompleted,
       true,
       0,
       "",
       {},
       "12-22-2026",
       2,
       R"({"outcome":"completed","message":null,"details":[],"dry_run":true,"exit_code":0,)"
       R"("counters":{"added":1,"updated":0,"moved":0,"deleted":0},)"
       R"("started":"2026-01-02T03:04:05","database_build_date":"12-22-2026"})"},
      {"merged, but the log failed",
       RunOutcome::kCompleted,
       false,
       1,
       "ERROR: LOG path does not exist",
       {"The merge was done; only its entry in MERLAN.LOG is missing."},
       "12-22-2026",
       2,
       R"({"outcome":"completed","message":"ERROR: LOG path does not exist",)"
       R"("details":["The merge was done; only its entry in MERLAN.LOG is missing."],"dry_run":false,)"
       R"("exit_code":1,"counters":{"added":1,"updated":0,"moved":0,"deleted":0},)"
       R"("started":"2026-01-02T03:04:05","database_build_date":"12-22-2026"})"},
      {"refused before the database",
       RunOutcome::kRefused,
       false,
       1,
       "ERROR: Can not find MERLAN.CFG",
       {"MERLAN.CFG: not found in /usr/local/bin/"},
       std::nullopt,
       1,
       R"({"outcome":"refused","message":"ERROR: Can not find MERLAN.CFG",)"
       R"("details":["MERLAN.CFG: not found in /usr/local/bin/"],"dry_run":false,)"
       R"("exit_code":1,"counters":{"added":0,"updated":0,"moved":0,"deleted":0},)"
       R"("started":"2026-01-02T03:04:05","database_build_date":null})"},
      {"refused for another build",
       RunOutcome::kRefused,
       true,
       1,
       "Incorrect MERLAN database file",
       {},
       "01-01-2020",
       1,
       R"({"outcome":"refused","message":"Incorrect MERLAN database file","details":[],"dry_run":true,)"
       R"("exit_code":1,"counters":{"added":0,"updated":0,"moved":0,"deleted":0},)"
       R"("started":"2026-01-02T03:04:05","database_build_date":"01-01-2020"})"},
      {"failed, in a path that is not UTF-8",
       RunOutcome::kFailed,
       false,
       28,
       "Runtime error 28: cannot write /bbs/\xFF/USERS.BBS: No space left on device",
       {},
       "12-22-2026",
       2,
       R"({"outcome":"failed","message":"Runtime error 28: cannot write /bbs/)"
       "\xEF\xBF\xBD"
       R"(/USERS.BBS: No space left on device","details":[],"dry_run":false,"exit_code":28,)"
       R"("counters":{"added":1,"updated":0,"moved":0,"deleted":0},)"
       R"("started":"2026-01-02T03:04:05","database_build_date":"12-22-2026"})"},
  };
  for (const auto& c : cases) {
    RunEnd end;
    end.outcome = c.outcome;
    end.dryRun = c.dryRun;
    end.exitCode = c.exitCode;
    end.message = c.message;
    end.details = c.details;
    // Zero counters go with a refused run; the other outcomes count the one user added.
    end.counters = c.outcome == RunOutcome::kRefused ? RunCounters{} : RunCounters{1, 0, 0, 0};
    end.started = {2026, 1, 2, 5, 3, 4, 5};
    end.databaseBuildDate = c.buildDate;
    // A refused run has changed nothing, whatever was noted.
    const std::vector<std::string> lines = Report(entries, end);
    // Ends the test on a wrong count, before back() could be called on an empty list.
    ASSERT_EQ(lines.size(), c.lines) << c.what;
    EXPECT_EQ(lines.back(), c.end) << c.what;
    EXPECT_TRUE(nlohmann::json::accept(lines.back())) << c.what;
  }
}

}  // namespace
}  // namespace merlan
