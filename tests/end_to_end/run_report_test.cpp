// The converter's report, on the real binary: parsed back, its change lines agree with
// its counters, with the screen, with the files, and a dry run's with the real run's.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "platform/code_page_437.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::ProgramResult;
using testing::SiteFixture;

using testing::Lines;

// Every line of the report parsed on its own, as a reader of JSON Lines takes them.
std::vector<Json> ReadReport(const std::string& path) {
  // An empty or unreadable report gives no objects here, and the check on its last byte does not
  // stop the function. Callers therefore assert the size of the result before they index it or
  // take its last element.
  const std::string text = testing::ReadText(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the report ends inside a line";
  std::vector<Json> objects;
  for (const std::string& line : Lines(text)) {
    // Json::parse throws on a line that is not one whole JSON value, which fails the calling test.
    if (!line.empty()) objects.push_back(Json::parse(line));
  }
  return objects;
}

// The four counters as the change lines add them up.
Json CountedChanges(const std::vector<Json>& report) {
  // All four counters start at zero, so the sum compares equal to a full counters object even when
  // one kind of change never occurs.
  Json counted = {{"added", 0}, {"updated", 0}, {"moved", 0}, {"deleted", 0}};
  // Two change words feed one counter: both "refreshed" and "reset" count as updated.
  const std::map<std::string, std::string> counterOf = {{"created", "added"},
                                                        {"refreshed", "updated"},
                                                        {"reset", "updated"},
                                                        {"moved", "moved"},
                                                        {"deleted", "deleted"}};
  // The last object is the run's end, which has counters and no changes, so the loop stops before
  // it. Writing i + 1 < size() rather than i < size() - 1 keeps an empty report from wrapping
  // round to a huge bound.
  for (std::size_t i = 0; i + 1 < report.size(); ++i) {
    for (const Json& change : report[i]["change"]) {
      // A change word that is not in the map throws here instead of dropping out of the sum. One
      // line may add to several counters: Ann Lee's "refreshed" and "deleted" give one updated and
      // one deleted.
      const std::string counter = counterOf.at(change.get<std::string>());
      counted[counter] = counted[counter].get<int>() + 1;
    }
  }
  return counted;
}

// Each test starts from a fresh site with five users and nine member records, laid out so that one
// run adds, updates, moves and deletes. kCounters, kSummary and the expected positions all follow
// from these records, so a change to one of them means working those out again.
class RunReport : public ::testing::Test {
 protected:
  RunReport() {
    fs::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    // The level a moved user ends on: Sven's security goes from 40 to 5 in the expected lines
    // below.
    site.settings.BasicSecurity = 5;
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    // A name in code page 437: 0x94 is o umlaut.
    testing::WriteUserBase(site, {{"Ann Lee", 20},
                                  {"Bob Stone", 20},
                                  {"Carl Moss", 40},
                                  {"Sven \x94"
                                   "berg",
                                   40},
                                  {"Ed Quill", 10}});
    // Both dates are far from the clock that Run sets, 22 December 2026, so one stays ahead of it
    // and the other behind it whatever day the tests run.
    const std::int32_t future = DateTextToNumber("12-31-2027");
    const std::int32_t past = DateTextToNumber("01-01-2020");
    // Ann Lee and Eve North have two records each, so the later one meets what the earlier one
    // did; Eve's second is in capitals and must still find her. Gus Old is past his date and not
    // in the base, and gets no user: five users and Eve make six. Sven's name is split after \x94
    // because a hex escape takes in every hex digit that follows, and b and e are such digits.
    site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 30, future, 2, {}},
                                              {"Bob Stone", 1002, 25, future, 3, {}},
                                              {"Carl Moss", 1003, 40, past, 1, {}},
                                              {"Eve North", 1004, 20, future, 1, {}},
                                              {"Sven \x94"
                                               "berg",
                                               1005,
                                               40,
                                               past,
                                               5,
                                               {}},
                                              {"Ed Quill", 1006, 99, future, 0, {}},
                                              {"Gus Old", 1007, 20, past, 2, {}},
                                              {"Ann Lee", 1001, 30, future, 5, {}},
                                              {"EVE NORTH", 1004, 20, future, 2, {}}});
  }

  // The program runs in a directory apart from the site, so a report written there does not show
  // in a snapshot of the site's tree. The clock starts at a set time, which makes the report's
  // start time predictable.
  ProgramResult Run(const std::vector<std::string>& arguments) {
    return testing::RunProgram(site.programPath(), work.path().string(), environment,
                               "2026-12-22 10:30:00", arguments);
  }

  std::string InWork(const std::string& name) const { return work / name; }

  // The names in the working directory, where the reports go.
  std::vector<std::string> WorkNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work.path()))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so the names are sorted; the lists they are compared
    // with must be in byte order too.
    std::sort(names.begin(), names.end());
    return names;
  }

  SiteFixture site;
  testing::TempDir work;
  std::map<std::string, std::string> environment;
};

