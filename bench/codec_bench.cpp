// The per-member text and number work: unscrambling the name, decoding the trailer's
// numbers and taking the name's checksum.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "converter/member_database.h"

namespace merlan {
namespace {

// A few hundred different texts of one length, so that no single input is learnt.
std::vector<std::string> TextsOfLength(std::size_t length) {
  std::vector<std::string> texts;
  for (std::string name : bench::MemberNames(256)) {
    // Longer names are cut and shorter ones padded with x. The longest name possible here,
    // "Quentin Torstensson 255", has 23 characters, so length 35 always pads, while length 8
    // usually cuts the index off.
    name.resize(length, 'x');
    texts.push_back(name);
  }
  return texts;
}

// The texts are scrambled before the timed loop, so only the unscrambling is measured.
void BM_UnscrambleText(benchmark::State& state) {
  std::vector<std::string> scrambled;
  int key = 1;
  for (const std::string& text : TextsOfLength(static_cast<std::size_t>(state.range(0)))) {
    scrambled.push_back(ScrambleTextWithKey(text, key));
    // The key steps through 1 to 9 and back to 1 (8 % 9 + 1 = 9, 9 % 9 + 1 = 1), so the inputs do
    // not share one key.
    key = key % 9 + 1;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(UnscrambleText(scrambled[next]));
    next = (next + 1) % scrambled.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnscrambleText)->Arg(8)->Arg(20)->Arg(35);

void BM_DecodeScrambledNumber(benchmark::State& state) {
  std::vector<std::array<std::uint8_t, 4>> stored;
  // The values run from 1,000,000 to 3,019,345, all too large for two bytes.
  for (std::int32_t value = 0; value < 256; ++value)
    stored.push_back(EncodeScrambledNumber<4>(static_cast<std::uint32_t>(value * 7919 + 1000000)));
  const auto width = static_cast<std::size_t>(state.range(0));
  std::size_t next = 0;
  for (auto _ : state) {
    // The span covers the first width bytes of a four-byte entry, so width must not exceed 4. For
    // widths 1 and 2 this decodes just a part of the stored number, and the result is not compared
    // with anything.
    benchmark::DoNotOptimize(DecodeScrambledNumber({stored[next].data(), width}));
    next = (next + 1) % stored.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeScrambledNumber)->Arg(1)->Arg(2)->Arg(4);

// What the merge decodes of every trailer: the four fields and the expiry day.
void BM_DecodeMemberTrailer(benchmark::State& state) {
  std::vector<MemberTrailer> trailers;
  for (std::int32_t i = 0; i < 256; ++i) {
    std::vector<std::uint8_t> record;
    // The level reaches 255 * 3 = 765 and so uses both of its bytes; the last numeric field cycles
    // through 0 to 6.
    AppendKoraMember(record, {"Name",
                              1000000 + i,
                              static_cast<std::uint16_t>(i * 3),
                              DateTextToNumber("12-31-2030"),
                              static_cast<std::uint8_t>(i % 7),
                              {}});
    MemberTrailer trailer;
    // The trailer is the tail of the encoded record, so it is found by counting back from the end,
    // whatever the length of the name before it.
    std::copy(record.end() - kMemberTrailerLength, record.end(), trailer.bytes.begin());
    trailers.push_back(trailer);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const MemberTrailer& trailer = trailers[next];
    // Each result is kept alive on its own, as the compiler could otherwise drop a decode whose
    // value goes unused.
    benchmark::DoNotOptimize(trailer.ActionCode());
    benchmark::DoNotOptimize(trailer.MemberNumber());
    benchmark::DoNotOptimize(trailer.SecurityLevel());
    benchmark::DoNotOptimize(DateNumberToSortable(trailer.ExpiryDate()));
    next = (next + 1) % trailers.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMemberTrailer);

void BM_NameCrc(benchmark::State& state) {
  const std::vector<std::string> names = TextsOfLength(static_cast<std::size_t>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NameCrc(names[next]));
    next = (next + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
  // Iterations times the argument is the exact byte count, because TextsOfLength gives every text
  // that length.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NameCrc)->Arg(8)->Arg(20)->Arg(35);

}  // namespace
}  // namespace merlan
