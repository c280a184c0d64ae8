/*
 * Drives the merge of member records into a user base of four parallel files and checks the result
 * byte by byte. A fixture writes a small base into a temporary directory, loads its index and
 * starts a plan; a merge puts changes into that plan, and a commit writes them to the files, after
 * which a new plan begins. Expected records are built by hand from the state before the merge, so
 * a byte that changes without reason fails a test. Later tests cover names that share a checksum,
 * the two upper-casing rules of the index, and the notes kept of each change.
 */
#include "converter/member_merge.h"
#include "converter/run_commit.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <vector>

#include "common/date_text.h"
#include "common/index_check.h"
#include "common/little_endian.h"
#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "converter/member_conversions.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// Nonzero, so that a password made with the site's addend differs from one made without it:
// 1000123 gives 1012468 with it.
constexpr std::int32_t kAddend = 12345;
// The three levels differ from one another, so a user's level after a merge tells whether it was
// left alone (50), given the member's level (60) or moved down (10).
constexpr std::uint16_t kBasic = 10;
constexpr std::uint16_t kOldLevel = 50;
constexpr std::uint16_t kNewLevel = 60;
// The expiry dates lie after, before and on the day the context takes as today, 22 December 2026.
// They must move together with that day, or the lapsed cases turn into current ones.
const std::int32_t kFuture = DateTextToNumber("12-31-2027");
const std::int32_t kPast = DateTextToNumber("01-01-2020");
const std::int32_t kToday = DateTextToNumber("12-22-2026");

// Packs the four values into the encoded trailer that the merge takes, so each test also passes
// through the decoding of the trailer.
MemberTrailer Trailer(std::int32_t number, std::uint16_t level, std::int32_t expiry,
                      std::uint8_t action) {
  return MemberTrailer{EncodeMemberTrailer(number, level, expiry, action)};
}

// The user record holds the complement of the checksum that Crc32Text returns, hence the
// inversion.
std::uint32_t PasswordCrcOf(const std::string& password) {
  return ~Crc32Text(password);
}

// The fixture's settings defaults, written at their offsets independently of the merge code.
void WithFixtureDefaults(RaUserRecord& user) {
  std::uint8_t* bytes = user.bytes.data();
  bytes[434] = 0x40;
  bytes[435] = 0x21;
  bytes[436] = 1, bytes[437] = 2, bytes[438] = 4, bytes[439] = 8;
  StoreU32(bytes + 440, 1000);
  // A negative amount is stored in two's complement, low byte first: -5 becomes FB FF FF FF.
  StoreU32(bytes + 444, static_cast<std::uint32_t>(-5));
  StoreU16(bytes + 482, 24);
  StoreU16(bytes + 485, 3);
  bytes[915] = 2;
  bytes[916] = 1;
  bytes[957] = 'Z';
}

// A user base of named users whose other bytes are recognisable filler.
class MemberMergeTest : public ::testing::Test {
 protected:
  // The settings are filled before Build, because Build starts a plan whose record for new users
  // is made from them. Each value matches the one WithFixtureDefaults writes, so the two lists
  // have to change together.
  MemberMergeTest() {
    settings.BasicSecurity = kBasic;
    settings.SiteNumber = 7;
    settings.Attribute = 0x40;
    settings.Attribute2 = 0x21;
    settings.Flags = {1, 2, 4, 8};
    settings.Credit = 1000;
    settings.Pending = -5;
    settings.ScreenLength = 24;
    settings.Group = 3;
    settings.Language = 2;
    settings.DateFormat = 1;
    settings.DefaultProtocol = 'Z';
    Build({"Ann Lee", "John Smith", "Mary Major"});
  }

  // Byte i holds the low eight bits of i * 13 + seed, so neighbouring bytes and neighbouring users
  // differ and a write to the wrong place shows. With seed 1, byte 969 is 12598 mod 256 = 54. The
  // named fields are set after the filler, which would otherwise overwrite them.
  static RaUserRecord Filled(const std::string& name, int seed) {
    RaUserRecord user;
    for (std::size_t i = 0; i < user.bytes.size(); ++i) {
      user.bytes[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(seed));
    }
    user.SetName(name);
    user.SetHandle(name);
    user.SetSecurity(kOldLevel);
    // Stands for the old password: a test that still finds this value knows that the merge left
    // the password alone.
    user.SetPasswordCrc(0xDEADBEEF);
    user.Attribute() = 0x81;  // deleted mark set
    return user;
  }