// What the fixture's records add up to. The counters count changes, not users: Ann Lee is both
// updated and deleted, Sven both moved and deleted. Each inner pair begins with a string, which
// makes the JSON library build an object and not an array.
const Json kCounters = {{"added", 1}, {"updated", 3}, {"moved", 2}, {"deleted", 2}};
const std::vector<std::string> kSummary = {
    "1 New users were added to database.",
    "3 Users were updated.",
    "2 Users were moved to Basic Security.",
    "2 Users were deleted.",
};

// The password rule takes 1,000,000 off a number in the 2,000,000 range; the report
// names the member by the number the database holds. Lines go by position.
TEST_F(RunReport, NamesEachMemberByTheNumberTheDatabaseHolds) {
  const std::int32_t future = DateTextToNumber("12-31-2027");
  // Ann Lee comes second here but holds position 1 in the base, so her line must come first; the
  // two new users follow. For 2000300 the password rule works with 1000300, and that number must
  // not reach the report.
  site.WriteMembers(std::vector<KoraMember>{{"Site Own%7%", 2000300, 20, future, 1, {}},
                                            {"Ann Lee", 1001, 30, future, 2, {}},
                                            {"Otto Far%9%", 2999999, 20, future, 1, {}}});
  const ProgramResult result = Run({"--report", InWork("run.jsonl")});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<Json> report = ReadReport(InWork("run.jsonl"));
  ASSERT_EQ(report.size(), 4u);
  const std::pair<const char*, int> expected[] = {
      {"Ann Lee", 1001}, {"Site Own", 2000300}, {"Otto Far", 2999999}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(report[i]["name"], expected[i].first) << report[i];
    EXPECT_EQ(report[i]["member"], expected[i].second) << report[i];
  }
}

