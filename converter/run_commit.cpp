#include "converter/run_commit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>

#include "common/user_base_step.h"
#include "converter/journal_restore.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/file_status.h"
#include "platform/stop_signals.h"

namespace merlan {
namespace {

namespace at = journal_layout;

constexpr auto kUsersIndex = IndexOf(UserFile::kUsers);

// New records go out in pieces of about this many bytes.
constexpr std::size_t kAppendPiece = std::size_t{1} << 20;

std::int64_t SizeOf(UserFile file) {
  return static_cast<std::int64_t>(RecordSizeOf(file));
}

// How long each file is once `appended` users are added to files of `lengths`: USERSXI.BBS
// and LASTREAD.BBS are first brought up to the count of USERS.BBS with zeroed records.
FileLengths LengthsAfter(const FileLengths& lengths, std::int64_t appended) {
  FileLengths after = lengths;
  if (appended == 0) return after;
  const std::int64_t users = lengths[kUsersIndex] / SizeOf(UserFile::kUsers);
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    const auto file = static_cast<UserFile>(index);
    const bool sideFile = file == UserFile::kUserXi || file == UserFile::kLastRead;
    after[index] =
        sideFile ? (users + appended) * SizeOf(file) : lengths[index] + appended * SizeOf(file);
  }
  return after;
}

// USERSELE.BBS's length once `appended` users follow the `users` of USERS.BBS: a record
// for each of them; 0 without the file.
std::int64_t ExtensionTarget(const UserBase& base, std::int64_t users, std::int64_t appended) {
  return (users + appended) * base.extensionSize;
}

std::int64_t UsersIn(const FileLengths& lengths) {
  return lengths[kUsersIndex] / SizeOf(UserFile::kUsers);
}

// Whether USERSELE.BBS ends on a record and has no more records than there are users, as
// between two sign-ups of the board, which appends to it last.
bool ExtensionInStep(const UserBase& base, const FileLengths& lengths, std::int64_t extension) {
  if (base.extension == nullptr) return true;
  return extension % base.extensionSize == 0 &&
         extension <= ExtensionTarget(base, UsersIn(lengths), 0);
}

// Where the appends to a file start: a side file's part record at its end is written over.
std::int64_t WriteStart(UserFile file, std::int64_t length) {
  const bool sideFile = file == UserFile::kUserXi || file == UserFile::kLastRead;
  return sideFile ? length / SizeOf(file) * SizeOf(file) : length;
}

void RangesOf(std::span<const ChangedRange> changed, std::vector<JournalRange>& ranges) {
  ranges.clear();
  for (const ChangedRange& range : changed)
    ranges.push_back({range.offset, range.old, range.next});
}

// The entries of the bytes that the appends write over at the ends of the side files, and
// the first new user as it goes to the end of USERS.BBS: what was appended there is the
// run's own only when it holds that user (or part of it).
void AddTailEntries(UserBase& base, const RunPlan& plan, const FileLengths& lengths,
                    std::int64_t appended, std::vector<std::uint8_t>& entries) {
  if (appended == 0) return;
  RaUserRecord first;
  plan.Planned(plan.usersOnFile() + 1, first);
  const std::vector<std::uint8_t> nothing(kUserRecordSize);
  const JournalRange own{0, nothing, first.bytes};
  AppendJournalEntry(entries, UserFile::kUsers, lengths[kUsersIndex], std::span(&own, 1));
  for (const UserFile file : {UserFile::kUserXi, UserFile::kLastRead}) {
    const std::int64_t length = lengths[static_cast<std::size_t>(file)];
    const std::int64_t start = WriteStart(file, length);
    if (length == start) continue;
    const std::vector<std::uint8_t> old =
        ReadUserFileBytes(base, file, start, static_cast<std::size_t>(length - start));
    const std::vector<std::uint8_t> zeros(old.size());
    const JournalRange range{0, old, zeros};
    AppendJournalEntry(entries, file, start, std::span(&range, 1));
  }
}

// The bytes of the changed users' entries.
std::int64_t ChangeEntryBytes(const RunPlan& plan) {
  std::int64_t bytes = 0;
  plan.ForEachChange([&bytes](std::int32_t, std::span<const ChangedRange> ranges) {
    bytes += static_cast<std::int64_t>(at::kEntryHeadSize + at::kEntryCheckSize);
    for (const ChangedRange& range : ranges)
      bytes += static_cast<std::int64_t>(at::kRangeHeadSize + 2 * range.old.size());
  });
  return bytes;
}

// Each changed user's entry, in position order.
void WriteChangeEntries(const RunPlan& plan, JournalEntryWriter& writer) {
  std::vector<JournalRange> ranges;
  plan.ForEachChange([&](std::int32_t position, std::span<const ChangedRange> changed) {
    RangesOf(changed, ranges);
    writer.Add(UserFile::kUsers, static_cast<std::int64_t>(position - 1) * SizeOf(UserFile::kUsers),
               ranges);
  });
}

// The journal made anew with `header` and the run's entries: the plan's changes, then
// `tails`, the entries made at the files' ends. Keeps 2.
void RestateJournal(RunJournal& journal, const RunPlan& plan, const JournalHeader& header,
                    std::span<const std::uint8_t> tails) {
  journal.Restate(header, ChangeEntryBytes(plan) + static_cast<std::int64_t>(tails.size()),
                  [&](JournalEntryWriter& writer) {
                    WriteChangeEntries(plan, writer);
                    writer.AddMade(tails);
                  });
}

// The run's entries as its journal holds them: the plan's changes, then the entries made
// at the files' ends, so that a failed commit is taken back without reading the journal.
JournalEntryWalk EntriesOf(const RunPlan& plan, const JournalContents& tails) {
  return [&plan, &tails](const std::function<void(const JournalEntry&)>& visit) {
    JournalEntry entry;
    entry.file = UserFile::kUsers;
    plan.ForEachChange([&](std::int32_t position, std::span<const ChangedRange> changed) {
      entry.offset = static_cast<std::int64_t>(position - 1) * SizeOf(UserFile::kUsers);
      RangesOf(changed, entry.ranges);
      visit(entry);
    });
    ForEachJournalEntry(tails, visit);
  };
}

// The files' growth, reserved on the disk past their ends (so that no append fails half
// way for want of space) until the appends fill it or it is given back.
class ReservedGrowth {
 public:
  // Reserves each file's growth; false when the disk has no room for one, and then what
  // the others took is given back.
  bool Reserve(UserBase& base, const FileLengths& lengths, const FileLengths& after,
               std::int64_t extension, std::int64_t extensionAfter, LiveBoard* live) {
    if (extensionAfter > extension) {
      const int error = base.extension->Reserve(extension, extensionAfter - extension);
      const bool full = IsNoSpace(error);
      extensionReserved_ = error == 0 || full;
      extensionFrom_ = extension;
      if (full) {
        GiveBack(base, live);
        return false;
      }
    }
    for (std::size_t index = 0; index < kUserFileCount; ++index) {
      if (after[index] <= lengths[index]) continue;
      RecordFile& file = FileFor(base, static_cast<UserFile>(index));
      const int error = file.Reserve(lengths[index], after[index] - lengths[index]);
      const bool full = IsNoSpace(error);
      // A reservation that ran out of space part way may keep what it took.
      reserved_[index] = error == 0 || full;
      from_[index] = lengths[index];
      if (full) {
        GiveBack(base, live);
        return false;
      }
      // A file system that reserves nothing ahead was checked by its free space alone.
    }
    return true;
  }

