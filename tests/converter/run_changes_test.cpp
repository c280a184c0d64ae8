/*
 * Feeds hand-made user records to RunChanges through Note and compares the merged entries, the
 * one-line text of each entry and the printed listings with exact strings. Each test plays a run
 * in miniature: a Note takes the record before and the record after, and the next Note for the
 * same user starts from the record the last one ended with. The entries are then taken or visited
 * by position and given to ChangeLine, ReportUserLine or WriteChangeListing. The last test runs
 * two RunChanges side by side, one keeping its values and one rereading them from a plan and a
 * file on disk.
 */
#include "converter/run_changes.h"
#include "converter/run_report.h"
#include "platform/fatal_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merlan {
namespace {

using Kind = UserChangeKind;
using testing::UserRecord;

// One user's changes in a run, each from the record before to the one after.
struct Step {
  Kind kind;
  RaUserRecord after;
};

// One row of the table below. When `created` is set, `before` is ignored and the first step is
// noted with a null record before it. `line` is the expected ChangeLine without its line end, in
// UTF-8, though the names in the records are in code page 437.
struct ListingCase {
  const char* what;
  std::int32_t position;
  bool created;
  RaUserRecord before;
  std::vector<Step> steps;
  std::string line;
};

// Runs each case twice over, once as a bare ChangeLine and once inside the whole listing, so that
// the heading, the column titles and the line ends are checked along with the row.
TEST(RunChanges, ListingLinesOfEveryKindOfChange) {
  const RaUserRecord ann = UserRecord("Ann Lee", 20, 0x1111, "12-22-26", false);
  const RaUserRecord annRefreshed = UserRecord("Ann Lee", 30, 0x2222, "12-22-27", false);
  const RaUserRecord annSameLevel = UserRecord("Ann Lee", 20, 0x1111, "12-22-27", false);
  const RaUserRecord annBasic = UserRecord("Ann Lee", 5, 0x1111, "12-22-26", false);
  const RaUserRecord annDeleted = UserRecord("Ann Lee", 5, 0x1111, "12-22-26", true);
  // Code page 437: 0x82 is e acute, 0x9A U umlaut; the name fills all 35 characters.
  const std::string longName =
      "J\x82r\x93me \x9A"
      "berlinger-Vandenbroucke Jr.";
  // The name is split into two literals because b and e are hexadecimal digits: written in one
  // piece, they would be read as part of the escape \x9A. The count is 8 + 27 = 35, which leaves
  // the name column without padding.
  ASSERT_EQ(longName.size(), 35u);
  const RaUserRecord jerome = UserRecord(longName, 100, 0x3333, "01-01-27", false);
  const RaUserRecord jeromeReset = UserRecord(longName, 100, 0x4444, "01-01-28", false);
  const RaUserRecord made = UserRecord("New Member", 20, 0x5555, "12-31-27", false);
  // 65535 is the largest level sixteen bits hold and, at five digits, fills the new level's part
  // of the row to its last column.
  const RaUserRecord madeAgain = UserRecord("New Member", 65535, 0x5555, "12-31-28", false);

  // The titles stand over fixed columns: 8 for the position, 2 blanks, 35 for the name, 2 blanks,
  // then 5 for the old level set to the right, 3 for the arrow, 5 for the new level set to the
  // left, and 2 blanks. The change therefore begins after 62 columns.
  const std::string columns =
      "Position  Name                                 Security       Change";
  // Kinds are joined by commas in the order noted, and a semicolon sets off the remark on the
  // password. That remark rests on the password CRC, not on the kind: a reset from 0x3333 to
  // 0x3333 reads "reset", while one to 0x4444 adds "password changes". A created user has no old
  // level, which shows as a dash.
  const ListingCase cases[] = {
      {"refresh with a new level",
       3,
       false,
       ann,
       {{Kind::kRefreshed, annRefreshed}},
       "       3  Ann Lee                                 20 \u2192 30     refreshed; password "
       "changes"},
      {"refresh at the same level",
       3,
       false,
       ann,
       {{Kind::kRefreshed, annSameLevel}},
       "       3  Ann Lee                                 20 \u2192 20     refreshed"},
      {"reset to the same password",
       17,
       false,
       jerome,
       {{Kind::kReset, jerome}},
       "      17  J\u00e9r\u00f4me \u00dcberlinger-Vandenbroucke Jr.    100 \u2192 100    reset"},
      {"reset to another password",
       17,
       false,
       jerome,
       {{Kind::kReset, jeromeReset}},
       "      17  J\u00e9r\u00f4me \u00dcberlinger-Vandenbroucke Jr.    100 \u2192 100    reset; "
       "password changes"},
      {"moved down",
       3,
       false,
       ann,
       {{Kind::kMoved, annBasic}},
       "       3  Ann Lee                                 20 \u2192 5      moved to basic "
       "security"},
      {"moved down, then deleted",
       3,
       false,
       ann,
       {{Kind::kMoved, annBasic}, {Kind::kDeleted, annDeleted}},
       "       3  Ann Lee                                 20 \u2192 5      moved to basic "
       "security, deleted"},
      {"deleted again",
       3,
       false,
       annDeleted,
       {{Kind::kDeleted, annDeleted}},
       "       3  Ann Lee                                  5 \u2192 5      deleted"},
      {"created",
       123456,
       true,
       {},
       {{Kind::kCreated, made}},
       "  123456  New Member                               - \u2192 20     created; password "
       "changes"},
      {"created, then found again twice",
       99999999,
       true,
       {},
       {{Kind::kCreated, made}, {Kind::kRefreshed, madeAgain}, {Kind::kRefreshed, madeAgain}},
       "99999999  New Member                               - \u2192 65535  created, refreshed, "
       "refreshed; password changes"},
  };
  for (const ListingCase& c : cases) {
    RunChanges changes;
    // A null record before is how Note learns that the user did not exist. It holds for the first
    // step only, since the loop moves `before` on to the record just noted.
    const RaUserRecord* before = c.created ? nullptr : &c.before;
    for (const Step& step : c.steps) {
      changes.Note(c.position, 0, step.kind, before, step.after);
      // The pointer goes into the steps of the table, which outlive the loop, so it is still good
      // when the next Note reads it.
      before = &step.after;
    }
    const std::vector<UserChange> entries = changes.TakeByPosition();
    // Several steps for one position must have merged into one entry. The check is fatal because
    // entries[0] is read right after it.
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(ChangeLine(entries[0]), c.line) << c.what;
    std::ostringstream listing;
    WriteChangeListing(entries, listing);
    EXPECT_EQ(listing.str(),
              "Dry run: nothing was written. A real run would change these users:\n" + columns +
                  "\n" + c.line + "\n")
        << c.what;
  }
  // With no entries the listing is a single sentence: neither the column titles nor an empty table
  // follows.
  std::ostringstream none;
  WriteChangeListing(std::vector<UserChange>{}, none);
  EXPECT_EQ(none.str(), "Dry run: nothing was written. A real run would change no user.\n");
}

// On a terminal the listing is as wide as the terminal: the name column as wide as the
// longest name listed, and a change too long for its row folded under the change column.
TEST(RunChanges, OnATerminalTheListingFitsItsWidth) {
  // Code page 437: 0x82 is e acute, 0x9A U umlaut; the name fills all 35 characters.
  const std::string longName =
      "J\x82r\x93me \x9A"
      "berlinger-Vandenbroucke Jr.";
  const RaUserRecord jerome = UserRecord(longName, 100, 0x3333, "01-01-27", false);
  const RaUserRecord jeromeBasic = UserRecord(longName, 5, 0x3333, "01-01-27", false);
  // Deleting also changes the CRC here, from 0x3333 to 0x4444, so that the long user's change ends
  // in the password remark and is long enough to fold more than once.
  const RaUserRecord jeromeDeleted = UserRecord(longName, 5, 0x4444, "01-01-27", true);
  const RaUserRecord ann = UserRecord("Ann Lee", 20, 0x1111, "12-22-26", false);
  const RaUserRecord annBasic = UserRecord("Ann Lee", 5, 0x1111, "12-22-26", false);
  const std::string heading = "Dry run: nothing was written. A real run would change these users:";
  const std::string jeromeName = "J\u00e9r\u00f4me \u00dcberlinger-Vandenbroucke Jr.";
  // `columns` is the width of the terminal, and `rows` is the whole expected output, one string a
  // row. At 80 columns the change has 17: "security, deleted;" would take 18 and is broken,
  // "deleted; password" takes exactly 17 and stays. At 40 the rows show a room of 16: "password
  // changes" just fits, and "deleted; password" no longer does.
  const struct {
    const char* what;
    bool withJerome;
    std::size_t columns;
    std::vector<std::string> rows;
  } cases[] = {
      {"short names leave room for the change",
       false,
       80,
       {heading, "Position  Name     Security       Change",
        "       3  Ann Lee     20 \u2192 5      moved to basic security"}},
      // 62 columns before the change and 17 for it: a row never fills the last column.
      {"a long name folds the change at a blank",
       true,
       80,
       {heading, "Position  Name                                 Security       Change",
        "       3  Ann Lee                                 20 \u2192 5      moved to basic",
        "                                                              security",
        "      17  " + jeromeName + "    100 \u2192 5      moved to basic",
        "                                                              security,",
        "                                                              deleted; password",
        "                                                              changes"}},
      {"a wide terminal folds nothing",
       true,
       120,
       {heading, "Position  Name                                 Security       Change",
        "       3  Ann Lee                                 20 \u2192 5      moved to basic "
        "security",
        "      17  " + jeromeName +
            "    100 \u2192 5      moved to basic security, deleted; password changes"}},
      // Narrower than the columns before the change, it keeps a few words a row.
      {"a terminal narrower than the columns",
       true,
       40,
       {heading, "Position  Name                                 Security       Change",
        "       3  Ann Lee                                 20 \u2192 5      moved to basic",
        "                                                              security",
        "      17  " + jeromeName + "    100 \u2192 5      moved to basic",
        "                                                              security,",
        "                                                              deleted;",
        "                                                              password changes"}},
  };
  for (const auto& c : cases) {
    RunChanges changes;
    changes.Note(3, 0, Kind::kMoved, &ann, annBasic);
    // The long name is what widens the name column. Without it the column shrinks to the 7
    // characters of "Ann Lee", and the change starts after 8 + 2 + 7 + 2 + 15 = 34 columns instead
    // of 62.
    if (c.withJerome) {
      changes.Note(17, 0, Kind::kMoved, &jerome, jeromeBasic);
      changes.Note(17, 0, Kind::kDeleted, &jeromeBasic, jeromeDeleted);
    }
    std::ostringstream fitted;
    // This overload lists straight from the RunChanges, so it has to come before TakeByPosition
    // hands the entries over.
    WriteChangeListing(changes, fitted, c.columns);
    std::string expected;
    for (const std::string& row : c.rows)
      expected += row + "\n";
    EXPECT_EQ(fitted.str(), expected) << c.what;
    // The same listing as the run holds it, and off a terminal each line whole.
    const std::vector<UserChange> entries = changes.TakeByPosition();
    // The entries taken out must give the same rows as the RunChanges did, so the two overloads
    // cannot drift apart in how they measure names or fold.
    std::ostringstream listed;
    WriteChangeListing(entries, listed, c.columns);
    EXPECT_EQ(listed.str(), expected) << c.what;
    std::ostringstream whole;
    WriteChangeListing(entries, whole);
    // Without a width the name column keeps its full 35 characters, even in the case where "Ann
    // Lee" is the only name, and each row is exactly the entry's ChangeLine.
    std::string lines =
        heading + "\nPosition  Name                                 Security       Change\n";
    for (const UserChange& entry : entries)
      lines += ChangeLine(entry) + "\n";
    EXPECT_EQ(whole.str(), lines) << c.what;
  }
}

// A width of 0 means no terminal and no folding. Otherwise the rows after the first are indented
// by four blanks, and that indent is held back from the first row too: at 40 columns "Left for the
// next run, on line: user" is only 36 long, but with the indent it would reach 40, the last
// column, so "user" moves down.
TEST(RunChanges, ALineBelowTheListingFoldsAtBlanksOnATerminal) {
  const std::string line =
      "Left for the next run, on line: user 2, Bartholomew Fitzgerald-Montgomery (USERON.BBS, "
      "node 3)";
  const struct {
    std::size_t columns;
    std::string text;
  } cases[] = {
      {0, line + "\n"},
      {120, line + "\n"},
      {80,
       "Left for the next run, on line: user 2, Bartholomew Fitzgerald-Montgomery\n"
       "    (USERON.BBS, node 3)\n"},
      {40,
       "Left for the next run, on line:\n"
       "    user 2, Bartholomew\n"
       "    Fitzgerald-Montgomery (USERON.BBS,\n"
       "    node 3)\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    WriteListingLine(line, out, c.columns);
    EXPECT_EQ(out.str(), c.text) << c.columns;
  }
}

// User 9 is noted, then user 2, then user 9 again, so the test covers both the merging of notes
// that do not follow each other and the sorting by position. The entry for 9 must span the whole
// way from level 40 to deleted at level 5, with the level in between seen only in its kinds.
TEST(RunChanges, OneEntryPerUserWithTheFirstOldAndTheLastNewValues) {
  const RaUserRecord before = UserRecord("Bob Stone", 40, 0xAAAA, "06-30-26", false);
  const RaUserRecord moved = UserRecord("Bob Stone", 5, 0xAAAA, "06-30-26", false);
  const RaUserRecord deleted = UserRecord("Bob Stone", 5, 0xAAAA, "06-30-26", true);
  const RaUserRecord other = UserRecord("Cy Twin", 10, 0xBBBB, "01-01-27", false);
  RunChanges changes;
  changes.Note(9, 0, Kind::kMoved, &before, moved);
  // The same record before and after still makes an entry, since the kind was noted, but one in
  // which no password changed.
  changes.Note(2, 0, Kind::kRefreshed, &other, other);
  changes.Note(9, 0, Kind::kDeleted, &moved, deleted);
  // Fatal, because both entries are indexed below.
  ASSERT_EQ(changes.size(), 2u);
  const std::vector<UserChange> entries = changes.TakeByPosition();
  EXPECT_EQ(entries[0].position, 2);
  EXPECT_FALSE(entries[0].PasswordChanged());
  const UserChange& bob = entries[1];
  EXPECT_EQ(bob.position, 9);
  EXPECT_EQ(bob.name.view(), "Bob Stone");
  EXPECT_EQ(bob.Kinds(), (std::vector<Kind>{Kind::kMoved, Kind::kDeleted}));
  EXPECT_FALSE(bob.Created());
  EXPECT_EQ(bob.securityBefore, 40);
  EXPECT_EQ(bob.securityAfter, 5);
  EXPECT_EQ(bob.subscriptionBefore.view(), "06-30-26");
  EXPECT_EQ(bob.subscriptionAfter.view(), "06-30-26");
  EXPECT_FALSE(bob.deletedBefore);
  EXPECT_TRUE(bob.deletedAfter);
  EXPECT_FALSE(bob.PasswordChanged());
}

// A run that notes changes only reads the rest from its plan and the file, and gives the
// same account as one that kept every value: users past a block of marks and of reads,
// changed twice, changed back to the file's bytes, dropped, created and changed again.
TEST(RunChanges, NotedChangesOnlyTheAccountReadsTheSameFromThePlanAndTheFile) {
  // `kept` and `changesOnly` receive the same notes. The first is the yardstick; the second must
  // arrive at the same text once it has been given the plan and the file.
  constexpr std::int32_t kUsers = 4200;
  std::vector<RaUserRecord> onFile;
  std::vector<std::uint8_t> bytes;
  for (std::int32_t position = 1; position <= kUsers; ++position) {
    // Appended rather than added to a literal, which GCC 12 at -O3 warns of wrongly.
    std::string expiry = "0";
    // The remainder runs from 0 to 8, so the month is a single digit from 1 to 9 and the leading
    // zero written before it is right for every user.
    expiry += std::to_string(1 + position % 9);
    expiry += "-15-27";
    onFile.push_back(UserRecord("User " + std::to_string(position),
                                static_cast<std::uint16_t>(position % 90), 0x1000U + position,
                                expiry, position % 11 == 0));
    bytes.insert(bytes.end(), onFile.back().bytes.begin(), onFile.back().bytes.end());
  }
  testing::TempDir dir;
  testing::WriteBytes(dir / "USERS.BBS", bytes);
  RecordFile file;
  ASSERT_EQ(file.OpenReadOnly(dir / "USERS.BBS", kUserRecordSize), 0);
  const RaUserRecord newUser = UserRecord("", 10, 0, "", false);
  RunPlan plan;
  plan.Begin(kUsers, newUser, UpcaseRule::kAToZ);
  RunChanges kept;
  RunChanges changesOnly;
  // Switched before the first Note, so that no value from before the switch can have been kept and
  // hide a failure to reread.
  changesOnly.NoteChangesOnly();

  // Gives a user as the run sees it at this moment: the bytes on file, with whatever the plan
  // already holds for that position laid over them. A position past kUsers has no bytes on file
  // and starts from an empty record, so it depends on the plan alone.
  const auto read = [&](std::int32_t position) {
    RaUserRecord record;
    if (position <= kUsers) record = onFile[static_cast<std::size_t>(position - 1)];
    plan.Planned(position, record);
    return record;
  };
  // The record before is read ahead of plan.Change, since afterwards the plan would answer with
  // the new one. A second rewrite of the same user thus starts from the result of the first, as
  // Note expects.
  const auto rewrite = [&](std::int32_t position, Kind kind,
                           const std::function<void(RaUserRecord&)>& change) {
    const RaUserRecord before = read(position);
    RaUserRecord after = before;
    change(after);
    plan.Change(position, before, after);
    for (RunChanges* changes : {&kept, &changesOnly})
      changes->Note(position, 1000 + position, kind, &before, after);
  };
  // The plan must add the user first, because it is the plan that assigns the position under which
  // the creation is noted.
  const auto create = [&](const std::string& name, std::uint16_t security) {
    RaUserRecord user = newUser;
    user.SetName(name);
    user.SetSecurity(security);
    user.SetPasswordCrc(0xC0FFEE);
    user.SetSubscriptionDate("12-31-27");
    const std::int32_t position = plan.Add(user);
    for (RunChanges* changes : {&kept, &changesOnly})
      changes->Note(position, 2000 + position, Kind::kCreated, nullptr, user);
    return position;
  };
  // Returns a change for rewrite. The level is captured by value, as the parameter is gone by the
  // time the change is applied.
  const auto level = [](std::uint16_t security) {
    return [security](RaUserRecord& user) { user.SetSecurity(security); };
  };
  rewrite(1, Kind::kRefreshed, [](RaUserRecord& user) {
    user.SetSecurity(70);
    user.SetPasswordCrc(0xFEED);
    user.Attribute() &= static_cast<std::uint8_t>(~kDeletedMark);
  });
  // User 130 starts at 130 % 90 = 40, is moved to 5 and then deleted, so the entry must give 40
  // from the file as the old level and not the 5 in between.
  rewrite(130, Kind::kMoved, level(5));
  rewrite(130, Kind::kDeleted, [](RaUserRecord& user) { user.Attribute() |= kDeletedMark; });
  // User 77 goes from level 77 to 99 and back, which leaves the record as it is on file, yet it
  // stays in the account with both kinds. As 77 is a multiple of 11, it is also the one listed
  // user that was deleted beforehand.
  rewrite(77, Kind::kRefreshed, level(99));
  rewrite(77, Kind::kRefreshed, level(onFile[76].Security()));
  rewrite(200, Kind::kReset, level(1));
  rewrite(4100, Kind::kReset, [](RaUserRecord& user) { user.SetSubscriptionDate("06-30-28"); });
  // The last record on file, the edge between positions read from the file and those found only in
  // the plan.
  rewrite(kUsers, Kind::kDeleted, [](RaUserRecord& user) { user.Attribute() |= kDeletedMark; });
  const std::int32_t clashing = create("User 3", 20);
  const std::int32_t again = create("New Member", 30);
  // A created user changed again: its values can come only from the plan, as the file ends before
  // its position.
  rewrite(again, Kind::kRefreshed, level(40));
  NameClash clash;
  clash.position = clashing;
  clash.name.Assign("User 3");
  clash.otherPosition = 3;
  clash.otherName.Assign("User 3");
  // The clash is attached to a created user whose name is already that of user 3. Dropping user
  // 200 after its reset was noted must take it out of the account, the size and the listing alike.
  for (RunChanges* changes : {&kept, &changesOnly}) {
    changes->NoteClash(clashing, clash);
    changes->Drop(200);
  }

  // Joins the screen line and the report line of each entry, and adds the deleted mark from before
  // by hand so that a difference in it shows in the comparison.
  const auto account = [](const RunChanges& changes) {
    std::vector<std::string> lines;
    changes.ForEachByPosition([&lines](const UserChange& change) {
      lines.push_back(ChangeLine(change) + " | " + ReportUserLine(change) +
                      (change.deletedBefore ? " deleted before" : ""));
    });
    return lines;
  };
  // On a terminal, whose name column is as wide as the longest name listed.
  const auto listing = [](const RunChanges& changes) {
    std::ostringstream out;
    // The longest name has 10 characters, so the change begins after 37 columns and has 22 of the
    // 60. "refreshed; password changes" needs 27 and folds.
    WriteChangeListing(changes, out, 60);
    return out.str();
  };
  const std::vector<std::string> expected = account(kept);
  // Six users on file were rewritten and two created, which makes 8; dropping user 200 leaves 7.
  ASSERT_EQ(expected.size(), 7U);
  const std::string expectedListing = listing(kept);
  // The plan and the file are moved away here, so read, rewrite and create, which hold the plan by
  // reference, must not be called after this line. The expected texts were built from `kept`
  // beforehand.
  changesOnly.TakeValuesFrom(std::move(plan), std::move(file));
  EXPECT_EQ(changesOnly.size(), kept.size());
  EXPECT_EQ(account(changesOnly), expected);
  // "New Member" has 10 characters and the longest names of the form "User 4200" have 9.
  EXPECT_EQ(changesOnly.LongestName(), std::string_view("New Member").size());
  EXPECT_EQ(listing(changesOnly), expectedListing);

  // A file cut short after the run is a failure that names it, not values made up.
  std::filesystem::resize_file(dir / "USERS.BBS", 100 * kUserRecordSize);
  // Users 1 and 77 still lie within the 100 records left, but user 130 does not, so the account
  // has to fail on the way. That it fails at all also shows that the values are read anew for each
  // account. Reaching ADD_FAILURE means nothing was thrown.
  try {
    account(changesOnly);
    ADD_FAILURE() << "no failure";
  } catch (const FatalError& failure) {
    EXPECT_NE(failure.Report().find("USERS.BBS"), std::string::npos) << failure.Report();
  }
}

}  // namespace
}  // namespace merlan