  // Each name's index entry is made by the rule beside it (a-z for every name without one).
  void Build(const std::vector<std::string>& names, const std::vector<UpcaseRule>& rules = {}) {
    std::vector<std::uint8_t> users;
    std::vector<std::uint8_t> index;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const RaUserRecord user = Filled(names[i], static_cast<int>(i));
      users.insert(users.end(), user.bytes.begin(), user.bytes.end());
      const std::uint32_t crc = NameCrc(names[i], i < rules.size() ? rules[i] : UpcaseRule::kAToZ);
      // The same checksum goes into both halves of the entry, since the name and the handle of a
      // filled user are equal.
      const auto record = RaIndexRecord{crc, crc}.Encode();
      index.insert(index.end(), record.begin(), record.end());
    }
    testing::WriteBytes(dir / "USERS.BBS", users);
    testing::WriteBytes(dir / "USERSIDX.BBS", index);
    // The two companion files get nonzero filler, so the zeroed records appended for a new user
    // can be told from the old ones.
    testing::WriteBytes(dir / "USERSXI.BBS", std::vector<std::uint8_t>(200 * names.size(), 0x55));
    testing::WriteBytes(dir / "LASTREAD.BBS", std::vector<std::uint8_t>(400 * names.size(), 0x66));
    for (auto [file, name, size] :
         {std::tuple{&usersFile, "USERS.BBS", kUserRecordSize},
          std::tuple{&indexFile, "USERSIDX.BBS", kIndexRecordSize},
          std::tuple{&userXiFile, "USERSXI.BBS", kUserXiRecordSize},
          std::tuple{&lastReadFile, "LASTREAD.BBS", kLastReadRecordSize}}) {
      *file = RecordFile();
      // A failed assertion here leaves Build only, not the calling test, which then goes on with
      // an unfinished base.
      ASSERT_EQ(file->OpenExisting(dir / name, size), 0);
    }
    index_.Load(indexFile, 1 << 30, [](std::int64_t, std::int64_t) {});
    BeginPlan();
  }

  // The size is refreshed first because a commit may have lengthened the file since it was opened.
  // The plan takes the record count as its starting point: with three users in the file, the first
  // new one gets position 4.
  void BeginPlan() {
    usersFile.RefreshSize();
    plan.Begin(static_cast<std::int32_t>(usersFile.SizeInRecords()), NewUserRecord(settings),
               context.rules.NewEntryRule());
  }

  // Each member is committed as it is merged, unless the test looks at the plan alone.
  void Merge(const std::string& name, std::int32_t number, std::uint16_t level, std::int32_t expiry,
             std::uint8_t action) {
    // The rules a test gives the context are those of the plan's new entries.
    if (plan.Empty()) BeginPlan();
    // The merge expects the name in scrambled form, so the plain name of the test is scrambled on
    // the way in.
    MergeMember(context, ScrambleText(name), Trailer(number, level, expiry, action));
    if (commitEach) Commit();
  }

  // Writes the plan to the four files and starts the next one from their new size. If the commit
  // does not succeed, the assertion returns before BeginPlan and the old plan stays in place.
  void Commit() {
    CommitTarget target{{usersFile, indexFile, userXiFile, lastReadFile},
                        dir / "USERS.BBS",
                        dir / "MERLAN.JNL",
                        dir / "MERLANJN.TMP",
                        std::nullopt,
                        {2026, 12, 22, 2, 10, 30, 0}};
    RunJournal journal;
    ASSERT_EQ(CommitPlan(target, plan, journal, [](const std::string&) {}).outcome,
              CommitOutcome::kCommitted);
    BeginPlan();
  }

  // Reads from the file on disk, not through the plan, so changes that are planned but not
  // committed do not show. Positions count from 1: user 2 starts at byte 1016. The position must
  // exist, as nothing here checks it against the file's length.
  RaUserRecord User(std::int32_t position) {
    const auto bytes = ReadBytes(dir / "USERS.BBS");
    RaUserRecord user;
    std::copy_n(bytes.begin() + (position - 1) * 1016, 1016, user.bytes.begin());
    return user;
  }

  std::int64_t Users() {
    return static_cast<std::int64_t>(ReadBytes(dir / "USERS.BBS").size()) / 1016;
  }

  // Takes the contents of all four files for comparing before and after. Tests also pick files by
  // place: 1 is the index, 2 is USERSXI.BBS and 3 is LASTREAD.BBS.
  std::vector<std::vector<std::uint8_t>> Files() {
    return {ReadBytes(dir / "USERS.BBS"), ReadBytes(dir / "USERSIDX.BBS"),
            ReadBytes(dir / "USERSXI.BBS"), ReadBytes(dir / "LASTREAD.BBS")};
  }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the record
  // files opened in it.
  TempDir dir;
  SettingsRecord settings;
  RecordFile usersFile, indexFile, userXiFile, lastReadFile;
  NameIndex index_;
  RunPlan plan;
  // Shows the users as the plan would leave them. It is tied to usersFile and plan, so it has to
  // be declared after both.
  PlannedUsers base{usersFile, plan};
  // When false, merges pile up in the plan and the files stay as they are until the test calls
  // Commit itself.
  bool commitEach = true;
  RunCounters counters;
  // The merge counts into the fixture's own counters, which is why tests can set them to zero and
  // read them without touching the context.
  MergeContext context{.settings = settings,
                       .siteAddend = kAddend,
                       .today = 20261222,
                       .index = index_,
                       .base = base,
                       .counters = counters};
};

// One row of the outcome table. The counters are listed as added, updated, moved, deleted, so {0,
// 0, 1, 1} is a user moved to the basic level and also deleted. In rows whose counters are all
// zero the last two fields are not looked at.
struct Outcome {
  int action;
  bool known;
  bool lapsed;
  RunCounters counters;
  std::uint16_t security;  // of the known user, or of the user created
  int deletedMark;         // of the known user: 1 set, 0 clear
};