  // Gives back what is still reserved past each file's end, with the back-off of the
  // board's nodes, or tried once where `once`; never fails.
  void GiveBack(UserBase& base, LiveBoard* live, bool once = false) {
    SteadyWaiter steady;
    Waiter& waiter = live != nullptr && live->waiter != nullptr ? *live->waiter : steady;
    BackOff backOff = live != nullptr ? live->backOff : BackOff{};
    if (once) backOff.patience = std::chrono::nanoseconds(0);
    for (std::size_t index = 0; index < kUserFileCount; ++index) {
      if (!reserved_[index]) continue;
      reserved_[index] = false;
      GiveBackReserved(FileFor(base, static_cast<UserFile>(index)), from_[index], backOff, waiter);
    }
    if (extensionReserved_) {
      extensionReserved_ = false;
      GiveBackReserved(*base.extension, extensionFrom_, backOff, waiter);
    }
  }

 private:
  std::array<bool, kUserFileCount> reserved_{};
  FileLengths from_{};
  bool extensionReserved_ = false;
  std::int64_t extensionFrom_ = 0;
};

// Writes `count` records of `file` from `from`, each made whole by `make` into its place.
template <typename Make>
void WriteRecords(RecordFile& file, std::int64_t from, std::int64_t count, Make&& make) {
  const auto size = static_cast<std::size_t>(file.recordSize());
  const std::size_t perPiece = std::max<std::size_t>(1, kAppendPiece / size);
  std::vector<std::uint8_t> piece;
  for (std::int64_t done = 0; done < count;) {
    const auto records = static_cast<std::size_t>(
        std::min<std::int64_t>(count - done, static_cast<std::int64_t>(perPiece)));
    // Not zeroed first: `make` writes every byte of each record.
    piece.resize(records * size);
    for (std::size_t i = 0; i < records; ++i)
      make(done + static_cast<std::int64_t>(i), std::span(piece).subspan(i * size, size));
    const std::int64_t at = from + done * static_cast<std::int64_t>(size);
    file.SeekToByte(at);
    file.Write(piece);
    file.StartWriteBack(at, static_cast<std::int64_t>(piece.size()));
    done += static_cast<std::int64_t>(records);
    ThrowIfStopped();
  }
}

// A lock left held would refuse the nodes' reads and writes there until the run ends.
void ReleaseOrFail(HeldRegion& held, const RecordFile& file) {
  if (const int error = held.Release(); error != 0) {
    throw FatalError(error, "cannot unlock a region of " + file.path());
  }
}

// The region locks of one append, on exactly the new records of each file (a side file's
// part record with them), taken in the order in which a node takes them. Keeps 9.
class HeldEnds {
 public:
  static constexpr std::array<UserFile, kUserFileCount> kLockOrder = {
      UserFile::kUsers, UserFile::kIndex, UserFile::kUserXi, UserFile::kLastRead};

