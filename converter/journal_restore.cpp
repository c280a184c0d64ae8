#include "converter/journal_restore.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "common/xxhash64.h"

namespace merlan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Record = JournalContents::Record;

Bytes ReadAt(RecordFile& journal, std::int64_t offset, std::size_t length) {
  Bytes bytes(length);
  journal.SeekToByte(offset);
  journal.ReadUnbuffered(bytes);
  return bytes;
}

// A journalled record: its oldest bytes (its first entry) and what the run left there
// (its last entry's checksum).
struct Touched {
  const Record* first = nullptr;
  std::uint64_t lastHash = 0;
};

std::vector<Touched> TouchedRecords(const JournalContents& contents) {
  std::vector<Touched> touched;
  std::unordered_map<std::int64_t, std::size_t> at;
  for (const Record& record : contents.records) {
    const std::int64_t key = record.offset * 4 + static_cast<std::int64_t>(record.file);
    const auto [found, added] = at.try_emplace(key, touched.size());
    if (added) {
      touched.push_back({&record, record.newHash});
    } else {
      touched[found->second].lastHash = record.newHash;
    }
  }
  return touched;
}

// Whether the record at the interrupted append's place in `file` is the one the run was
// appending there.
bool HoldsAppendedRecord(UserBase& base, const JournalContents& contents, UserFile file) {
  const auto index = static_cast<std::size_t>(file);
  const Bytes there = ReadUserFileBytes(base, file, contents.appendAt[index], RecordSizeOf(file));
  switch (file) {
    case UserFile::kUsers:
      return std::equal(there.begin(), there.end(), contents.appendUser.bytes.begin());
    case UserFile::kIndex:
      return std::equal(there.begin(), there.end(), contents.appendIndex.begin());
    default:
      return std::all_of(there.begin(), there.end(), [](std::uint8_t byte) { return byte == 0; });
  }
}

// How long each file is once the interrupted run is taken back.
FileLengths CutPoints(UserBase& base, const JournalContents& contents, const FileLengths& now) {
  FileLengths own = contents.accounted;
  FileLengths cut{};
  // A new user's records go to the files in this order, so one that did not reach a file
  // reached none after it.
  bool reachedEarlier = true;
  for (const UserFile file : kAppendOrder) {
    const auto index = static_cast<std::size_t>(file);
    if (contents.appending) {
      const std::int64_t at = contents.appendAt[index];
      const auto size = static_cast<std::int64_t>(RecordSizeOf(file));
      // Part of a record there is the append cut short; a whole one may also be another
      // program's, appended after the run died before it wrote its own.
      const bool reached = reachedEarlier && now[index] > at &&
                           (now[index] < at + size || HoldsAppendedRecord(base, contents, file));
      if (reached) own[index] = std::max(own[index], at + size);
      reachedEarlier = reached;
    }
    std::int64_t othersEnd = 0;
    for (const JournalContents::Foreign& foreign : contents.foreign) {
      if (foreign.file == file) othersEnd = std::max(othersEnd, foreign.to);
    }
    // Bytes past the run's own were appended by another program after it: all stays.
    cut[index] = now[index] > own[index] ? now[index] : std::max(contents.before[index], othersEnd);
  }
  return cut;
}

// Cuts the files back, the last-appended first, so that a cut that is interrupted
// leaves the earlier files as the next attempt expects them.
void CutBack(UserBase& base, const FileLengths& now, const FileLengths& cut) {
  for (auto file = kAppendOrder.rbegin(); file != kAppendOrder.rend(); ++file) {
    const auto index = static_cast<std::size_t>(*file);
    if (now[index] > cut[index]) CutUserFile(base, *file, cut[index]);
  }
}

std::int64_t LoadProgress(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = value << 8 | bytes[i];
  return static_cast<std::int64_t>(value);
}