// For a known member with time left, actions 1 to 4 update and 5 deletes. Once lapsed, 1, 2, 3, 5
// and 6 move the user to the basic level, 5 counting a deletion as well, while 0 and 4 do nothing.
// An unknown member is created by 1 to 4 with time left; the lapsed rows for 1 and 4 create
// nobody.
TEST_F(MemberMergeTest, OutcomeOfEveryActionForKnownAndUnknownMembers) {
  const Outcome outcomes[] = {
      {0, true, false, {}, kOldLevel, 1},
      {1, true, false, {0, 1, 0, 0}, kNewLevel, 0},
      {2, true, false, {0, 1, 0, 0}, kNewLevel, 0},
      {3, true, false, {0, 1, 0, 0}, kNewLevel, 0},
      {4, true, false, {0, 1, 0, 0}, kNewLevel, 0},
      {5, true, false, {0, 0, 0, 1}, kOldLevel, 1},
      {6, true, false, {}, kOldLevel, 1},
      {255, true, false, {}, kOldLevel, 1},
      {0, true, true, {}, kOldLevel, 1},
      {1, true, true, {0, 0, 1, 0}, kBasic, 1},
      {2, true, true, {0, 0, 1, 0}, kBasic, 1},
      {3, true, true, {0, 0, 1, 0}, kBasic, 1},
      {4, true, true, {}, kOldLevel, 1},
      {5, true, true, {0, 0, 1, 1}, kBasic, 1},
      {6, true, true, {0, 0, 1, 0}, kBasic, 1},
      {0, false, false, {}, 0, 0},
      {1, false, false, {1, 0, 0, 0}, kNewLevel, 0},
      {2, false, false, {1, 0, 0, 0}, kNewLevel, 0},
      {3, false, false, {1, 0, 0, 0}, kNewLevel, 0},
      {4, false, false, {1, 0, 0, 0}, kNewLevel, 0},
      {5, false, false, {}, 0, 0},
      {9, false, false, {}, 0, 0},
      {1, false, true, {}, 0, 0},
      {4, false, true, {}, 0, 0},
  };
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(::testing::Message() << "action " << o.action << (o.known ? " known" : " unknown")
                                      << (o.lapsed ? " lapsed" : ""));
    // Each row starts from a fresh base, as a user already changed by the row before would give
    // other counts.
    Build({"Ann Lee", "John Smith", "Mary Major"});
    counters = {};
    const auto before = Files();
    Merge(o.known ? "John Smith" : "New Member", 42, kNewLevel, o.lapsed ? kPast : kFuture,
          static_cast<std::uint8_t>(o.action));
    EXPECT_EQ(counters, o.counters);
    // Nothing counted must also mean nothing written: all four files have to be identical to the
    // last byte.
    if (o.counters == RunCounters{}) {
      EXPECT_EQ(Files(), before);
      continue;
    }
    if (o.known) {
      EXPECT_EQ(Users(), 3);
      const RaUserRecord user = User(2);
      EXPECT_EQ(user.Security(), o.security);
      // The filled user starts with the deleted mark set, so 0 here shows that an update cleared
      // it, while a move to the basic level leaves it at 1.
      EXPECT_EQ(user.Attribute() & kDeletedMark, o.deletedMark);
    } else {
      ASSERT_EQ(Users(), 4);
      EXPECT_EQ(User(4).Name().view(), "New Member");
      EXPECT_EQ(User(4).Security(), o.security);
    }
  }
}

// Actions 1 and 3 add the site's addend to the folded number, 2 and 4 do not. New users and resets
// (3 and 4) get a derived password. A refresh (1 and 2) uses the plain decimal text, and only when
// the level changes: action 1 at the new level stores the checksum of "1012468", and at the old
// level it keeps the old one.
TEST_F(MemberMergeTest, PasswordsByPathAndAction) {
  const std::int32_t number = 2000123;  // folded to 1000123 for the password
  const std::int32_t folded = 1000123;
  const struct {
    const char* name;
    int action;
    std::uint16_t level;
    std::uint32_t password;
  } cases[] = {
      {"New One", 1, kNewLevel, PasswordCrcOf(DerivePassword(folded + kAddend))},
      {"New One", 2, kNewLevel, PasswordCrcOf(DerivePassword(folded))},
      {"New One", 3, kNewLevel, PasswordCrcOf(DerivePassword(folded + kAddend))},
      {"New One", 4, kNewLevel, PasswordCrcOf(DerivePassword(folded))},
      {"John Smith", 1, kNewLevel, PasswordCrcOf(std::to_string(folded + kAddend))},
      {"John Smith", 2, kNewLevel, PasswordCrcOf(std::to_string(folded))},
      {"John Smith", 1, kOldLevel, 0xDEADBEEF},
      {"John Smith", 2, kOldLevel, 0xDEADBEEF},
      {"John Smith", 3, kOldLevel, PasswordCrcOf(DerivePassword(folded + kAddend))},
      {"John Smith", 4, kOldLevel, PasswordCrcOf(DerivePassword(folded))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " action " << c.action << " level " << c.level);
    Build({"Ann Lee", "John Smith"});
    Merge(c.name, number, c.level, kFuture, static_cast<std::uint8_t>(c.action));
    const std::int32_t position = index_.FindUserPosition(c.name);
    ASSERT_GT(position, 0);
    const RaUserRecord user = User(position);
    EXPECT_EQ(user.PasswordCrc(), c.password);
    // The clear copy of the password, bytes 969 to 984, goes with the old password and is
    // zero in a new user; its neighbours stay as they were.
    const bool known = position <= 2;
    const bool changed = c.password != 0xDEADBEEF;
    // Seed 1 is the one Build gave the second user, so this repeats the filler of the known user.
    // For a new user the expected byte is 0 and the filler is not used.
    const RaUserRecord filler = Filled(c.name, 1);
    // The range takes in one byte on either side of the sixteen, so clearing too much shows as
    // well as clearing too little.
    for (std::size_t offset = 968; offset <= 985; ++offset) {
      const bool copy = offset >= 969 && offset <= 984;
      const std::uint8_t expected = !known || (copy && changed) ? 0 : filler.bytes[offset];
      EXPECT_EQ(user.bytes[offset], expected) << "byte " << offset;
    }
  }
}

// The number 7 is not folded, and 7 + -2000000 = -1999993; the minus sign is part of the password
// text. The level has to change here, or the refresh would keep the old password.
TEST_F(MemberMergeTest, DecimalPasswordOfANegativeSum) {
  context.siteAddend = -2000000;
  Merge("John Smith", 7, kNewLevel, kFuture, 1);
  EXPECT_EQ(User(2).PasswordCrc(), PasswordCrcOf("-1999993"));
}