  // Tries once to lock the ends of `lengths`: false when one is busy (none is kept then).
  bool TryLock(UserBase& base, const FileLengths& lengths, std::int64_t appended) {
    Release();
    const FileLengths after = LengthsAfter(lengths, appended);
    for (const UserFile file : kLockOrder) {
      const auto index = static_cast<std::size_t>(file);
      const std::int64_t from = WriteStart(file, lengths[index]);
      if (after[index] <= from) continue;
      RecordFile& open = FileFor(base, file);
      const ByteRange range{from, after[index] - from};
      // Each file's flock is kept with its end: a board under dosemu2 part way through a
      // sign-up then shows as out of step, and waits for the appends at its next write.
      const RegionLockResult lock =
          TryLockRegion(open.descriptor(), range, RegionLockEntry::kKeepingFlock);
      if (lock.outcome == RegionLockOutcome::kFailed) {
        Release();
        throw FatalError(lock.error, "cannot lock the end of " + open.path());
      }
      if (!lock.locked()) {
        Release();
        return false;
      }
      held_.emplace_back(open.descriptor(), range, RegionLockEntry::kKeepingFlock);
    }
    return true;
  }
  void Release() { held_.clear(); }
  // Releases them, each checked.
  void ReleaseChecked(UserBase& base) {
    for (std::size_t i = 0; i < held_.size(); ++i)
      ReleaseOrFail(held_[i], base.users);
    held_.clear();
  }

