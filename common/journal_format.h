#pragma once

// MERLAN.JNL, the run journal: the bytes a run is about to change in the user base, made
// durable before the first change, so that a run that dies part way is taken back by
// the next one and `merlan --undo` takes back the last run that completed. This is its
// format, which the converter writes and every program reads; the converter's
// converter/run_journal.h owns its life, converter/run_commit.h states its invariants.
//
// Layout 2, all numbers little-endian:
//   header, offset 0, 512 bytes (one disk sector):
//      0  signature "MERLAN JOURNAL 2" (16)
//     16  the run's start: year (2), month, day, hour, minute, second (1 each), 0 (1)
//     24  the lengths in bytes of USERS.BBS, USERSIDX.BBS, USERSXI.BBS and LASTREAD.BBS
//         before the run (8 each)
//     56  the four lengths where the run's appends begin (8 each)
//     88  the number of users the run appends (8)
//     96  XXH64 of the host path of USERS.BBS: the base the journal belongs to (8)
//    104  the number of entries (8) and their bytes (8)
//    120  XXH64 of bytes 0-119 (8)
//    128  the four lengths after the run (8 each, zero until it completes)
//    160  XXH64 of bytes 128-159 (8)
//    168  the state (1)
//    176  USERSELE.BBS, where the base has it: its record size, its length before the run
//         and where the run's appends to it begin (8 each); zeros without it
//    200  XXH64 of bytes 176-199 (8), zero without USERSELE.BBS; then zeros up to 512
//   entries from offset 512, one per changed record, one after the other:
//      0  the file (1), 0 (1), the number of ranges R (2), the entry's length E (4),
//      8  the record's offset in the file (8)
//     16  R ranges: the offset in the record (2), the length L (2), the L bytes the file
//         held, the L bytes the run writes there
//   E-8   XXH64 of the entry's bytes before it (8)
// The appended users need no entry: taking the run back cuts each file back to where its
// appends began, unless another program has appended after them. USERSELE.BBS's length
// after the run follows from the others: a record for every user USERS.BBS then holds.
// Journals of builds that did not keep USERSELE.BBS hold zeros at 176-207, as a base
// without it does, and are read as such.
//
// Torn writes. Bytes 0-127 and 176-207 are written only into the temporary journal, before it is
// synced and renamed to MERLAN.JNL; once the journal has that name, a write of its header
// is a change of state: bytes 128-168 alone, in one write inside the first sector, the
// state last, then synced. A power cut during it leaves the sector as it was, or whole
// with the new state and lengths, or torn, each byte old or new. Torn with the state byte
// as it was, the state is the one before (the lengths after the run are read only in the
// states from complete on). Torn with the new state but not all of the lengths after the
// run, the header fails their checksum and is damaged; only the complete mark changes
// those lengths, and it follows the user files onto the disk, so the files then hold the
// whole run and nothing is taken back from the damaged journal. A header that fails the
// checksum of bytes 0-119 was never named MERLAN.JNL by a run.
//
// Layout 1, written by earlier builds: signature "MERLAN JOURNAL 1" (16), the run's start
// as in layout 2 at offset 16, the state at offset 100, in a 128-byte header; its other
// fields are not read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/user_base_files.h"
#include "platform/clock.h"
#include "platform/record_file.h"