// The member's level equals the user's, so the password and its clear copy stay. The attribute
// goes from 0x81 to 0x80, losing only the deleted mark, and the name keeps its stored capitals
// although the member came in small letters.
TEST_F(MemberMergeTest, RefreshRenewsOnlyItsFieldsAndKeepsEveryOtherByte) {
  const RaUserRecord before = User(2);
  Merge("john smith", 42, kOldLevel, kFuture, 1);
  RaUserRecord expected = before;
  expected.SetSecurity(kOldLevel);
  expected.Attribute() &= 0xFE;
  expected.SetSubscriptionDate("12-31-27");
  EXPECT_EQ(User(2).bytes, expected.bytes);
  EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
}

// What a board writes between the plan and the commit stays: its own fields, a flag of
// the same byte as the one the run changes; a field both change gets the member's value.
TEST_F(MemberMergeTest, TheBoardsChangesBetweenPlanAndCommitSurvive) {
  commitEach = false;
  const RaUserRecord before = User(2);
  Merge("john smith", 42, kOldLevel + 5, kFuture, 5);  // deleted: the flag in Attribute
  // Nothing has been committed yet, so this is still the record as it was built. The board's
  // change turns its attribute from 0x81 into 0xC1.
  RaUserRecord board = User(2);
  board.Attribute() = static_cast<std::uint8_t>(board.Attribute() ^ 0x40);  // another flag
  board.bytes[456] = static_cast<std::uint8_t>(board.bytes[456] + 1);       // calls
  auto users = ReadBytes(dir / "USERS.BBS");
  // Only user 2 is replaced, starting at byte 1016; the commit that follows has to work on this
  // newer record and not on the one the plan was made from.
  std::copy(board.bytes.begin(), board.bytes.end(), users.begin() + 1016);
  testing::WriteBytes(dir / "USERS.BBS", users);
  Commit();
  RaUserRecord expected = board;
  expected.Attribute() |= 0x01;
  EXPECT_EQ(User(2).bytes, expected.bytes);
  EXPECT_NE(User(2).bytes, before.bytes);
}

// A reset takes the whole attribute byte from the settings, so the deleted mark goes because 0x40
// replaces 0x81. Bytes that are neither a settings default nor set by the merge itself must keep
// their filler.
TEST_F(MemberMergeTest, ResetAppliesTheSettingsDefaults) {
  const RaUserRecord before = User(2);
  Merge("John Smith", 42, kNewLevel, kFuture, 4);
  RaUserRecord expected = before;
  expected.SetSecurity(kNewLevel);
  expected.SetSubscriptionDate("12-31-27");
  expected.SetPasswordCrc(PasswordCrcOf(DerivePassword(42)));
  std::fill_n(expected.bytes.begin() + 969, 16, 0);
  WithFixtureDefaults(expected);
  EXPECT_EQ(User(2).bytes, expected.bytes);
}

TEST_F(MemberMergeTest, EachSettingsDefaultLandsAtItsOffset) {
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
    std::vector<std::uint8_t> bytes;
    std::function<void(SettingsRecord&)> set;
  };
  // Wide values have differing bytes so that a wrong byte order shows: Credit 0x04030201 must lie
  // in the file as 01 02 03 04, and ScreenLength 0x6162 as 62 61.
  const std::vector<Field> fields = {
      {"Attribute", 434, 1, {0x91}, [](SettingsRecord& s) { s.Attribute = 0x91; }},
      {"Attribute2", 435, 1, {0x92}, [](SettingsRecord& s) { s.Attribute2 = 0x92; }},
      {"Flags",
       436,
       4,
       {0x11, 0x22, 0x33, 0x44},
       [](SettingsRecord& s) {
         s.Flags = {0x11, 0x22, 0x33, 0x44};
       }},
      {"Credit",
       440,
       4,
       {0x01, 0x02, 0x03, 0x04},
       [](SettingsRecord& s) { s.Credit = 0x04030201; }},
      {"Pending", 444, 4, {0xFE, 0xFF, 0xFF, 0xFF}, [](SettingsRecord& s) { s.Pending = -2; }},
      {"ScreenLength", 482, 2, {0x62, 0x61}, [](SettingsRecord& s) { s.ScreenLength = 0x6162; }},
      {"Group", 485, 2, {0x82, 0x81}, [](SettingsRecord& s) { s.Group = 0x8182; }},
      {"Language", 915, 1, {0xA5}, [](SettingsRecord& s) { s.Language = 0xA5; }},
      {"DateFormat", 916, 1, {0xB6}, [](SettingsRecord& s) { s.DateFormat = 0xB6; }},
      {"DefaultProtocol", 957, 1, {'Z'}, [](SettingsRecord& s) { s.DefaultProtocol = 'Z'; }},
  };
  // The user a merge creates under these settings; it starts as a zeroed record.
  const auto created = [this](const SettingsRecord& defaults) {
    // The settings have to be in place before Build, which makes the plan's record for new users
    // from them.
    settings = defaults;
    Build({"Ann Lee"});
    Merge("New Member", 42, kNewLevel, kFuture, 2);
    return User(2);
  };
  SettingsRecord zero;
  // The protocol is set to zero explicitly, because the baseline must be 0 at each tested offset
  // for the field's own value to stand out.
  zero.DefaultProtocol = 0;
  zero.SiteNumber = 7;
  const RaUserRecord baseline = created(zero);
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    ASSERT_EQ(field.bytes.size(), field.width);
    // Each round changes a single setting from the zero state. Name, number, level and expiry are
    // the same in each round, so any other byte that differs from the baseline was written by
    // mistake.
    SettingsRecord defaults = zero;
    field.set(defaults);
    const RaUserRecord user = created(defaults);
    for (std::size_t i = 0; i < kUserRecordSize; ++i) {
      if (i >= field.offset && i < field.offset + field.width) {
        EXPECT_EQ(baseline.bytes[i], 0) << "byte " << i;
        EXPECT_EQ(user.bytes[i], field.bytes[i - field.offset]) << "byte " << i;
      } else {
        EXPECT_EQ(user.bytes[i], baseline.bytes[i]) << "byte " << i;
      }
    }
  }
}