 private:
  std::vector<HeldRegion> held_;
};

// Whether the file's name now names another file than the one open: a board rebuilt it
// as a new file and renamed that over the old one.
bool Replaced(RecordFile& file) {
  FileStatus named;
  if (StatusOf(file.path(), named) != 0) return false;
  return file.Identity() != named.identity;
}

// Opens the file its name names now, so that nothing is written into a file no name names.
void Reopen(RecordFile& file) {
  const std::string path = file.path();
  const std::size_t recordSize = file.recordSize();
  file.Close();
  if (const int error = file.OpenExisting(path, recordSize); error != 0) {
    throw FatalError(error, "cannot open " + path);
  }
}

// Locks the files' ends for an append, looking at the ends again under the locks, with
// the back-off while a node holds one; the lengths the locks cover, or none when the ends
// stayed busy. Keeps 9.
std::optional<FileLengths> LockEnds(UserBase& base, std::int64_t appended, LiveBoard* live,
                                    HeldEnds& ends, std::int64_t& extensionLength) {
  SteadyWaiter steady;
  Waiter& waiter = live != nullptr && live->waiter != nullptr ? *live->waiter : steady;
  const BackOff backOff = live != nullptr ? live->backOff : BackOff{};
  const auto start = waiter.Now();
  std::chrono::nanoseconds pause = backOff.firstPause;
  for (;;) {
    const FileLengths lengths = UserFileLengths(base);
    const std::int64_t extension = ExtensionLength(base);
    if (ends.TryLock(base, lengths, appended)) {
      std::vector<RecordFile*> replaced;
      for (const UserFile file : HeldEnds::kLockOrder) {
        if (Replaced(FileFor(base, file))) replaced.push_back(&FileFor(base, file));
      }
      if (base.extension != nullptr && Replaced(*base.extension))
        replaced.push_back(base.extension);
      // Another program may have appended between the look and the lock, or be part way
      // through a sign-up that takes no lock, file by file: its user goes first.
      const bool moved = !replaced.empty() || UserFileLengths(base) != lengths ||
                         ExtensionLength(base) != extension;
      if (!moved && CheckStep(lengths).InStep() && ExtensionInStep(base, lengths, extension)) {
        extensionLength = extension;
        return lengths;
      }
      ends.Release();
      for (RecordFile* file : replaced)
        Reopen(*file);
      if (moved) continue;
    }
    const std::chrono::nanoseconds elapsed = waiter.Now() - start;
    if (elapsed >= backOff.patience) return std::nullopt;
    waiter.Pause(std::min(pause, backOff.patience - elapsed));
    pause = std::min(pause * 2, backOff.longestPause);
  }
}

// Appends the plan's new users at the files' ends as they are now, under region locks on
// the new records, each file's records in few large writes: USERSXI.BBS and LASTREAD.BBS
// (brought up to the count of USERS.BBS with zeroed records) and USERSIDX.BBS before
// USERS.BBS, so that a board looking at the lengths never finds an index shorter than the
// user file. False when the ends stayed locked by a node: nothing was appended. Ends that
// moved since the journal was made are journalled anew before the first append. Keeps 1,
// 2 and 9.
bool AppendNewUsers(UserBase& base, const RunPlan& plan, RunJournal& journal,
                    std::vector<std::uint8_t>& entries, LiveBoard* live) {
  const std::int64_t appended = plan.addedCount();
  const bool extensionShort =
      ExtensionLength(base) < ExtensionTarget(base, UsersIn(UserFileLengths(base)), 0);
  if (appended == 0 && !extensionShort) return true;
  HeldEnds ends;
  std::int64_t extension = 0;
  const std::optional<FileLengths> locked = LockEnds(base, appended, live, ends, extension);
  if (!locked) return false;
  const FileLengths& lengths = *locked;
  if (lengths != journal.header().appendStart ||
      extension != journal.header().extension.appendStart) {
    // Another program has appended since the journal was made: it learns the new ends.
    std::vector<std::uint8_t> tails;
    AddTailEntries(base, plan, lengths, appended, tails);
    entries.insert(entries.end(), tails.begin(), tails.end());
    JournalHeader header = journal.header();
    header.appendStart = lengths;
    header.extension.appendStart = extension;
    RestateJournal(journal, plan, header, entries);
  }
  const std::int64_t usersBefore = lengths[kUsersIndex] / SizeOf(UserFile::kUsers);
  // A blank record for each user that had none and for each new user, as EleBBS's own
  // sign-up makes it when its script fills nothing: zeros, so the file is grown to hold
  // them. First of all, as EleBBS itself appends to it last (invariants 1 and 9).
  if (const std::int64_t target = ExtensionTarget(base, usersBefore, appended);
      extension < target) {
    base.extension->TruncateToByte(target);
  }
  const std::int32_t first = plan.usersOnFile() + 1;
  RaUserRecord user;
  for (const UserFile file : {UserFile::kUserXi, UserFile::kLastRead}) {
    // Their new records are all zeros: the file is grown to hold them, which writes no
    // data, once a part record at its end is zeroed.
    const std::int64_t length = lengths[static_cast<std::size_t>(file)];
    const std::int64_t start = WriteStart(file, length);
    RecordFile& open = FileFor(base, file);
    if (length > start) {
      const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(length - start));
      open.SeekToByte(start);
      open.Write(zeros);
    }
    open.TruncateToByte((usersBefore + appended) * SizeOf(file));
  }
  WriteRecords(base.index, lengths[static_cast<std::size_t>(UserFile::kIndex)], appended,
               [&](std::int64_t i, std::span<std::uint8_t> record) {
                 const auto bytes =
                     plan.NewIndexRecord(first + static_cast<std::int32_t>(i)).Encode();
                 std::copy(bytes.begin(), bytes.end(), record.begin());
               });
  WriteRecords(base.users, lengths[kUsersIndex], appended,
               [&](std::int64_t i, std::span<std::uint8_t> record) {
                 plan.Planned(first + static_cast<std::int32_t>(i), user);
                 std::copy(user.bytes.begin(), user.bytes.end(), record.begin());
               });
  ends.ReleaseChecked(base);
  return true;
}

