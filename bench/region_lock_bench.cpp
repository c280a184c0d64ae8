// What a region lock around each write of a record costs the commit: the write alone, the
// write inside a lock set under the file's flock or alone, and a run of adjacent records
// locked and written as one range.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/region_lock.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

constexpr std::int64_t kRecordSize = 1016;
constexpr std::int64_t kRecords = 4096;

// A file of records in the system's temporary directory, removed afterwards.
class RecordsFile {
 public:
  RecordsFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "merlan-lock-XXXXXX").string();
    fd_ = mkstemp(pattern.data());
    path_ = pattern;
    const std::vector<std::uint8_t> bytes(kRecordSize * kRecords, 0x5A);
    if (fd_ < 0 ||
        pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<std::int64_t>(bytes.size()))
      std::abort();
  }
  RecordsFile(const RecordsFile&) = delete;
  RecordsFile& operator=(const RecordsFile&) = delete;
  ~RecordsFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Writes `records` adjacent records at each step, locked as one range when asked.
void WriteRecords(benchmark::State& state, bool lock, RegionLockEntry entry) {
  const RecordsFile file;
  const auto records = static_cast<std::int64_t>(state.range(0));
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRecordSize * records), 0xA5);
  std::int64_t position = 0;
  for (auto _ : state) {
    const ByteRange range{position * kRecordSize, records * kRecordSize};
    if (lock && !TryLockRegion(file.fd(), range, entry).locked()) std::abort();
    if (Sys().pwrite(file.fd(), bytes.data(), bytes.size(), range.start) !=
        static_cast<std::int64_t>(bytes.size()))
      std::abort();
    if (lock) UnlockRegion(file.fd(), range);
    position = (position + records) % (kRecords - records);
  }
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_WriteRecords(benchmark::State& state) {
  WriteRecords(state, false, RegionLockEntry::kAlone);
}
void BM_WriteRecordsLockedUnderFlock(benchmark::State& state) {
  WriteRecords(state, true, RegionLockEntry::kUnderFlock);
}
void BM_WriteRecordsLockedAlone(benchmark::State& state) {
  WriteRecords(state, true, RegionLockEntry::kAlone);
}
BENCHMARK(BM_WriteRecords)->Arg(1)->Arg(16);
BENCHMARK(BM_WriteRecordsLockedUnderFlock)->Arg(1)->Arg(16);
BENCHMARK(BM_WriteRecordsLockedAlone)->Arg(1)->Arg(16);

}  // namespace
}  // namespace merlan