TEST_F(MemberMergeTest, NewUserIsZeroOutsideItsFields) {
  const std::string name(40, 'x');
  Merge(name, 42, kNewLevel, kFuture, 2);
  ASSERT_EQ(Users(), 4);
  // Starts out as zeros; only the fields set below may differ from zero in the created user.
  RaUserRecord expected;
  expected.SetName(name.substr(0, 35));
  expected.SetHandle(name.substr(0, 35));
  expected.SetPasswordCrc(PasswordCrcOf(DerivePassword(42)));
  expected.SetSecurity(kNewLevel);
  expected.SetSubscriptionDate("12-31-27");
  WithFixtureDefaults(expected);
  EXPECT_EQ(User(4).bytes, expected.bytes);

  const auto files = Files();
  const std::uint32_t crc = NameCrc(name.substr(0, 35));
  const auto indexRecord = RaIndexRecord{crc, crc}.Encode();
  // The last entry of the index is 8 bytes long and holds the checksum of the cut name twice, not
  // that of the full 40 characters.
  EXPECT_TRUE(std::equal(indexRecord.begin(), indexRecord.end(), files[1].end() - 8));
  // Three old records and one new: each companion file grows by one record too, so that a position
  // means the same user in all four files.
  EXPECT_EQ(files[2].size(), 4 * 200u);
  EXPECT_TRUE(std::all_of(files[2].end() - 200, files[2].end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(files[3].size(), 4 * 400u);
  EXPECT_TRUE(std::all_of(files[3].end() - 400, files[3].end(), [](auto b) { return b == 0; }));

  // The cut name is found again: the next run refreshes instead of adding a copy.
  counters = {};
  Merge(name, 42, kNewLevel, kFuture, 2);
  EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
  EXPECT_EQ(Users(), 4);
}

// The second record, in capitals and with another action, has to find the user made by the first.
// That gives one added and one updated, and the level of the later record, 70, stands.
TEST_F(MemberMergeTest, SameNewNameTwiceInOneRunMakesOneUser) {
  Merge("Twice Named", 42, kNewLevel, kFuture, 2);
  Merge("TWICE NAMED", 42, 70, kFuture, 1);
  EXPECT_EQ(counters, (RunCounters{1, 1, 0, 0}));
  EXPECT_EQ(Users(), 4);
  EXPECT_EQ(User(4).Security(), 70);
}

// Numbers from 2000000 to 2999999 have the name cut at the percent sign, even where the tag is
// incomplete; outside that range the name stays whole. The member is of this site only if the tag
// is closed and its digits give the site number, so %07% counts for site 7 but %7 without its end
// does not.
TEST_F(MemberMergeTest, SiteTags) {
  const struct {
    const char* name;
    std::int32_t number;
    const char* stored;
    bool ownSite;
  } cases[] = {
      {"Kim Park%7%", 2000123, "Kim Park", true},
      {"Kim Park%07%", 2000123, "Kim Park", true},
      {"Kim Park%8%", 2000123, "Kim Park", false},
      {"Kim Park%12%", 2999999, "Kim Park", false},
      {"Kim Park%7", 2000123, "Kim Park", false},
      {"Kim Park%", 2000123, "Kim Park", false},
      {"Kim Park%x7%", 2000123, "Kim Park", false},
      {"Kim Park%7%", 123, "Kim Park%7%", false},
      {"Kim Park%7%", 3000000, "Kim Park%7%", false},
      {"Kim Park%7%", 1999999, "Kim Park%7%", false},
      {"Kim Park", 2000123, "Kim Park", false},
  };
  for (const auto& c : cases) {
    const MemberName member = StripSiteTag(c.name, c.number, 7);
    EXPECT_EQ(member.name, c.stored) << c.name << " " << c.number;
    EXPECT_EQ(member.ownSite, c.ownSite) << c.name << " " << c.number;
  }
}

TEST_F(MemberMergeTest, OwnSiteMembersKeepTheirLevelAndPassword) {
  Build({"Ann Lee", "Kim Park"});
  const RaUserRecord before = User(2);
  Merge("Kim Park%7%", 2000123, kNewLevel, kFuture, 1);
  // For a member of this site a refresh renews the date alone. Even the deleted mark stays, unlike
  // in the refresh of other members.
  RaUserRecord refreshed = before;
  refreshed.SetSubscriptionDate("12-31-27");
  EXPECT_EQ(User(2).bytes, refreshed.bytes);

  // A reset applies the settings defaults, here the attribute 0x40, but still leaves level and
  // password. The expiry is today, which does not count as lapsed.
  Merge("Kim Park%7%", 2000123, kNewLevel, kToday, 3);
  const RaUserRecord reset = User(2);
  EXPECT_EQ(reset.Security(), kOldLevel);
  EXPECT_EQ(reset.PasswordCrc(), 0xDEADBEEF);
  EXPECT_EQ(reset.SubscriptionDate().view(), "12-22-26");
  EXPECT_EQ(reset.Attribute(), 0x40);
  EXPECT_EQ(counters, (RunCounters{0, 2, 0, 0}));

  // A new member with this site's tag is created like any other.
  Merge("Lee Chan%7%", 2000123, kNewLevel, kFuture, 1);
  EXPECT_EQ(User(3).Name().view(), "Lee Chan");
  EXPECT_EQ(User(3).PasswordCrc(), PasswordCrcOf(DerivePassword(1000123 + kAddend)));
}

TEST_F(MemberMergeTest, LapseRuleEdges) {
  // Ending today is not lapsed.
  Merge("John Smith", 42, kNewLevel, kToday, 1);
  EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));

  // Expiry 0 is always lapsed; already at the basic level nothing is written.
  Build({"Ann Lee", "John Smith"});
  counters = {};
  Merge("John Smith", 42, kNewLevel, 0, 1);
  EXPECT_EQ(counters, (RunCounters{0, 0, 1, 0}));
  const auto afterMove = Files();
  Merge("John Smith", 42, kNewLevel, 0, 1);
  // The counters were not reset in between, so the total of one move shows that the second merge
  // added none.
  EXPECT_EQ(counters, (RunCounters{0, 0, 1, 0}));
  EXPECT_EQ(Files(), afterMove);

  // Deleting a lapsed user moves it down once; deleting again counts the deletion again.
  Build({"Ann Lee", "John Smith"});
  counters = {};
  Merge("John Smith", 42, kNewLevel, kPast, 5);
  Merge("John Smith", 42, kNewLevel, kPast, 5);
  EXPECT_EQ(counters, (RunCounters{0, 0, 1, 2}));
}