// Whether the byte of a user record holds flags, each of them a setting of its own.
bool FlagByte(std::size_t offset) {
  return offset == user_offset::Attribute || offset == user_offset::Attribute2;
}

// Puts a planned range on the record as it reads now. Where the board changed a field
// since the plan read it, the member's value still goes there, as merging the member
// again would put it; of a byte of flags only the flags that the run changes, so that a
// caller's own settings there survive.
void MergeRange(const JournalRange& range, std::vector<std::uint8_t>::iterator at) {
  for (std::size_t i = 0; i < range.next.size(); ++i) {
    std::uint8_t& now = at[static_cast<std::ptrdiff_t>(i)];
    if (now != range.old[i] && FlagByte(range.offset + i)) {
      const auto mask = static_cast<std::uint8_t>(range.old[i] ^ range.next[i]);
      now = static_cast<std::uint8_t>((now & ~mask) | (range.next[i] & mask));
    } else {
      now = range.next[i];
    }
  }
}

// Changed users whose records lie within this many bytes go out under one region lock,
// read in one call: a lock costs four system calls, a read of a thousand records little
// more than a read of one.
constexpr std::int64_t kWindowBytes = std::int64_t{1} << 20;

std::int64_t RecordAt(std::int32_t position) {
  return static_cast<std::int64_t>(position - 1) * SizeOf(UserFile::kUsers);
}

// Users near each other and their changes: each user's position with its first range.
using WindowUsers = std::span<const std::pair<std::int32_t, std::size_t>>;

// Adjacent users' changes, put on their records as `window` (the file's bytes from
// `windowStart`, read under the lock) holds them, and written from the first changed byte
// to the last (or each changed span alone); a user on line is left as it is, and added
// to `left`. Keeps 10.
void WriteAdjacent(UserBase& base, WindowUsers users, std::span<const JournalRange> ranges,
                   std::vector<std::uint8_t>& window, std::int64_t windowStart, LiveBoard* live,
                   std::vector<std::int32_t>& left);

