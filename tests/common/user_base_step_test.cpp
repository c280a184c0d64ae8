/*
 * Checks how the lengths of the four user files are judged against each other. CheckStep gets the
 * lengths alone, divides each by its record size and lists the departures; InStep and
 * FaultBesideIndex then sum up how grave they are.
 */
#include "common/user_base_step.h"

#include <gtest/gtest.h>

#include <vector>

namespace merlan {
namespace {

// One departure as a row expects it: the whole records in the file, and the bytes left over behind
// them. LASTREAD.BBS at 817 bytes is two records of 400 and 17 bytes.
struct Found {
  StepDeparture kind;
  UserFile file;
  std::int64_t records;
  std::int64_t partBytes;
};

TEST(UserBaseStep, EachDepartureIsAFaultOrANoteAsItsRuleSays) {
  using D = StepDeparture;
  using F = UserFile;
  // Three users: USERS.BBS 3048 bytes, USERSIDX.BBS 24, USERSXI.BBS 600, LASTREAD.BBS 1200.
  const struct {
    // A side file that is short or ends in a part record leaves the base in step, as a note. An
    // index without exactly one entry per user, a part record in USERS.BBS or a side file with
    // more whole records than users is a fault.
    const char* about;
    FileLengths lengths;
    bool inStep;
    std::vector<Found> found;
  } cases[] = {
      {"in step", {3048, 24, 600, 1200}, true, {}},
      {"empty", {0, 0, 0, 0}, true, {}},
      {"part user", {3048 + 5, 24, 600, 1200}, false, {{D::kUsersPartRecord, F::kUsers, 3, 5}}},
      {"index short", {3048, 16, 600, 1200}, false, {{D::kIndexNotOnePerUser, F::kIndex, 2, 0}}},
      {"index long", {3048, 32, 600, 1200}, false, {{D::kIndexNotOnePerUser, F::kIndex, 4, 0}}},
      {"index part entry",
       {3048, 27, 600, 1200},
       false,
       {{D::kIndexNotOnePerUser, F::kIndex, 3, 3}}},
      {"USERSXI.BBS empty", {3048, 24, 0, 1200}, true, {{D::kSideFileShorter, F::kUserXi, 0, 0}}},
      {"LASTREAD.BBS short, part record",
       {3048, 24, 600, 817},
       true,
       {{D::kSideFileShorter, F::kLastRead, 2, 17}}},
      {"USERSXI.BBS part record past the last user",
       {3048, 24, 650, 1200},
       true,
       {{D::kSidePartRecord, F::kUserXi, 3, 50}}},
      {"LASTREAD.BBS a user ahead",
       {3048, 24, 600, 1600},
       false,
       {{D::kSideFileLonger, F::kLastRead, 4, 0}}},
      {"USERS.BBS a user behind everything",
       {2032, 24, 600, 1200},
       false,
       {{D::kIndexNotOnePerUser, F::kIndex, 3, 0},
        {D::kSideFileLonger, F::kUserXi, 3, 0},
        {D::kSideFileLonger, F::kLastRead, 3, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    const StepCheck check = CheckStep(c.lengths);
    EXPECT_EQ(check.InStep(), c.inStep);
    // Stops here on a different count, since the loop indexes both lists. Departures are compared
    // by position, so their order counts too.
    ASSERT_EQ(check.departures.size(), c.found.size());
    for (std::size_t i = 0; i < c.found.size(); ++i) {
      EXPECT_EQ(check.departures[i].kind, c.found[i].kind) << i;
      EXPECT_EQ(check.departures[i].file, c.found[i].file) << i;
      EXPECT_EQ(check.departures[i].records, c.found[i].records) << i;
      EXPECT_EQ(check.departures[i].partBytes, c.found[i].partBytes) << i;
    }
  }
}

TEST(UserBaseStep, OnlyTheIndexCanBeMendedByRebuildingIt) {
  // 16 bytes are two index entries for three users, a fault of the index alone. Below, 800 bytes
  // make a fourth USERSXI.BBS record, and 3050 leave 2 bytes behind the third user.
  EXPECT_FALSE(CheckStep({3048, 16, 600, 1200}).FaultBesideIndex());
  EXPECT_TRUE(CheckStep({3048, 16, 800, 1200}).FaultBesideIndex());
  EXPECT_TRUE(CheckStep({3050, 24, 600, 1200}).FaultBesideIndex());
}

TEST(UserBaseStep, TheRecordSizesAreTheBasesOwn) {
  RecordSizes sizes;
  EXPECT_EQ(sizes.bytes, (std::array<std::int64_t, kUserFileCount>{1016, 8, 200, 400}));
  // A side file of another record size is judged by its own.
  sizes.bytes[IndexOf(UserFile::kUserXi)] = 251;
  // With records of 251 bytes, 753 are exactly three and 1004 are four, one more than the users.
  EXPECT_TRUE(CheckStep({3048, 24, 753, 1200}, sizes).departures.empty());
  EXPECT_FALSE(CheckStep({3048, 24, 1004, 1200}, sizes).InStep());
}

}  // namespace
}  // namespace merlan