TEST_F(MemberMergeTest, SubscriptionDateDropsTheCentury) {
  EXPECT_EQ(SubscriptionDateText(DateTextToNumber("01-15-2024")), "01-15-24");
  EXPECT_EQ(SubscriptionDateText(DateTextToNumber("07-04-2000")), "07-04-00");
  EXPECT_EQ(SubscriptionDateText(0), "00-00-00");
}

// Positions above 32767 do not fit a signed 16-bit number; 39999 would turn into -25537. The base
// is large enough to expose such a cut anywhere between the index lookup and the file offset: user
// 39999 starts at byte 40637968.
TEST_F(MemberMergeTest, BasesBeyond32767UsersAreAddressedCorrectly) {
  std::vector<std::string> names;
  for (int i = 1; i <= 40000; ++i)
    names.push_back("User " + std::to_string(i));
  Build(names);
  Merge("User 39999", 42, kNewLevel, kFuture, 5);
  EXPECT_EQ(User(39999).Attribute() & kDeletedMark, 1);
  EXPECT_EQ(User(39999).Name().view(), "User 39999");
  // User 32768, the first beyond the 16-bit limit, must still have the attribute it was built
  // with.
  EXPECT_EQ(User(32767 + 1).Attribute(), 0x81);
  Merge("User 40001", 42, kNewLevel, kFuture, 1);
  EXPECT_EQ(Users(), 40001);
  EXPECT_EQ(index_.FindUserPosition("user 40001"), 40001);
}

// Distinct names with one checksum: a base of this size holds several such pairs.
constexpr std::pair<const char*, const char*> kCollidingNames[] = {
    {"Anna Sara Qvist-Ek", "Carl Lena Sandberg-Ulriksson"},
    {"Erik Karin Ahl-Nyberg", "Hans Sven Falk-Dahl"},
};

// Guards the test data: if these pairs stopped sharing a checksum, the tests that follow would
// pass without meeting a collision.
TEST(CollidingNames, ShareTheirChecksum) {
  for (const auto& [first, second] : kCollidingNames)
    EXPECT_EQ(NameCrc(first), NameCrc(second)) << first << " / " << second;
}

// A matching checksum is not enough, the name in the user record must match too. Otherwise the
// member counts as unknown: actions 1 to 4 create a third user, and 5 has nobody to delete.
TEST_F(MemberMergeTest, AMemberNeverChangesTheUserThatOnlySharesItsChecksum) {
  for (const auto& [user, member] : kCollidingNames) {
    SCOPED_TRACE(member);
    for (const int action : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(action);
      Build({"Ann Lee", user});
      const RaUserRecord namesake = User(2);
      counters = {};
      Merge(member, 42, kNewLevel, kFuture, static_cast<std::uint8_t>(action));
      EXPECT_EQ(User(2).bytes, namesake.bytes);
      if (action == 5) {
        EXPECT_EQ(counters, RunCounters{});
        EXPECT_EQ(Users(), 2);
      } else {
        EXPECT_EQ(counters, (RunCounters{1, 0, 0, 0}));
        ASSERT_EQ(Users(), 3);
        EXPECT_EQ(User(3).Name().view(), member);
        // Both entries stay in the index; a later record finds the user just made.
        counters = {};
        Merge(member, 42, 70, kFuture, 2);
        EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
        EXPECT_EQ(User(3).Security(), 70);
        EXPECT_EQ(User(2).bytes, namesake.bytes);
      }
    }
  }
}

// The search has to go on past the namesake at position 1 and stop at the first user with the
// right name, position 2. The second copy at position 4 stays untouched.
TEST_F(MemberMergeTest, AMemberReachesItsOwnUserBehindANamesakeOfItsChecksum) {
  for (const auto& [user, member] : kCollidingNames) {
    SCOPED_TRACE(member);
    // The member's own user comes after the namesake, and again after a second copy of it.
    Build({user, member, "Ann Lee", member});
    const RaUserRecord namesake = User(1);
    const RaUserRecord secondCopy = User(4);
    counters = {};
    Merge(member, 42, kNewLevel, kFuture, 5);
    EXPECT_EQ(counters, (RunCounters{0, 0, 0, 1}));
    EXPECT_EQ(User(1).bytes, namesake.bytes);
    EXPECT_EQ(User(2).Attribute() & kDeletedMark, 1);
    EXPECT_EQ(User(4).bytes, secondCopy.bytes);
    // And the namesake still reaches its own user.
    counters = {};
    Merge(user, 42, kNewLevel, kFuture, 2);
    EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
    EXPECT_EQ(User(1).Security(), kNewLevel);
  }
}