// The changes of users near each other, under one region lock on their records, read in
// one call; USERON.BBS is read again right before the writes. When a node holds part of
// the records locked, each half is tried alone, down to the user whose record it holds,
// which after the back-off is left as it is, so that only that user is left (in `left`).
// Keeps 1 and 10.
void CommitNeighbours(UserBase& base, WindowUsers users, std::span<const JournalRange> ranges,
                      std::vector<std::uint8_t>& window, LiveBoard* live,
                      std::vector<std::int32_t>& left) {
  const std::int64_t first = RecordAt(users.front().first);
  const std::int64_t last = RecordAt(users.back().first) + SizeOf(UserFile::kUsers);
  const ByteRange whole{first, last - first};
  const int fd = base.users.descriptor();
  // The flock is kept across the read and the writes: a board that takes flock around its
  // reads and writes, or across its operations, cannot write between them.
  RegionLockResult lock = TryLockRegion(fd, whole, RegionLockEntry::kKeepingFlock);
  if (lock.outcome == RegionLockOutcome::kBusy && users.size() > 1) {
    const std::size_t half = users.size() / 2;
    const std::size_t split = users[half].second;
    const WindowUsers rest = users.subspan(half);
    std::vector<std::pair<std::int32_t, std::size_t>> later(rest.begin(), rest.end());
    for (auto& user : later)
      user.second -= split;
    CommitNeighbours(base, users.first(half), ranges.first(split), window, live, left);
    CommitNeighbours(base, later, ranges.subspan(split), window, live, left);
    return;
  }
  if (lock.outcome == RegionLockOutcome::kBusy) {
    SteadyWaiter steady;
    Waiter& waiter = live != nullptr && live->waiter != nullptr ? *live->waiter : steady;
    lock = LockRegion(fd, whole, live != nullptr ? live->backOff : BackOff{}, waiter,
                      RegionLockEntry::kKeepingFlock);
  }
  if (lock.outcome == RegionLockOutcome::kFailed) {
    throw FatalError(lock.error, "cannot lock a record of " + base.users.path());
  }
  if (!lock.locked()) {
    left.push_back(users.front().first);
    return;
  }
  HeldRegion held(fd, whole, RegionLockEntry::kKeepingFlock);
  window.resize(static_cast<std::size_t>(whole.length));
  base.users.SeekToByte(first);
  base.users.ReadUnbuffered(window);
  if (live != nullptr && live->lookAgain) live->lookAgain();
  // Each run of adjacent users in one write.
  for (std::size_t begin = 0; begin < users.size();) {
    std::size_t end = begin + 1;
    while (end < users.size() && users[end].first == users[end - 1].first + 1)
      ++end;
    const std::size_t rangesEnd = end < users.size() ? users[end].second : ranges.size();
    WriteAdjacent(base, users.subspan(begin, end - begin), ranges.first(rangesEnd), window, first,
                  live, left);
    begin = end;
  }
  ReleaseOrFail(held, base.users);
  base.users.StartWriteBack(first, whole.length);
}

// Whether a record merged again changes only bytes that the plan's ranges change, and
// to what the plan puts there: the journal, durable before the first write, holds the
// old bytes of those alone, and must hold every byte a run writes.
bool JournalHolds(const RaUserRecord& now, const RaUserRecord& merged,
                  std::span<const JournalRange> ranges) {
  std::vector<std::uint8_t> planned(now.bytes.begin(), now.bytes.end());
  for (const JournalRange& range : ranges)
    MergeRange(range, planned.begin() + static_cast<std::ptrdiff_t>(range.offset));
  for (std::size_t i = 0; i < now.bytes.size(); ++i) {
    if (merged.bytes[i] != now.bytes[i] && merged.bytes[i] != planned[i]) return false;
  }
  return true;
}

