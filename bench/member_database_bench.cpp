// Reading the member database: the framing check over the whole file and the record
// reader of the merge loop, for 200,000 members in the page cache.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/build_info.h"
#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/network_constants.h"
#include "common/scrambler.h"
#include "converter/member_database.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

constexpr std::size_t kMembers = 200000;

class MemberDatabase {
 public:
  // The path is built from the directory, so dir_ has to stay declared before path_: members are
  // initialised in the order of their declaration.
  MemberDatabase() : path_(dir_ / "USERS.KRA") {
    std::vector<KoraMember> members;
    const std::int32_t expiry = DateTextToNumber("12-31-2030");
    std::int32_t number = 1000000;
    for (const std::string& name : bench::MemberNames(kMembers)) {
      // Numbers run from 1,000,000 to 1,199,999. The first gives 1,000,000 % 7 = 1, and the
      // following ones cycle through 0 to 6.
      members.push_back({name, number, 20, expiry, static_cast<std::uint8_t>(number % 7), {}});
      ++number;
    }
    const std::vector<std::uint8_t> bytes = KoraDatabase(members);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a benchmark opens the file.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const std::string& path() const { return path_; }

 private:
  testing::TempDir dir_;
  std::string path_;
};

const MemberDatabase& Database() {
  // Built on the first call and then shared by both benchmarks. That call comes from the
  // constructor of OpenDatabase, ahead of the timed loop.
  static const MemberDatabase database;
  return database;
}

// An open stream standing at the first member record.
struct OpenDatabase {
  explicit OpenDatabase(benchmark::State& state) {
    // After SkipWithError the benchmark's loop runs no iteration, so Start is not reached with a
    // file that failed to open.
    if (file.OpenExisting(Database().path(), 1) != 0) state.SkipWithError("cannot open");
  }
  bool Start() {
    // Each pass reads its stream to the end, so the next one gets a new stream. Replacing it and
    // checking the header are part of the measured time.
    stream.emplace(file);
    return ValidateKoraHeader(*stream, ScrambleText(kKindTag)).accepted;
  }
  RecordFile file;
  // Declared after file so that it is destroyed first, while the file it was built on still
  // exists.
  std::optional<KoraStream> stream;
};

void BM_CheckMemberFraming(benchmark::State& state) {
  OpenDatabase database(state);
  for (auto _ : state) {
    // Start has to come first, as it fills the optional that the framing check dereferences.
    if (!database.Start() || !CheckMemberFraming(*database.stream).whole) {
      state.SkipWithError("the database was refused");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMembers));
}
BENCHMARK(BM_CheckMemberFraming)->Unit(benchmark::kMillisecond);

void BM_ReadKoraRecords(benchmark::State& state) {
  OpenDatabase database(state);
  KoraUserRecord record;
  MemberTrailer trailer;
  for (auto _ : state) {
    if (!database.Start()) {
      state.SkipWithError("the database was refused");
      break;
    }
    while (!database.stream->Eof()) {
      // The record and the trailer are reused for every member, so nothing read earlier may be
      // needed after this call.
      ReadKoraRecord(*database.stream, record, trailer.bytes);
      benchmark::DoNotOptimize(KoraRecordText(record, 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMembers));
}
BENCHMARK(BM_ReadKoraRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merlan
