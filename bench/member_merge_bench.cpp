// One whole MergeMember on a user base in temporary files: a known user refreshed (one
// read and one write of USERS.BBS) and a new user created (four appends). The files
// live in the page cache, so the numbers are the cost of the system calls and of the
// merge's own work, not of a disk.
#include <benchmark/benchmark.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "common/settings_record.h"
#include "common/user_base_records.h"
#include "converter/member_merge.h"
#include "converter/name_index.h"
#include "converter/run_counters.h"
#include "converter/user_base.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

constexpr std::size_t kUsers = 10000;
constexpr std::int64_t kAppends = 20000;

MemberTrailer Trailer(std::int32_t number, std::uint16_t level, std::int32_t expiry,
                      std::uint8_t action) {
  return MemberTrailer{EncodeMemberTrailer(number, level, expiry, action)};
}

// The four user files of kUsers users, open as the converter opens them, with the index
// loaded and everything a merge needs.
class TemporaryBase {
 public:
  explicit TemporaryBase(const std::vector<std::string>& names) {
    std::vector<std::uint8_t> users, index;
    for (const std::string& name : names) {
      RaUserRecord user;
      user.SetName(name);
      user.SetHandle(name);
      user.SetSecurity(20);
      users.insert(users.end(), user.bytes.begin(), user.bytes.end());
      const std::uint32_t crc = NameCrc(user.Name().view());
      const auto key = RaIndexRecord{crc, crc}.Encode();
      index.insert(index.end(), key.begin(), key.end());
    }
    Fill(usersFile, kUsersFileName, kUserRecordSize, users);
    Fill(indexFile, kIndexFileName, kIndexRecordSize, index);
    Fill(userXiFile, kUserXiFileName, kUserXiRecordSize,
         std::vector<std::uint8_t>(names.size() * kUserXiRecordSize));
    Fill(lastReadFile, kLastReadFileName, kLastReadRecordSize,
         std::vector<std::uint8_t>(names.size() * kLastReadRecordSize));
    nameIndex.Load(indexFile, std::int64_t{1} << 40, [](auto, auto) {});
    settings.BasicSecurity = 10;
    settings.SiteNumber = 7;
    plan.Begin(static_cast<std::int32_t>(names.size()), NewUserRecord(settings), UpcaseRule::kAToZ);
  }

  MergeContext Context() { return {settings, 12345, today, nameIndex, base, counters}; }

  SettingsRecord settings;
  RunCounters counters;
  NameIndex nameIndex;

 private:
  void Fill(RecordFile& file, const char* name, std::size_t recordSize,
            const std::vector<std::uint8_t>& bytes) {
    if (file.Create(dir / name, recordSize) != 0) throw std::runtime_error("cannot create");
    // Record by record, as the converter appends users: the page cache then holds the
    // file as the converter's own appends leave it.
    for (std::size_t offset = 0; offset < bytes.size(); offset += recordSize)
      file.Write(std::span(bytes).subspan(offset, recordSize));
  }

  testing::TempDir dir;
  RecordFile usersFile, indexFile, userXiFile, lastReadFile;
  RunPlan plan;
  PlannedUsers base{usersFile, plan};
  std::int32_t today = DateNumberToSortable(DateTextToNumber("12-22-2026"));
};

// A known user refreshed with a changed level: read, new password, level, date, rewrite.
void BM_MergeMemberKnownUserRefresh(benchmark::State& state) {
  const std::vector<std::string> names = bench::MemberNames(kUsers);
  TemporaryBase base(names);
  MergeContext context = base.Context();
  const std::int32_t expiry = DateTextToNumber("12-31-2030");
  std::vector<std::string> scrambled;
  std::vector<MemberTrailer> trailers;
  // Every member of the base once, in steps that leave the neighbours of the last one.
  for (std::size_t i = 0; i < kUsers; ++i) {
    const std::size_t position = i * 7919 % kUsers;
    scrambled.push_back(ScrambleTextWithKey(names[position], static_cast<int>(i % 9) + 1));
    trailers.push_back(Trailer(1000000 + static_cast<std::int32_t>(position),
                               static_cast<std::uint16_t>(20 + i % 2 * 10), expiry, 2));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    MergeMember(context, scrambled[next], trailers[next]);
    next = next + 1 == kUsers ? 0 : next + 1;
  }
  if (base.counters.UpdatedCount != state.iterations()) state.SkipWithError("not refreshed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MergeMemberKnownUserRefresh)->Unit(benchmark::kMicrosecond);

// A member who is not yet a user: planned, with an index entry.
void BM_MergeMemberNewUser(benchmark::State& state) {
  TemporaryBase base(bench::MemberNames(kUsers));
  MergeContext context = base.Context();
  const std::int32_t expiry = DateTextToNumber("12-31-2030");
  std::vector<std::string> scrambled;
  for (const std::string& name : bench::MemberNames(static_cast<std::size_t>(kAppends), 4242))
    scrambled.push_back(ScrambleTextWithKey("New " + name, 5));
  const MemberTrailer trailer = Trailer(3000001, 20, expiry, 1);
  std::size_t next = 0;
  for (auto _ : state) {
    MergeMember(context, scrambled[next++], trailer);
  }
  if (base.counters.AddedCount != state.iterations()) state.SkipWithError("not created");
  state.SetItemsProcessed(state.iterations());
}
// A fixed count, as every iteration makes the files longer and needs a name of its own.
BENCHMARK(BM_MergeMemberNewUser)->Unit(benchmark::kMicrosecond)->Iterations(kAppends);

}  // namespace
}  // namespace merlan
