#pragma once

// MERLAN.JNL, the run journal: the bytes a run is about to change in the user base, made
// durable before the first change, so that a run that dies part way is taken back by
// the next one and `merlan --undo` takes back the last run that completed.
//
// Layout, all numbers little-endian:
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
//    168  the state (1); then zeros up to 512
//   A change of state writes bytes 128-168 alone, the state last: a write cut short
//   leaves the state before it.
//   entries from offset 512, one per changed record, one after the other:
//      0  the file (1), 0 (1), the number of ranges R (2), the entry's length E (4),
//      8  the record's offset in the file (8)
//     16  R ranges: the offset in the record (2), the length L (2), the L bytes the file
//         held, the L bytes the run writes there
//   E-8   XXH64 of the entry's bytes before it (8)
// The appended users need no entry: taking the run back cuts each file back to where its
// appends began, unless another program has appended after them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/user_base_records.h"
#include "platform/clock.h"
#include "platform/record_file.h"

namespace merlan {

inline constexpr const char* kJournalFileName = "MERLAN.JNL";
// The journal is made under this name and then renamed, so that MERLAN.JNL is always whole.
inline constexpr const char* kJournalTemporaryName = "MERLANJN.TMP";

// The four user files in the order of the journal's lengths.
enum class UserFile : std::uint8_t { kUsers = 0, kIndex = 1, kUserXi = 2, kLastRead = 3 };
inline constexpr std::size_t kUserFileCount = 4;
// In the order in which a new user's records are appended: the index and the side files
// before USERS.BBS, so that a board never finds an index shorter than the user file.
inline constexpr std::array<UserFile, kUserFileCount> kAppendOrder = {
    UserFile::kUserXi, UserFile::kLastRead, UserFile::kIndex, UserFile::kUsers};
std::size_t RecordSizeOf(UserFile file);
const char* NameOf(UserFile file);

// Lengths in bytes, indexed by UserFile.
using FileLengths = std::array<std::int64_t, kUserFileCount>;

enum class JournalState : std::uint8_t {
  kRunning = 0,     // the run has not completed: it was interrupted, or still goes on
  kComplete = 1,    // the last completed run, which --undo takes back
  kRolledBack = 2,  // an interrupted run that was taken back
  kUndoing = 3,     // --undo has begun; whoever comes next finishes it
  kUndone = 4,
};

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
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kEntryHeadSize = 16;
inline constexpr std::size_t kRangeHeadSize = 4;
inline constexpr std::size_t kEntryCheckSize = 8;
}  // namespace journal_layout

// "MERLAN JOURNAL 2"
extern const std::array<std::uint8_t, journal_layout::kSignatureSize> kJournalSignature;

// What the header says.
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
};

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

// Why a journal cannot be trusted.
enum class JournalDamage { kNone, kCutShort, kSignature, kHeaderCheck, kEntryCheck, kEntryKind };
struct JournalProblem {
  JournalDamage damage = JournalDamage::kNone;
  std::int64_t at = 0;  // the byte where it shows
  explicit operator bool() const { return damage != JournalDamage::kNone; }
};
// "cut short at byte N", "of another kind (wrong signature)", ...
std::string DamageText(const JournalProblem& problem);

// A journal as read back: its header and its entries' bytes, each entry checked.
struct JournalContents {
  JournalHeader header;
  std::vector<std::uint8_t> entries;
};
// Reads the header; a problem when the journal is damaged there.
JournalProblem ReadJournalHeader(RecordFile& journal, JournalHeader& header);
// Whether the file is a journal of the earlier layout ("MERLAN JOURNAL 1", its state at
// offset 100) whose run was completed, rolled back or undone: nothing is left to take
// back from it, and the next run replaces it.
bool IsSettledEarlierJournal(RecordFile& journal);
// Reads the entries and checks each one.
JournalProblem ReadJournalEntries(RecordFile& journal, JournalContents& contents);

