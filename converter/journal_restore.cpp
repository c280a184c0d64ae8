#include "converter/journal_restore.h"

#include <algorithm>

#include "platform/region_lock.h"

namespace merlan {
namespace {

enum class RangeHolds { kOld, kRunBytes, kOther };

// Each byte of a range differs between its old and its new bytes, so a byte that is
// neither was written by someone else.
RangeHolds WhatRangeHolds(std::span<const std::uint8_t> now, const JournalRange& range) {
  bool anyNew = false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == range.old[i]) continue;
    if (now[i] != range.next[i]) return RangeHolds::kOther;
    anyNew = true;
  }
  return anyNew ? RangeHolds::kRunBytes : RangeHolds::kOld;
}

constexpr auto kUsers = static_cast<std::size_t>(UserFile::kUsers);

// Whether what follows USERS.BBS's old end is the run's own first new user, whole or in
// part (a part not written reads as zeros), rather than a user another program appended
// before the run's appends were made. Without that user in the journal, it is the run's.
bool HoldsOwnAppends(UserBase& base, const JournalHeader& header, const JournalEntryWalk& walk,
                     const FileLengths& now) {
  const std::int64_t start = header.appendStart[kUsers];
  bool own = true;
  walk([&](const JournalEntry& entry) {
    if (entry.file != UserFile::kUsers || entry.offset != start || entry.ranges.size() != 1) return;
    const std::span<const std::uint8_t> first = entry.ranges.front().next;
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(now[kUsers] - start, static_cast<std::int64_t>(first.size())));
    const std::vector<std::uint8_t> there =
        ReadUserFileBytes(base, UserFile::kUsers, start, length);
    for (std::size_t i = 0; i < there.size(); ++i) {
      if (there[i] != first[i] && there[i] != 0) own = false;
    }
  });
  return own;
}

// The range locked for a write that must be made: tried with the back-off, and made
// unlocked when a node still holds the range or the system refuses the lock.
HeldRegion LockForRestore(RecordFile& file, ByteRange range) {
  SteadyWaiter waiter;
  const RegionLockResult lock = LockRegion(file.descriptor(), range, BackOff{}, waiter);
  return lock.locked() ? HeldRegion(file.descriptor(), range) : HeldRegion();
}

// Whether another program's users follow the run's appends: they all stay then, and the
// run's do not follow them.
bool OthersAppended(UserBase& base, const JournalHeader& header, const JournalEntryWalk& walk,
                    const FileLengths& now) {
  return header.appended > 0 && now[kUsers] > header.appendStart[kUsers] &&
         !HoldsOwnAppends(base, header, walk, now);
}

// Where USERSELE.BBS ends once the run is taken back: where the run's records began, the
// blank ones of users that had none included, unless another program appended after them.
std::int64_t ExtensionCut(const JournalHeader& header, std::int64_t now, bool othersAppended) {
  const std::int64_t start = header.extension.appendStart;
  if (othersAppended || now <= start || now > ExtensionLengthAfter(header)) return now;
  return start;
}

// Where USERSELE.BBS can be cut without losing what the board wrote into the run's blank
// records since (EleBBS writes a caller's record at log-off): after the last record from
// `cut` on that is not all zeros, as EleBBS itself leaves a gap of zeros before a record
// it writes past the file's end.
std::int64_t KeepBoardsRecords(RecordFile& file, std::int64_t cut, std::int64_t length,
                               std::int64_t recordSize) {
  constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  std::vector<std::uint8_t> piece;
  for (std::int64_t end = length; end > cut;) {
    const std::int64_t from = std::max(cut, end - kPiece);
    piece.resize(static_cast<std::size_t>(end - from));
    file.SeekToByte(from);
    file.ReadUnbuffered(piece);
    const auto last =
        std::find_if(piece.rbegin(), piece.rend(), [](std::uint8_t b) { return b != 0; });
    if (last != piece.rend()) {
      const std::int64_t written = from + static_cast<std::int64_t>(piece.rend() - last);
      const std::int64_t records = (written - cut + recordSize - 1) / recordSize;
      return cut + records * recordSize;
    }
    end = from;
  }
  return cut;
}

// Where each file ends once the run is taken back.
FileLengths CutPoints(const JournalHeader& header, const FileLengths& now, bool othersAppended) {
  FileLengths cut = now;
  if (header.appended == 0 || othersAppended) return cut;
  const auto users = kUsers;
  const std::int64_t usersAtAppend =
      header.appendStart[users] / static_cast<std::int64_t>(kUserRecordSize);
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    const auto size = static_cast<std::int64_t>(RecordSizeOf(static_cast<UserFile>(index)));
    const std::int64_t start = header.appendStart[index];
    const std::int64_t ownEnd =
        index == users || index == static_cast<std::size_t>(UserFile::kIndex)
            ? start + header.appended * size
            : (usersAtAppend + header.appended) * size;
    // Bytes past the run's own were appended by another program after it: all stays.
    if (now[index] <= ownEnd && now[index] > start) cut[index] = start;
  }
  return cut;
}

}  // namespace

RestoreReport TakeBack(UserBase& base, const JournalContents& contents) {
  return TakeBack(base, contents.header,
                  [&contents](const std::function<void(const JournalEntry&)>& visit) {
                    ForEachJournalEntry(contents, visit);
                  });
}