void WriteAdjacent(UserBase& base, WindowUsers users, std::span<const JournalRange> ranges,
                   std::vector<std::uint8_t>& window, std::int64_t windowStart, LiveBoard* live,
                   std::vector<std::int32_t>& left) {
  // Beside a board with callers on line each changed span is written alone, as the bytes
  // between them may be the board's, written between the read and these writes.
  const bool callers = live != nullptr && live->onlyChangedBytes;
  const bool again = live != nullptr && live->mergeAgain && live->plan != nullptr;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  const auto write = [&](std::int64_t from, std::int64_t to) {
    if (!spans.empty() && (spans.back().second == from || !callers)) {
      spans.back().second = to;
    } else {
      spans.emplace_back(from, to);
    }
  };
  RaUserRecord record;
  RaUserRecord merged;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::int64_t at = RecordAt(users[i].first);
    const auto inWindow = window.begin() + static_cast<std::ptrdiff_t>(at - windowStart);
    const std::size_t end = i + 1 < users.size() ? users[i + 1].second : ranges.size();
    const std::span<const JournalRange> own =
        ranges.subspan(users[i].second, end - users[i].second);
    // Most records read as the plan read them: only the others are copied and merged again.
    const bool changed = again && RunPlan::RecordChecksum(std::span(&*inWindow, kUserRecordSize)) !=
                                      live->plan->ReadChecksum(users[i].first);
    if (callers || changed) std::copy_n(inWindow, record.bytes.size(), record.bytes.begin());
    if (callers && live->onLine && live->onLine(record)) {
      left.push_back(users[i].first);
      continue;
    }
    MergedAgain outcome = MergedAgain::kAsPlanned;
    if (changed) {
      merged = record;
      outcome = live->mergeAgain(users[i].first, merged);
    }
    // A change that the journal does not hold waits for the next run, which journals it.
    if (outcome == MergedAgain::kNotTheirs ||
        (outcome == MergedAgain::kMerged && !JournalHolds(record, merged, own))) {
      left.push_back(users[i].first);
      continue;
    }
    if (outcome == MergedAgain::kMerged) {
      // Only the bytes that differ from the record as read go out.
      for (std::size_t byte = 0; byte < merged.bytes.size(); ++byte) {
        if (merged.bytes[byte] == record.bytes[byte]) continue;
        inWindow[static_cast<std::ptrdiff_t>(byte)] = merged.bytes[byte];
        write(at + static_cast<std::int64_t>(byte), at + static_cast<std::int64_t>(byte) + 1);
      }
      continue;
    }
    for (const JournalRange& range : own) {
      const std::int64_t from = at + static_cast<std::int64_t>(range.offset);
      MergeRange(range, window.begin() + static_cast<std::ptrdiff_t>(from - windowStart));
      write(from, from + static_cast<std::int64_t>(range.next.size()));
    }
  }
  for (const auto& [from, to] : spans) {
    base.users.SeekToByte(from);
    base.users.Write(std::span(window).subspan(static_cast<std::size_t>(from - windowStart),
                                               static_cast<std::size_t>(to - from)));
  }
}

}  // namespace

std::int64_t CommitBytes(UserBase& base, const RunPlan& plan, std::int64_t unit) {
  const FileLengths lengths = UserFileLengths(base);
  const FileLengths after = LengthsAfter(lengths, plan.addedCount());
  std::vector<std::uint8_t> tails;
  AddTailEntries(base, plan, lengths, plan.addedCount(), tails);
  const std::int64_t step = std::max<std::int64_t>(1, unit);
  const auto units = [step](std::int64_t bytes) { return (bytes + step - 1) / step * step; };
  // The journal as CommitPlan reserves it, whole.
  std::int64_t bytes = units(static_cast<std::int64_t>(at::kHeaderSize) + ChangeEntryBytes(plan) +
                             static_cast<std::int64_t>(tails.size()));
  bytes +=
      std::max<std::int64_t>(0, units(ExtensionTarget(base, UsersIn(lengths), plan.addedCount())) -
                                    units(ExtensionLength(base)));
  // A file's last unit, part filled, is its own already.
  for (std::size_t index = 0; index < kUserFileCount; ++index)
    bytes += std::max<std::int64_t>(0, units(after[index]) - units(lengths[index]));
  return bytes;
}

void GiveBackLeftReservations(UserBase& base) {
  SteadyWaiter waiter;
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    RecordFile& file = FileFor(base, static_cast<UserFile>(index));
    if (file.HoldsSpacePastEnd()) GiveBackReserved(file, file.SizeInBytes(), BackOff{}, waiter);
  }
  if (base.extension != nullptr && base.extension->HoldsSpacePastEnd()) {
    GiveBackReserved(*base.extension, base.extension->SizeInBytes(), BackOff{}, waiter);
  }
}

