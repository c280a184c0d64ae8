// The journal reader. The input is a MERLAN.JNL: its header is decoded as the converter and
// merlanls decode it, its entries checked and walked. Whatever the bytes, nothing is read
// outside them; a header that decodes holds what re-encoding it gives back; every range
// of a checked entry lies inside its record and inside the entry.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/journal_format.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merlan;
  namespace at = journal_layout;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto fileSize = static_cast<std::int64_t>(size);

  if (const auto earlier =
          DecodeEarlierJournal(bytes.first(std::min(size, at::kEarlierHeaderSize)))) {
    fuzzing::Require(size > at::kEarlierState, "a layout-1 header shorter than its state was read");
    fuzzing::Require(earlier->state == data[at::kEarlierState], "layout 1's state is not byte 100");
  }

  JournalHeader header;
  const JournalProblem problem =
      DecodeJournalHeader(bytes.first(std::min(size, at::kHeaderSize)), fileSize, header);
  if (problem) {
    fuzzing::Require(problem.at >= 0 && problem.at <= fileSize, "damage placed outside the file");
    fuzzing::Require(!DamageText(problem).empty(), "damage without a text");
    return 0;
  }
  fuzzing::Require(size >= at::kHeaderSize, "a header was read from fewer than 512 bytes");
  fuzzing::Require(header.entryBytes >= 0 && header.entryCount >= 0 &&
                       header.entryBytes <= fileSize - static_cast<std::int64_t>(at::kHeaderSize),
                   "the entries do not fit the file");
  // Each field re-encodes to its bytes (byte 23, always 0 when written, is not a field).
  const auto encoded = EncodeJournalHeader(header);
  const auto sameAs = [&](std::size_t from, std::size_t to) {
    return std::equal(encoded.begin() + static_cast<std::ptrdiff_t>(from),
                      encoded.begin() + static_cast<std::ptrdiff_t>(to), data + from);
  };
  fuzzing::Require(sameAs(0, 23) && sameAs(at::kBefore, at::kHeaderCheck),
                   "the decoded header does not encode to its bytes");
  fuzzing::Require(encoded[at::kState] == data[at::kState], "the state is not byte 168");
  fuzzing::Require(!HasCompleted(header.state) || sameAs(at::kAfter, at::kState),
                   "the lengths after the run do not encode to their bytes");
  JournalHeader again;
  fuzzing::Require(
      !DecodeJournalHeader(encoded, fileSize, again) && EncodeJournalHeader(again) == encoded,
      "an encoded header does not decode to itself");

  const std::span<const std::uint8_t> entries =
      bytes.subspan(at::kHeaderSize, static_cast<std::size_t>(header.entryBytes));
  if (CheckJournalEntries(entries, header.entryCount)) return 0;
  std::int64_t count = 0;
  ForEachJournalEntry(entries, [&](const JournalEntry& entry) {
    ++count;
    fuzzing::Require(static_cast<std::size_t>(entry.file) < kUserFileCount, "an entry of no file");
    for (const JournalRange& range : entry.ranges) {
      fuzzing::Require(!range.old.empty() && range.old.size() == range.next.size(),
                       "a range's old and new bytes differ in length");
      fuzzing::Require(range.offset + range.old.size() <= RecordSizeOf(entry.file),
                       "a range past the end of its record");
      fuzzing::Require(range.old.data() >= entries.data() &&
                           range.next.data() + range.next.size() <= entries.data() + entries.size(),
                       "a range outside the entries");
    }
  });
  fuzzing::Require(count == header.entryCount, "the walk saw another number of entries");
  fuzzing::Require(CountJournalEntries(entries) == count, "the entries count another number");
  return 0;
}