RestoreReport TakeBack(UserBase& base, const JournalHeader& header, const JournalEntryWalk& walk) {
  RestoreReport report;
  const FileLengths now = UserFileLengths(base);
  const bool othersAppended = OthersAppended(base, header, walk, now);
  const FileLengths cut = CutPoints(header, now, othersAppended);
  std::vector<std::uint8_t> current;
  walk([&](const JournalEntry& entry) {
    const auto index = static_cast<std::size_t>(entry.file);
    std::size_t from = RecordSizeOf(entry.file);
    std::size_t to = 0;
    for (const JournalRange& range : entry.ranges) {
      from = std::min(from, range.offset);
      to = std::max(to, range.offset + range.old.size());
    }
    // A record past the cut goes with it; the first new user's entry only tells it apart.
    if (entry.ranges.empty() || entry.offset + static_cast<std::int64_t>(to) > cut[index]) return;
    if (index == kUsers && entry.offset >= header.appendStart[kUsers]) return;
    // Under a region lock on the record, as the run's own writes, so that a node's write
    // there is not lost between this look and the write back.
    const HeldRegion held = LockForRestore(
        FileFor(base, entry.file),
        {entry.offset + static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from)});
    current = ReadUserFileBytes(base, entry.file, entry.offset + static_cast<std::int64_t>(from),
                                to - from);
    bool kept = false;
    bool putBack = false;
    for (const JournalRange& range : entry.ranges) {
      const std::span<const std::uint8_t> now =
          std::span(current).subspan(range.offset - from, range.old.size());
      switch (WhatRangeHolds(now, range)) {
        case RangeHolds::kRunBytes:
          putBack = true;
          WriteUserFileBytes(base, entry.file,
                             entry.offset + static_cast<std::int64_t>(range.offset), range.old);
          break;
        case RangeHolds::kOther:
          kept = true;
          break;
        case RangeHolds::kOld:
          break;
      }
    }
    if (entry.file != UserFile::kUsers) return;
    // A user the run left as it was (on line, or locked by a node) is not one restored.
    if (!kept) {
      if (putBack) ++report.restored;
      return;
    }
    RaUserRecord user;
    base.users.SeekToByte(entry.offset);
    base.users.ReadUnbuffered(user.bytes);
    const std::int64_t position = entry.offset / static_cast<std::int64_t>(kUserRecordSize) + 1;
    report.kept.push_back("user " + std::to_string(position) + ", " + user.Name().str());
  });
  // The last-appended first, as a cut cut short then leaves the earlier files whole.
  for (auto file = kAppendOrder.rbegin(); file != kAppendOrder.rend(); ++file) {
    const auto index = static_cast<std::size_t>(*file);
    if (now[index] > cut[index]) CutUserFile(base, *file, cut[index]);
  }
  // Its records are appended before the others', so it is cut after them.
  if (base.extension != nullptr && header.extension.recordSize > 0) {
    const std::int64_t length = ExtensionLength(base);
    std::int64_t extensionCut = ExtensionCut(header, length, othersAppended);
    // Only the records of users that stay: the run's own users go with theirs.
    const std::int64_t staying = cut[IndexOf(UserFile::kUsers)] /
                                 static_cast<std::int64_t>(kUserRecordSize) *
                                 header.extension.recordSize;
    if (length > extensionCut && staying > extensionCut) {
      extensionCut = KeepBoardsRecords(*base.extension, extensionCut, std::min(length, staying),
                                       header.extension.recordSize);
    }
    if (length > extensionCut) base.extension->TruncateToByte(extensionCut);
  }
  const auto users = static_cast<std::size_t>(UserFile::kUsers);
  const auto size = static_cast<std::int64_t>(kUserRecordSize);
  report.removed = static_cast<std::int32_t>((now[users] - cut[users] + size - 1) / size);
  SyncUserFiles(base);
  // A run killed before its appends filled their reserved space leaves it reserved.
  if (header.state == JournalState::kRunning && header.appended > 0) {
    SteadyWaiter waiter;
    for (std::size_t index = 0; index < kUserFileCount; ++index)
      GiveBackReserved(FileFor(base, static_cast<UserFile>(index)), header.before[index], BackOff{},
                       waiter);
  }
  if (header.state == JournalState::kRunning && base.extension != nullptr &&
      header.extension.recordSize > 0 && ExtensionLengthAfter(header) > header.extension.before) {
    SteadyWaiter waiter;
    GiveBackReserved(*base.extension, header.extension.before, BackOff{}, waiter);
  }
  return report;
}

void GiveBackReserved(RecordFile& file, std::int64_t from, const BackOff& backOff, Waiter& waiter) {
  if (!file.IsOpen()) return;
  // Short of the DOSBox-X mark of a file opened to deny others, which is never free while
  // such a node is up.
  constexpr std::int64_t kDenyMark = 0x7FFFFFFF;
  const ByteRange end = from < kDenyMark ? ByteRange{from, kDenyMark - from} : ByteRange{from, 0};
  if (!LockRegion(file.descriptor(), end, backOff, waiter).locked()) return;
  HeldRegion held(file.descriptor(), end);
  (void)file.GiveBackReserved();
  (void)held.Release();
}

bool CanUndo(UserBase& base, const JournalHeader& header) {
  // Taking back a run that appended no user cuts no file: what the board appended since
  // stays, and only the run's own rewrites are undone.
  if (header.appended == 0) return true;
  const FileLengths now = UserFileLengths(base);
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    if (now[index] > header.after[index]) return false;
  }
  return base.extension == nullptr || header.extension.recordSize == 0 ||
         ExtensionLength(base) <= ExtensionLengthAfter(header);
}

}  // namespace merlan