CommitResult CommitPlan(CommitTarget& target, const RunPlan& plan, RunJournal& journal,
                        const std::function<void(const std::string& reason)>& rolledBack) {
  CommitResult result;
  UserBase& base = target.base;
  const FileLengths lengths = UserFileLengths(base);
  const FileLengths after = LengthsAfter(lengths, plan.addedCount());
  const std::int64_t extension = ExtensionLength(base);
  const std::int64_t extensionAfter = ExtensionTarget(base, UsersIn(lengths), plan.addedCount());
  ReservedGrowth reserved;
  if (!reserved.Reserve(base, lengths, after, extension, extensionAfter, target.live)) {
    result.outcome = CommitOutcome::kNoSpace;
    return result;
  }

  JournalHeader header;
  header.start = target.start;
  header.before = lengths;
  header.appendStart = lengths;
  header.appended = plan.addedCount();
  header.base = BaseTag(target.usersPath);
  if (base.extension != nullptr) header.extension = {base.extensionSize, extension, extension};
  // The entries at the files' ends, which the commit may add to; the plan holds the rest.
  JournalContents tails;
  AddTailEntries(base, plan, lengths, plan.addedCount(), tails.entries);
  const std::int64_t entryBytes =
      ChangeEntryBytes(plan) + static_cast<std::int64_t>(tails.entries.size());
  const JournalPlace place{target.journalPath, target.journalTemporaryPath,
                           [&target](RecordFile& file) {
                             if (target.owner) {
                               (void)file.GiveTo(*target.owner);
                             }
                           }};
  int created = 0;
  try {
    created = journal.Begin(place, header, entryBytes, [&](JournalEntryWriter& writer) {
      WriteChangeEntries(plan, writer);
      writer.AddMade(tails.entries);
    });
  } catch (...) {
    reserved.GiveBack(base, target.live);
    throw;
  }
  if (created != 0) {
    reserved.GiveBack(base, target.live);
    result.outcome = CommitOutcome::kNoSpace;
    return result;
  }

  try {
    ThrowIfStopped();
    // Users near each other go out together, under one lock of their records.
    std::vector<JournalRange> ranges;
    std::vector<std::pair<std::int32_t, std::size_t>> users;  // position, its first range
    std::vector<std::uint8_t> window;
    window.reserve(static_cast<std::size_t>(kWindowBytes));
    const auto commit = [&] {
      if (!users.empty()) CommitNeighbours(base, users, ranges, window, target.live, result.left);
      users.clear();
      ranges.clear();
      ThrowIfStopped();
    };
    plan.ForEachChange([&](std::int32_t position, std::span<const ChangedRange> changed) {
      if (!users.empty() && RecordAt(position + 1) - RecordAt(users.front().first) > kWindowBytes) {
        commit();
      }
      users.emplace_back(position, ranges.size());
      for (const ChangedRange& range : changed)
        ranges.push_back({range.offset, range.old, range.next});
    });
    commit();
    // Freed before the appends take pieces of their own, so that the two never add up.
    window = std::vector<std::uint8_t>();
    if (!AppendNewUsers(base, plan, journal, tails.entries, target.live)) {
      // Nothing was appended: the journal says so before it is marked complete.
      JournalHeader none = journal.header();
      none.appended = 0;
      RestateJournal(journal, plan, none, tails.entries);
      result.appendsLeft = true;
      // An end that stayed locked through the back-off is not waited for again.
      reserved.GiveBack(base, target.live, true);
    }
    SyncUserFiles(base);
    // Where the run's own bytes end: a user another program appended meanwhile is after
    // them, and the run cannot be undone without taking that user too.
    journal.Complete(LengthsAfter(journal.header().appendStart, journal.header().appended));
  } catch (const std::exception& failure) {
    const std::string reason = failure.what();
    const std::exception_ptr original = std::current_exception();
    try {
      TakeBack(base, journal.header(), EntriesOf(plan, tails));
      journal.RolledBack();
    } catch (...) {
      // The next run takes it back from the journal; the first failure is the one to report.
      reserved.GiveBack(base, target.live);
      std::rethrow_exception(original);
    }
    reserved.GiveBack(base, target.live);
    rolledBack(reason);
    std::rethrow_exception(original);
  }
  return result;
}

}  // namespace merlan