TEST_F(MemberMergeTest, ANameCutToThirtyFiveCharactersKeepsNoTrailingBlank) {
  // 34 characters, a blank as the 35th, then more that the cut drops.
  const std::string name = "Maximilian Alexander Bartholomaeus Gustavsson";
  ASSERT_EQ(name[34], ' ');
  const std::string stored = name.substr(0, 34);
  Merge(name, 42, kNewLevel, kFuture, 2);
  ASSERT_EQ(Users(), 4);
  EXPECT_EQ(User(4).Name().view(), stored);
  EXPECT_EQ(User(4).Handle().view(), stored);
  const auto index = ReadBytes(dir / "USERSIDX.BBS");
  // The new user is the fourth, so its entry starts at byte 24, with the second checksum at byte
  // 28. Both are taken from the name without the blank.
  EXPECT_EQ(LoadU32(&index[3 * 8]), NameCrc(stored));
  EXPECT_EQ(LoadU32(&index[3 * 8 + 4]), NameCrc(stored));
  // Found again as it is stored.
  counters = {};
  Merge(name, 42, 70, kFuture, 2);
  EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
  EXPECT_EQ(Users(), 4);

  // A user stored earlier with the blank is still found, and keeps its name.
  Build({"Ann Lee", name.substr(0, 35)});
  counters = {};
  // Build made this entry from all 35 characters, blank included, so its checksum differs from
  // that of the trimmed name. The search has to succeed with the untrimmed form too, or the member
  // would be added a second time.
  Merge(name, 42, 70, kFuture, 2);
  EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
  EXPECT_EQ(Users(), 2);
  EXPECT_EQ(User(2).Security(), 70);
  EXPECT_EQ(User(2).Name().view(), name.substr(0, 35));
}

// Names in code page 437: u-umlaut 81h, o-umlaut 94h, a-ring 86h.
const std::string kMueller = "Hans M\x81ller";
// The literal is split because a hex escape takes in all hex digits that follow it: written in one
// piece, the b and e of "berg" would become part of the character code.
const std::string kOeberg =
    "Sven \x94"
    "berg";
const std::string kAasa = "\x86sa Berg";

// A base described by the rule behind each accented name's entry, and the rule that new entries
// are then expected to follow.
struct RulesCase {
  const char* name;
  std::vector<UpcaseRule> entries;  // of kMueller, kOeberg, kAasa
  UpcaseRule newEntries;
};

TEST_F(MemberMergeTest, BasesOfEitherUpcasingRuleOrBoth) {
  using enum UpcaseRule;
  const RulesCase cases[] = {
      {"a-z entries only", {kAToZ, kAToZ, kAToZ}, kAToZ},
      {"accented entries only", {kAccented, kAccented, kAccented}, kAccented},
      {"mostly accented", {kAccented, kAToZ, kAccented}, kAccented},
      {"mostly a-z", {kAToZ, kAToZ, kAccented}, kAToZ},
  };
  for (const RulesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The users stand at positions 1 to 4 in this order. "Ann Lee" has no accented letter, so the
    // case is decided by the other three: with two accented entries out of three, new entries are
    // accented.
    Build({kMueller, "Ann Lee", kOeberg, kAasa}, {c.entries[0], kAToZ, c.entries[1], c.entries[2]});
    ASSERT_EQ(usersFile.SizeInRecords(), 4);
    // The rules are read from the index just built. They have to be set before the first merge,
    // which restarts the still empty plan and hands it the rule for new entries; the plan started
    // by Build still carries those of the previous case.
    context.rules = CheckNameIndex(usersFile, indexFile).rules;
    ASSERT_EQ(context.rules.NewEntryRule(), c.newEntries);
    counters = {};
    // Each known member is found in letters that both rules upper-case alike.
    Merge("HANS M\x81LLER", 42, 61, kFuture, 2);
    Merge(kOeberg, 42, 62, kFuture, 2);
    Merge("\x86SA BERG", 42, 63, kFuture, 2);
    EXPECT_EQ(counters, (RunCounters{0, 3, 0, 0}));
    EXPECT_EQ(User(1).Security(), 61);
    EXPECT_EQ(User(3).Security(), 62);
    EXPECT_EQ(User(4).Security(), 63);
    // A new user's entry is made by the rule most entries follow.
    const std::string newcomer = "J\x81rgen \x94st";
    Merge(newcomer, 42, 64, kFuture, 1);
    ASSERT_EQ(Users(), 5);
    const auto index = ReadBytes(dir / "USERSIDX.BBS");
    // The newcomer is the fifth user, so its entry starts at byte 32.
    EXPECT_EQ(LoadU32(&index[4 * 8]), NameCrc(newcomer, c.newEntries));
    EXPECT_EQ(LoadU32(&index[4 * 8 + 4]), NameCrc(newcomer, c.newEntries));
    counters = {};
    Merge("j\x81RGEN \x94ST", 42, 65, kFuture, 2);
    EXPECT_EQ(counters, (RunCounters{0, 1, 0, 0}));
    EXPECT_EQ(User(5).Security(), 65);
    // Where the base follows the accented rule, a capital accented letter is the same name.
    if (context.rules.UsesAccented()) {
      Merge("HANS M\x9aLLER", 42, 66, kFuture, 2);
      // 9Ah is the capital of 81h, and only the accented rule treats the two as one letter. If the
      // entry of user 1 was made by the a-z rule, its checksum does not match and the user stays
      // at 61.
      EXPECT_EQ(User(1).Security(), c.entries[0] == kAccented ? 66 : 61);
    }
  }
}

TEST_F(MemberMergeTest, AnAToZBaseIsReadAsItAlwaysWas) {
  // Only the a-z rule is tried: a name whose entry is accented is another user there.
  Build({kMueller, "Ann Lee"}, {UpcaseRule::kAToZ, UpcaseRule::kAToZ});
  context.rules = CheckNameIndex(usersFile, indexFile).rules;
  EXPECT_FALSE(context.rules.UsesAccented());
  Merge("HANS M\x9aLLER", 42, 61, kFuture, 2);
  // The capital form has another checksum under the a-z rule, so the member is added as a new user
  // and user 1 keeps its level.
  EXPECT_EQ(counters, (RunCounters{1, 0, 0, 0}));
  EXPECT_EQ(User(1).Security(), kOldLevel);
}