namespace merlan {

inline constexpr const char* kJournalFileName = "MERLAN.JNL";
// The journal is made under this name and then renamed, so that MERLAN.JNL is always whole.
inline constexpr const char* kJournalTemporaryName = "MERLANJN.TMP";

enum class JournalState : std::uint8_t {
  kRunning = 0,     // the run has not completed: it was interrupted, or still goes on
  kComplete = 1,    // the last completed run, which --undo takes back
  kRolledBack = 2,  // an interrupted run that was taken back
  kUndoing = 3,     // --undo has begun; whoever comes next finishes it
  kUndone = 4,
};

// Whether a journal in `state` still has changes to take back or an undo to finish.
constexpr bool IsPending(JournalState state) {
  return state == JournalState::kRunning || state == JournalState::kUndoing;
}
// Whether the lengths after the run are set: the run completed.
constexpr bool HasCompleted(JournalState state) {
  return state == JournalState::kComplete || state == JournalState::kUndoing ||
         state == JournalState::kUndone;
}

namespace journal_layout {
inline constexpr std::size_t kSignatureSize = 16;
inline constexpr std::size_t kStart = 16;
inline constexpr std::size_t kBefore = 24;
inline constexpr std::size_t kAppendStart = 56;
inline constexpr std::size_t kAppended = 88;
inline constexpr std::size_t kBase = 96;
inline constexpr std::size_t kEntryCount = 104;
inline constexpr std::size_t kEntryBytes = 112;
inline constexpr std::size_t kHeaderCheck = 120;
inline constexpr std::size_t kAfter = 128;
inline constexpr std::size_t kAfterCheck = 160;
inline constexpr std::size_t kState = 168;
inline constexpr std::size_t kExtension = 176;
inline constexpr std::size_t kExtensionCheck = 200;
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kEntryHeadSize = 16;
inline constexpr std::size_t kRangeHeadSize = 4;
inline constexpr std::size_t kEntryCheckSize = 8;
// The lengths the header holds of each kind, one per file of the base.
inline constexpr std::size_t kLengthSlots = 4;
// Layout 1.
inline constexpr std::size_t kEarlierState = 100;
inline constexpr std::size_t kEarlierHeaderSize = 128;
}  // namespace journal_layout
static_assert(journal_layout::kLengthSlots == kUserFileCount);

// "MERLAN JOURNAL 2", and layout 1's "MERLAN JOURNAL 1".
extern const std::array<std::uint8_t, journal_layout::kSignatureSize> kJournalSignature;
extern const std::array<std::uint8_t, journal_layout::kSignatureSize> kEarlierJournalSignature;

// What the header says.
// USERSELE.BBS as the journal holds it; a record size of 0: the base has none.
struct ExtensionLengths {
  std::int64_t recordSize = 0;
  std::int64_t before = 0;
  std::int64_t appendStart = 0;
  bool operator==(const ExtensionLengths&) const = default;
};

struct JournalHeader {
  JournalState state = JournalState::kRunning;
  DateTime start;
  FileLengths before{};
  FileLengths appendStart{};
  std::int64_t appended = 0;
  std::uint64_t base = 0;
  std::int64_t entryCount = 0;
  std::int64_t entryBytes = 0;
  FileLengths after{};
  ExtensionLengths extension;
};

// USERSELE.BBS's length once the run's users are appended: a record for each user of
// USERS.BBS, those that had none given blank ones first.
std::int64_t ExtensionLengthAfter(const JournalHeader& header);

std::array<std::uint8_t, journal_layout::kHeaderSize> EncodeJournalHeader(
    const JournalHeader& header);

// The tie between a journal and its base.
std::uint64_t BaseTag(const std::string& usersPath);

// Adds one record's entry to `entries`: the record at `offset` of `file` and its ranges,
// given as (offset in the record, old bytes, new bytes).
struct JournalRange {
  std::size_t offset = 0;
  std::span<const std::uint8_t> old;
  std::span<const std::uint8_t> next;
};
void AppendJournalEntry(std::vector<std::uint8_t>& entries, UserFile file, std::int64_t offset,
                        std::span<const JournalRange> ranges);
// The number of entries one after the other in `entries`, as AppendJournalEntry made them.
std::int64_t CountJournalEntries(std::span<const std::uint8_t> entries);

// Why a journal cannot be trusted.
enum class JournalDamage { kNone, kCutShort, kSignature, kHeaderCheck, kEntryCheck, kEntryKind };
struct JournalProblem {
  JournalDamage damage = JournalDamage::kNone;
  std::int64_t at = 0;  // the byte where it shows
  explicit operator bool() const { return damage != JournalDamage::kNone; }
};
// "it is cut short at byte N", "it has a wrong signature", ...
std::string DamageText(const JournalProblem& problem);

// Decodes the header from the journal's first bytes (up to 512) in a file of `fileSize`
// bytes; a problem when the journal is damaged there or cut short before its entries end.
JournalProblem DecodeJournalHeader(std::span<const std::uint8_t> bytes, std::int64_t fileSize,
                                   JournalHeader& header);
// The same, read from the file.
JournalProblem ReadJournalHeader(RecordFile& journal, JournalHeader& header);

// What a journal of layout 1 says.
struct EarlierJournal {
  std::uint8_t state = 0;  // as JournalState
  DateTime start;
  // Completed, rolled back or undone: nothing is left to take back from it, and the next
  // run replaces it.
  bool settled() const;
};
// Nothing when the bytes are not a layout-1 header.
std::optional<EarlierJournal> DecodeEarlierJournal(std::span<const std::uint8_t> bytes);
// Whether the file is a settled journal of layout 1.
bool IsSettledEarlierJournal(RecordFile& journal);

// A journal as read back: its header and its entries' bytes, each entry checked.
struct JournalContents {
  JournalHeader header;
  std::vector<std::uint8_t> entries;
};
// Checks each entry of `entries`, the bytes that follow the header; `count` of them.
JournalProblem CheckJournalEntries(std::span<const std::uint8_t> entries, std::int64_t count);
// Reads the entries and checks each one.
JournalProblem ReadJournalEntries(RecordFile& journal, JournalContents& contents);

// One entry of a checked journal, as the visit of ForEachJournalEntry hands it over.
struct JournalEntry {
  UserFile file = UserFile::kUsers;
  std::int64_t offset = 0;
  std::vector<JournalRange> ranges;
};
// Calls `visit` for each entry of checked `entries`, in their order.
template <typename Visit>
void ForEachJournalEntry(std::span<const std::uint8_t> entries, Visit&& visit);
template <typename Visit>
void ForEachJournalEntry(const JournalContents& contents, Visit&& visit) {
  ForEachJournalEntry(std::span<const std::uint8_t>(contents.entries), visit);
}

// "DD-MM-YYYY HH:MM"
std::string JournalStartText(const DateTime& start);

template <typename Visit>
void ForEachJournalEntry(std::span<const std::uint8_t> entries, Visit&& visit) {
  namespace at = journal_layout;
  JournalEntry entry;
  const std::uint8_t* bytes = entries.data();
  std::size_t offset = 0;
  while (offset < entries.size()) {
    const std::uint8_t* head = bytes + offset;
    entry.file = static_cast<UserFile>(head[0]);
    const std::size_t count = LoadU16(head + 2);
    const std::size_t length = LoadU32(head + 4);
    entry.offset = LoadI64(head + 8);
    entry.ranges.clear();
    const std::uint8_t* range = head + at::kEntryHeadSize;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = LoadU16(range + 2);
      entry.ranges.push_back({LoadU16(range),
                              {range + at::kRangeHeadSize, size},
                              {range + at::kRangeHeadSize + size, size}});
      range += at::kRangeHeadSize + 2 * size;
    }
    visit(static_cast<const JournalEntry&>(entry));
    offset += length;
  }
}

}  // namespace merlan