// The dry run goes first and must leave the site as it was, so that the real run starts from the
// same base and the two reports can be compared. The two runs also cover both spellings of the
// option, with a space and with an equals sign.
TEST_F(RunReport, ChangeLinesAgreeWithTheCountersTheFilesAndTheDryRun) {
  const auto before = testing::TreeSnapshot(site.root());
  const ProgramResult dry = Run({"--dry-run", "--report", InWork("dry.jsonl")});
  EXPECT_EQ(dry.exitCode, 0) << dry.errors;
  EXPECT_EQ(testing::TreeSnapshot(site.root()), before);
  const ProgramResult real = Run({"--report=" + InWork("real.jsonl")});
  EXPECT_EQ(real.exitCode, 0) << real.errors;
  // Nothing but the two reports may be left, so a temporary file that outlived its run would fail
  // here.
  EXPECT_EQ(WorkNames(), (std::vector<std::string>{"dry.jsonl", "real.jsonl"}));
  const std::vector<std::string> screen = Lines(real.output);
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(screen.end() - 4, screen.end()), kSummary);

  const std::vector<Json> dryReport = ReadReport(InWork("dry.jsonl"));
  const std::vector<Json> report = ReadReport(InWork("real.jsonl"));
  // Five users with changes and the end line; the sixth user in the base has no line.
  ASSERT_EQ(report.size(), 6u);
  ASSERT_EQ(dryReport.size(), report.size());
  const Json& end = report.back();
  EXPECT_EQ(end["outcome"], "completed");
  EXPECT_EQ(end["message"], nullptr);
  EXPECT_EQ(end["details"], Json::array());
  EXPECT_EQ(end["dry_run"], false);
  EXPECT_EQ(end["exit_code"], 0);
  EXPECT_EQ(end["counters"], kCounters);
  // faketime's clock runs on from its start, so a slow machine may be a second on.
  EXPECT_EQ(end["started"].get<std::string>().substr(0, 17), "2026-12-22T10:30:");
  EXPECT_EQ(end["database_build_date"], "12-22-2026");
  // Eve North's second record refreshes her to what she holds already: counted, not listed.
  Json listed = kCounters;
  listed["updated"] = 2;
  EXPECT_EQ(CountedChanges(report), listed);
  // A copy, because the two fields that may rightly differ, the dry run flag and the start time,
  // are levelled before the rest is compared as a whole.
  Json dryEnd = dryReport.back();
  EXPECT_EQ(dryEnd["dry_run"], true);
  dryEnd["dry_run"] = false;
  dryEnd["started"] = end["started"];
  EXPECT_EQ(dryEnd, end);
  for (std::size_t i = 0; i + 1 < report.size(); ++i)
    EXPECT_EQ(dryReport[i], report[i]) << i;

  // Each line says what the files now hold for its user.
  const auto users = testing::ReadBytes(site.userFile("USERS.BBS"));
  // Six records of 1016 bytes; the reads at fixed offsets below rely on this size.
  ASSERT_EQ(users.size(), 6 * 1016u);
  int previous = 0;
  for (std::size_t i = 0; i + 1 < report.size(); ++i) {
    const Json& line = report[i];
    const int position = line["position"];
    // Strictly rising positions also prove that no user has two lines.
    EXPECT_GT(position, previous);
    previous = position;
    // Positions count from 1: position 6 begins at byte 5 * 1016 = 5080.
    const std::size_t at = static_cast<std::size_t>(position - 1) * 1016;
    // A text field's characters, at most its capacity, in UTF-8.
    const auto text = [&](std::size_t offset, std::size_t capacity) {
      // The first byte of a field is its length and the characters follow it, hence the + 1 below.
      // The smaller of length and capacity keeps a wrong length byte from reading into the next
      // field.
      const std::size_t length = std::min<std::size_t>(users[at + offset], capacity);
      const auto from = users.begin() + static_cast<std::ptrdiff_t>(at + offset + 1);
      return Cp437ToUtf8(std::string(from, from + static_cast<std::ptrdiff_t>(length)));
    };
    EXPECT_EQ(line["name"], text(0, 35)) << position;
    // Element 0 is the level before the run and element 1 the one after. The file holds it in two
    // bytes, low byte first.
    EXPECT_EQ(line["security"][1], users[at + 450] | users[at + 451] << 8) << position;
    // Only the lowest bit of this byte marks a deleted user; the others are masked out.
    EXPECT_EQ(line["deleted"], (users[at + 434] & 1) == 1) << position;
    EXPECT_EQ(line["subscription"][1], text(905, 8)) << position;
  }
  // Only the keys given here are compared, so a line may hold more. Eve North had no user before
  // the run, so her earlier level is null. Sven's 0x94 from the file must arrive as the Unicode
  // letter.
  const Json expected[] = {
      {{"position", 1},
       {"name", "Ann Lee"},
       {"change", {"refreshed", "deleted"}},
       {"security", {20, 30}},
       {"password_changed", true}},
      {{"position", 4},
       {"name", "Sven \u00f6berg"},
       {"change", {"moved", "deleted"}},
       {"security", {40, 5}},
       {"password_changed", false}},
      {{"position", 6},
       {"name", "Eve North"},
       {"change", {"created"}},
       {"security", {nullptr, 20}},
       {"password_changed", true}},
  };
  for (const Json& want : expected) {
    const auto found = std::find_if(report.begin(), report.end(), [&](const Json& line) {
      // The end line has no position, and reading a missing key of a const object is undefined in
      // this library, so contains must be asked first.
      return line.contains("position") && line["position"] == want["position"];
    });
    ASSERT_NE(found, report.end()) << want["position"];
    for (const auto& [key, value] : want.items())
      EXPECT_EQ((*found)[key], value) << want["position"] << " " << key;
  }
}