class MergeAccountTest : public MemberMergeTest {
 protected:
  // Members that change users in every way, a user twice in one run, a user made and
  // found again, and one who is neither known nor created.
  void MergeEveryKindOfChange() {
    // The order matters: the new member must be created before it is refreshed, and user 1 is
    // reset before its lapse moves it down. In all this makes 1 added, 3 updated, 2 moved and 1
    // deleted.
    Merge("John Smith", 42, kNewLevel, kFuture, 1);
    Merge("Mary Major", 43, kNewLevel, kPast, 5);
    Merge("New Member", 44, kNewLevel, kFuture, 2);
    Merge("NEW MEMBER", 44, 70, kFuture, 1);
    Merge("Ann Lee", 45, kOldLevel, kFuture, 4);
    Merge("Ann Lee", 45, kOldLevel, kPast, 1);
    Merge("Nobody Here", 46, kNewLevel, kPast, 1);
  }
};

// How often each kind of change occurs in the entries, as the counters count them.
RunCounters CountedChanges(const std::vector<UserChange>& entries) {
  RunCounters counted;
  for (const UserChange& entry : entries) {
    // One entry can carry several kinds, since all changes of a user in a run are gathered in it;
    // each kind counts by itself. Refreshes and resets share one counter.
    for (const UserChangeKind kind : entry.Kinds()) {
      switch (kind) {
        case UserChangeKind::kCreated:
          ++counted.AddedCount;
          break;
        case UserChangeKind::kRefreshed:
        case UserChangeKind::kReset:
          ++counted.UpdatedCount;
          break;
        case UserChangeKind::kMoved:
          ++counted.MovedCount;
          break;
        case UserChangeKind::kDeleted:
          ++counted.DeletedCount;
          break;
      }
    }
  }
  return counted;
}

TEST_F(MergeAccountTest, EveryCountedChangeIsNotedForTheUserItChanged) {
  RunChanges changes;
  context.changes = &changes;
  MergeEveryKindOfChange();
  EXPECT_EQ(counters, (RunCounters{1, 3, 2, 1}));
  // The merges reached the users in the order 2, 3, 4, 1, while the entries come back sorted by
  // position, one for each user.
  const std::vector<UserChange> entries = changes.TakeByPosition();
  EXPECT_EQ(CountedChanges(entries), counters);
  using enum UserChangeKind;
  // Before and after span the whole run, not a single change: user 4 goes from 0 straight to 70,
  // without a trace of the 60 it was created with. User 3 is moved and deleted but keeps its
  // password.
  const struct {
    std::int32_t position;
    std::vector<UserChangeKind> kinds;
    std::uint16_t securityBefore;
    std::uint16_t securityAfter;
    bool passwordChanged;
  } expected[] = {
      {1, {kReset, kMoved}, kOldLevel, kBasic, true},
      {2, {kRefreshed}, kOldLevel, kNewLevel, true},
      {3, {kMoved, kDeleted}, kOldLevel, kBasic, false},
      {4, {kCreated, kRefreshed}, 0, 70, true},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].position);
    const UserChange& entry = entries[i];
    EXPECT_EQ(entry.position, expected[i].position);
    EXPECT_EQ(entry.name.view(), User(entry.position).Name().view());
    EXPECT_EQ(entry.Kinds(), expected[i].kinds);
    EXPECT_EQ(entry.securityBefore, expected[i].securityBefore);
    EXPECT_EQ(entry.securityAfter, expected[i].securityAfter);
    EXPECT_EQ(entry.securityAfter, User(entry.position).Security());
    EXPECT_EQ(entry.PasswordChanged(), expected[i].passwordChanged);
    EXPECT_EQ(entry.passwordCrcAfter, User(entry.position).PasswordCrc());
  }
}

TEST_F(MergeAccountTest, ADryRunMergesAsARealRunDoesAndWritesNothing) {
  commitEach = false;
  RunChanges dryChanges;
  context.changes = &dryChanges;
  const auto before = Files();
  MergeEveryKindOfChange();
  EXPECT_EQ(Files(), before);
  // A copy is needed, as the real run below starts the same counters again from zero.
  const RunCounters dryCounters = counters;
  std::vector<RaUserRecord> wouldBe;
  for (std::int32_t position = 1; position <= 4; ++position)
    wouldBe.push_back(ReadUser(base, position));

  // Drops the dry run's plan and reloads the index from fresh files, so the real run starts from
  // the same state and does not find the member that was only planned.
  Build({"Ann Lee", "John Smith", "Mary Major"});
  commitEach = true;
  counters = {};
  RunChanges realChanges;
  context.changes = &realChanges;
  MergeEveryKindOfChange();
  EXPECT_EQ(counters, dryCounters);
  ASSERT_EQ(Users(), 4);
  for (std::int32_t position = 1; position <= 4; ++position) {
    // Positions count from 1 and the vector from 0. Position 4 existed only in the plan during the
    // dry run, so this also compares a planned new user with the one really written.
    EXPECT_EQ(User(position).bytes, wouldBe[static_cast<std::size_t>(position - 1)].bytes)
        << position;
  }
  std::ostringstream dryListing;
  std::ostringstream realListing;
  // The listings are compared as text, which covers the order of the entries as well as what is
  // printed for each.
  WriteChangeListing(dryChanges.TakeByPosition(), dryListing);
  WriteChangeListing(realChanges.TakeByPosition(), realListing);
  EXPECT_EQ(dryListing.str(), realListing.str());
}

}  // namespace
}  // namespace merlan