void StoreProgress(std::uint8_t* bytes, std::int64_t value) {
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  // It must be in the page before the record's write begins.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::int32_t UsersBetween(std::int64_t from, std::int64_t to) {
  if (to <= from) return 0;
  const auto size = static_cast<std::int64_t>(kUserRecordSize);
  return static_cast<std::int32_t>((to - from + size - 1) / size);
}

}  // namespace

RestoreReport RollBack(UserBase& base, RecordFile& journal, const JournalContents& contents) {
  RestoreReport report;
  const FileLengths now = UserFileLengths(base);
  const FileLengths cut = CutPoints(base, contents, now);
  for (const Touched& touched : TouchedRecords(contents)) {
    const Record& record = *touched.first;
    const auto index = static_cast<std::size_t>(record.file);
    // A record past the cut goes with it.
    if (record.offset + record.length > cut[index]) continue;
    const Bytes old = ReadAt(journal, record.oldBytesAt, record.length);
    const bool present = record.offset + record.length <= now[index];
    if (!present || ReadUserFileBytes(base, record.file, record.offset, record.length) != old) {
      WriteUserFileBytes(base, record.file, record.offset, old);
    }
    if (record.file == UserFile::kUsers) ++report.restored;
  }
  CutBack(base, now, cut);
  const auto users = static_cast<std::size_t>(UserFile::kUsers);
  report.removed = UsersBetween(cut[users], now[users]);
  MarkJournal(journal, JournalState::kRolledBack);
  return report;
}

bool CanUndo(UserBase& base, const JournalContents& contents) {
  if (!contents.foreign.empty()) return false;
  const FileLengths now = UserFileLengths(base);
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    if (now[index] > contents.after[index]) return false;
  }
  return true;
}

RestoreReport Undo(UserBase& base, RecordFile& journal, const JournalContents& contents) {
  if (contents.state == JournalState::kComplete) MarkJournal(journal, JournalState::kUndoing);
  // Which record is being put back, noted without a system call: one that an undo killed
  // in the middle left half old and half new would otherwise pass for a user the board
  // changed.
  const std::span<std::uint8_t> page =
      journal.MapShared(journal_layout::kPage, journal_layout::kPage);
  std::uint8_t* const progress = &page[journal_layout::kUndoProgress];
  const std::int64_t interrupted = LoadProgress(progress);
  RestoreReport report;
  const FileLengths now = UserFileLengths(base);
  const std::vector<Touched> touched = TouchedRecords(contents);
  for (std::size_t number = 0; number < touched.size(); ++number) {
    const Record& record = *touched[number].first;
    const auto index = static_cast<std::size_t>(record.file);
    // Records that the run appended go with the cut.
    if (record.offset + record.length > contents.before[index]) continue;
    if (record.offset + record.length > now[index]) continue;
    const Bytes old = ReadAt(journal, record.oldBytesAt, record.length);
    const Bytes current = ReadUserFileBytes(base, record.file, record.offset, record.length);
    const bool isUser = record.file == UserFile::kUsers;
    const bool wasBeingRestored = static_cast<std::int64_t>(number) + 1 == interrupted;
    if (current != old) {
      if (!wasBeingRestored && XxHash64(current) != touched[number].lastHash) {
        // The board has changed it since the run: its bytes are newer than the run's.
        if (isUser) {
          RaUserRecord user;
          std::copy(current.begin(), current.end(), user.bytes.begin());
          const auto position = record.offset / static_cast<std::int64_t>(kUserRecordSize) + 1;
          report.kept.push_back("user " + std::to_string(position) + ", " + user.Name().str());
        }
        continue;
      }
      StoreProgress(progress, static_cast<std::int64_t>(number) + 1);
      WriteUserFileBytes(base, record.file, record.offset, old);
    }
    if (isUser) ++report.restored;
  }
  CutBack(base, now, contents.before);
  const auto users = static_cast<std::size_t>(UserFile::kUsers);
  report.removed = UsersBetween(contents.before[users], contents.after[users]);
  MarkJournal(journal, JournalState::kUndone);
  return report;
}

}  // namespace merlan