// One entry of a checked journal, as the visit of ForEachJournalEntry hands it over.
struct JournalEntry {
  UserFile file = UserFile::kUsers;
  std::int64_t offset = 0;
  std::vector<JournalRange> ranges;
};
template <typename Visit>
void ForEachJournalEntry(const JournalContents& contents, Visit&& visit);

// Entries as they are made, written to a journal in pieces of about a mebibyte, so that
// a large journal is never held whole.
class JournalEntryWriter {
 public:
  JournalEntryWriter(RecordFile& file, std::int64_t from) : file_(file), at_(from) {}
  void Add(UserFile file, std::int64_t offset, std::span<const JournalRange> ranges);
  // Entries made already, one after the other.
  void AddMade(std::span<const std::uint8_t> entries);
  // Writes what is held.
  void Flush();
  std::int64_t count() const { return count_; }
  std::int64_t bytes() const { return bytes_; }

 private:
  RecordFile& file_;
  std::int64_t at_ = 0;
  std::vector<std::uint8_t> piece_;
  std::int64_t count_ = 0;
  std::int64_t bytes_ = 0;
};

// The journal of the run that is going on. Nothing here writes a user file.
class RunJournal {
 public:
  // Makes the journal of `header` as `temporaryPath` with the entries that `fill` gives
  // its writer (`entryBytes` of them, reserved at once), puts it on the disk, renames it
  // to `path` and makes the rename durable. Before it is written, `prepare` is given the
  // new file (to give it its owner); a journal that does not fit the disk is removed
  // again and reported by its error number (ENOSPC) instead of a fatal failure. Fatal on
  // any other failure.
  template <typename Prepare, typename Fill>
  int Create(const std::string& path, const std::string& temporaryPath, const JournalHeader& header,
             std::int64_t entryBytes, Prepare&& prepare, Fill&& fill) {
    if (const int error = MakeTemporary(temporaryPath, header, entryBytes); error != 0) {
      return error;
    }
    prepare(file_);
    return WriteAndPublish(path, temporaryPath, fill);
  }
  // The same with the entries made already.
  template <typename Prepare>
  int Create(const std::string& path, const std::string& temporaryPath, const JournalHeader& header,
             std::span<const std::uint8_t> entries, Prepare&& prepare) {
    return Create(path, temporaryPath, header, static_cast<std::int64_t>(entries.size()), prepare,
                  [entries](JournalEntryWriter& writer) { writer.AddMade(entries); });
  }
  bool IsOpen() const { return file_.IsOpen(); }
  const JournalHeader& header() const { return header_; }

  // Adds entries after those written and writes the header anew, durably.
  void AddEntries(std::span<const std::uint8_t> entries, const JournalHeader& header);
  // Writes the header with a new state (and what goes with it), durably.
  void Mark(const JournalHeader& header);
  void Close() { file_.Close(); }

 private:
  int MakeTemporary(const std::string& temporaryPath, const JournalHeader& header,
                    std::int64_t entryBytes);
  int WriteAndPublish(const std::string& path, const std::string& temporaryPath,
                      const std::function<void(JournalEntryWriter&)>& fill);

  RecordFile file_;
  JournalHeader header_;
};

// Writes the header of a journal that is open for a restore, durably.
void MarkJournal(RecordFile& journal, const JournalHeader& header);

// "DD-MM-YYYY HH:MM"
std::string JournalStartText(const DateTime& start);

template <typename Visit>
void ForEachJournalEntry(const JournalContents& contents, Visit&& visit) {
  namespace at = journal_layout;
  JournalEntry entry;
  const std::uint8_t* bytes = contents.entries.data();
  std::size_t offset = 0;
  while (offset < contents.entries.size()) {
    const std::uint8_t* head = bytes + offset;
    entry.file = static_cast<UserFile>(head[0]);
    const std::size_t count = LoadU16(head + 2);
    const std::size_t length = LoadU32(head + 4);
    entry.offset = static_cast<std::int64_t>(LoadU64(head + 8));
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