TEST_F(RunReport, ARefusedRunWritesOnlyItsEnd) {
  // Without this file the run is refused before it changes a user, so the report holds its end
  // line alone, with all counters present at zero.
  fs::remove(site.userFile("USERSXI.BBS"));
  const ProgramResult refused = Run({"--report", InWork("report.jsonl")});
  EXPECT_EQ(refused.exitCode, 1);
  const std::vector<Json> report = ReadReport(InWork("report.jsonl"));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["outcome"], "refused");
  EXPECT_EQ(report[0]["message"],
            "ERROR: While trying opening one of Remote Access files, or MERLAN database file");
  // The lines below the message on the screen, each whole, without their indent.
  EXPECT_EQ(report[0]["details"], Json::array({"USERSXI.BBS: " + site.userFile("USERSXI.BBS") +
                                               ": No such file or directory"}));
  EXPECT_EQ(report[0]["exit_code"], 1);
  EXPECT_EQ(report[0]["counters"],
            Json({{"added", 0}, {"updated", 0}, {"moved", 0}, {"deleted", 0}}));
  EXPECT_EQ(report[0]["database_build_date"], nullptr);
}

TEST_F(RunReport, AFailedRunNamesItsRuntimeError) {
  // Settings of 64 zero bytes make the run end with a runtime error, whose number, 100, is also
  // the exit code. The report's message must be the whole first line of the error output.
  testing::WriteBytes(site.settingsPath(), std::vector<std::uint8_t>(64));
  const ProgramResult failed = Run({"-n", "--report", InWork("report.jsonl")});
  EXPECT_EQ(failed.exitCode, 100);
  const std::vector<Json> report = ReadReport(InWork("report.jsonl"));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["outcome"], "failed");
  EXPECT_EQ(report[0]["message"], Lines(failed.errors).front());
  // Searching backwards from 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(report[0]["message"].get<std::string>().rfind("Runtime error 100: ", 0), 0u);
  EXPECT_EQ(report[0]["exit_code"], 100);
  // The run was given -n, and the report must show it as a dry run.
  EXPECT_EQ(report[0]["dry_run"], true);
}

TEST_F(RunReport, AReportThatCannotBeMadeStopsTheRunBeforeAnything) {
  const auto before = testing::TreeSnapshot(site.root());
  // The directory "missing" does not exist, so the report cannot be created. The run must end
  // before it prints or changes anything, with the error's number, 2, as its exit code.
  const ProgramResult result = Run({"--report", InWork("missing/report.jsonl")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, "");
  const std::vector<std::string> errors = Lines(result.errors);
  ASSERT_EQ(errors.size(), 1u);
  // The file asked for, not the temporary one beside it that the report is written to first.
  EXPECT_EQ(errors[0], "Runtime error 2: cannot create " + InWork("missing/report.jsonl") +
                           ": No such file or directory");
  EXPECT_EQ(testing::TreeSnapshot(site.root()), before);
}

TEST_F(RunReport, ReplacesWhatIsThereAndNeverWritesThroughALink) {
  testing::WriteBytes(InWork("target"), {'k', 'e', 'e', 'p'});
  // The report's name is a link to a file with known content. Renaming a finished file over that
  // name replaces the link itself, while opening the name for writing would follow it and
  // overwrite the target.
  fs::create_symlink(InWork("target"), InWork("report.jsonl"));
  const ProgramResult result = Run({"--report", InWork("report.jsonl")});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(testing::ReadText(InWork("target")), "keep");
  EXPECT_FALSE(fs::is_symlink(InWork("report.jsonl")));
  EXPECT_EQ(ReadReport(InWork("report.jsonl")).back()["counters"], kCounters);
  EXPECT_EQ(WorkNames(), (std::vector<std::string>{"report.jsonl", "target"}));
}

}  // namespace
}  // namespace merlan
