// The name lookup in a user base of 100,000 users, the loading of its index and the check
// of the index against the names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/index_check.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "converter/name_index.h"
#include "platform/record_file.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

constexpr std::size_t kUsers = 100000;

// The users' names and an index of them, as loaded at the start of a run.
struct IndexedBase {
  IndexedBase() : names(bench::MemberNames(2 * kUsers)) {
    for (std::size_t i = 0; i < kUsers; ++i)
      index.Add(NameCrc(names[i]), static_cast<std::int32_t>(i + 1));
    // The names are looked up in the order they were made, so that reading them stays
    // cheap, as the merge's name in hand is; the slots they probe are spread by the hash.
  }
  std::vector<std::string> names;  // the users first, then as many non-users
  NameIndex index;
};

const IndexedBase& Base() {
  static const IndexedBase base;
  return base;
}

// range(0): 1 looks up users, 0 names that are not in the base.
void BM_NameIndexFindUserPosition(benchmark::State& state) {
  const IndexedBase& base = Base();
  const std::size_t first = state.range(0) == 1 ? 0 : kUsers;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(base.index.FindUserPosition(base.names[first + next]));
    next = next + 1 == kUsers ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameIndexFindUserPosition)->ArgName("known")->Arg(1)->Arg(0);

// The lookup alone, with the checksum already taken.
void BM_NameIndexFind(benchmark::State& state) {
  const IndexedBase& base = Base();
  std::vector<std::uint32_t> crcs;
  for (std::size_t i = 0; i < kUsers; ++i)
    crcs.push_back(NameCrc(base.names[i]));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(base.index.Find(crcs[next]));
    next = next + 1 == kUsers ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameIndexFind);

// Loading USERSIDX.BBS of 100,000 users from a file in the page cache.
void BM_NameIndexLoad(benchmark::State& state) {
  testing::TempDir dir;
  const std::string path = dir / kIndexFileName;
  {
    RecordFile file;
    if (file.Create(path, kIndexRecordSize) != 0) {
      state.SkipWithError("cannot create the index file");
      return;
    }
    std::vector<std::uint8_t> records;
    for (std::size_t i = 0; i < kUsers; ++i) {
      const std::uint32_t crc = NameCrc(Base().names[i]);
      const auto bytes = RaIndexRecord{crc, crc}.Encode();
      records.insert(records.end(), bytes.begin(), bytes.end());
    }
    file.Write(records);
  }
  RecordFile file;
  if (file.OpenExisting(path, kIndexRecordSize) != 0) {
    state.SkipWithError("cannot open the index file");
    return;
  }
  NameIndex index;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.Load(file, std::int64_t{1} << 40, [](auto, auto) {}));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUsers));
}
BENCHMARK(BM_NameIndexLoad)->Unit(benchmark::kMillisecond);

// Comparing USERSIDX.BBS with the names of USERS.BBS, 100,000 users in the page cache.
void BM_CheckNameIndex(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<std::uint8_t> users;
  std::vector<std::uint8_t> index;
  for (std::size_t i = 0; i < kUsers; ++i) {
    RaUserRecord user;
    user.SetName(Base().names[i]);
    users.insert(users.end(), user.bytes.begin(), user.bytes.end());
    const std::uint32_t crc = NameCrc(Base().names[i]);
    const auto bytes = RaIndexRecord{crc, crc}.Encode();
    index.insert(index.end(), bytes.begin(), bytes.end());
  }
  testing::WriteBytes(dir / kUsersFileName, users);
  testing::WriteBytes(dir / kIndexFileName, index);
  RecordFile usersFile;
  RecordFile indexFile;
  if (usersFile.OpenExisting(dir / kUsersFileName, kUserRecordSize) != 0 ||
      indexFile.OpenExisting(dir / kIndexFileName, kIndexRecordSize) != 0) {
    state.SkipWithError("cannot open the user files");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckNameIndex(usersFile, indexFile).mismatchPosition);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUsers));
}
BENCHMARK(BM_CheckNameIndex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merlan
