/*
 * Forks processes that act as bulletin-board nodes on a shared set of user files, each logging
 * callers on and signing new ones up with the locks its kind of board uses, and then checks what
 * those files hold. A node draws its operations from its plan and writes one line for each
 * finished operation to an unlinked temporary file that the parent also holds open; waiting for
 * the node turns those lines back into records. Another kind of child only holds a byte-range lock
 * until told to let go. Both children are stopped by the closing of a pipe, so each first closes
 * the descriptors it inherited from the parent. The final check needs the users' file as it was
 * before the nodes ran, and compares the counted calls and new callers with the files as they
 * stand afterwards.
 */
#include "tests/support/node_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "common/callers_on_line.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"

namespace merlan::testing {
namespace {

// The nodes stand for other programs: they make their calls straight to the system, never
// through the converter's table of calls.

std::int64_t Clock() {
  // Nanoseconds of the monotonic clock, which is one clock for the whole system: times logged by
  // different node processes can be compared with each other and with the parent's. 2 s and 5 ns
  // give 2000000005.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A zero or negative duration returns at once, so a pause of zero in the plan costs nothing.
void Sleep(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

std::string FileIn(const std::string& directory, const char* name) {
  return directory + "/" + name;
}

// The length in bytes, or -1 when the file cannot be asked. Callers divide by a record size, so a
// part record at the end is not counted.
std::int64_t LengthOf(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

// All or nothing for the caller: false when the file ends or an error comes before `count` bytes,
// though bytes got until then are already in the buffer. If 6 of 10 bytes come first, the next
// pread asks for 4 at offset + 6. A count of zero succeeds without a call.
bool ReadAt(int fd, std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, bytes + done, count - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    // Zero is the end of the file; without leaving here the loop would ask for the same bytes for
    // ever.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Writes on after a short write, as ReadAt reads on. An offset at or past the end grows the file,
// which is how the appends here work. On failure, bytes already put stay in the file.
bool WriteAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = pwrite(fd, bytes + done, count - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A length of zero reaches from `start` to the end of the file however far it grows; SignUp locks
// the place of its append that way. The zeroed rest matters too: open-file-description locks need
// l_pid to be 0.
struct flock Region(short type, std::int64_t start, std::int64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(start);
  region.l_len = static_cast<off_t>(length);
  return region;
}

// A DOS region lock as dosemu2 sets it: F_OFD_SETLK under the file's flock.
bool SetRegionLock(int fd, short type, std::int64_t start, std::int64_t length) {
  // The flock waits, but F_OFD_SETLK does not: a range locked by another program gives false at
  // once, and the caller retries through Persist. The region lock belongs to the open file, so it
  // outlives the flock released below and lasts until F_UNLCK or the close.
  if (flock(fd, LOCK_EX) != 0) return false;
  struct flock region = Region(type, start, length);
  const bool set = fcntl(fd, F_OFD_SETLK, &region) == 0;
  flock(fd, LOCK_UN);
  return set;
}

// The node's own clock of waiting and refusals for one operation.
struct Effort {
  // Nanoseconds summed over the Persist calls of the operation, those that succeeded at the first
  // try included. A blocking flock taken outside Persist, as kFlockAcross does, is not in it.
  std::int64_t waited = 0;
  std::int64_t longestWait = 0;  // of one read, write or lock tried until it went
  std::int32_t refusals = 0;
};

// Tries `attempt` until it succeeds or the patience is spent, pausing between tries.
template <typename Attempt>
bool Persist(const NodePlan& plan, Effort& effort, Attempt attempt) {
  // The pauses run 0.5, 1, 2, 4, 8, 16 and then 20 ms each. `attempt` must leave nothing held when
  // it returns false, since it is simply called again or given up.
  const std::int64_t start = Clock();
  std::chrono::microseconds pause{500};
  const auto account = [&] {
    const std::int64_t waited = Clock() - start;
    effort.waited += waited;
    effort.longestWait = std::max(effort.longestWait, waited);
  };
  for (;;) {
    if (attempt()) {
      account();
      return true;
    }
    ++effort.refusals;
    // Looked at only after a refusal, so even a patience of zero gets one try. The total can pass
    // the patience by the last pause and the last try.
    if (Clock() - start > std::chrono::nanoseconds(plan.patience).count()) {
      account();
      return false;
    }
    Sleep(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

// A read or write as dosemu2 makes it for the DOS program: under the file's flock, refused
// while another program holds a lock on the range.
template <typename Transfer>
bool AsDosemu(int fd, short type, std::int64_t offset, std::size_t count, Transfer transfer) {
  // The question and the transfer lie under one flock. SetRegionLock takes the same flock, so no
  // lock set through it can slip in between the two.
  if (flock(fd, LOCK_EX) != 0) return false;
  struct flock region = Region(type, offset, static_cast<std::int64_t>(count));
  // F_OFD_GETLK overwrites `region` with a lock that stands in the way, or sets its type to
  // F_UNLCK when there is none. Locks of this same open file do not count, so a node can read and
  // write the record it has locked itself, provided it uses the same descriptor.
  const bool free = fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type == F_UNLCK;
  const bool done = free && transfer();
  flock(fd, LOCK_UN);
  return done;
}

// Asks as a reader, so a shared lock of another program would let it through and only an exclusive
// one refuses it. Refusal and a failed read both come back as false.
bool DosemuRead(int fd, std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  return AsDosemu(fd, F_RDLCK, offset, count, [&] { return ReadAt(fd, bytes, count, offset); });
}

// Asks as a writer, so a shared or an exclusive lock of another program on the range refuses it.
bool DosemuWrite(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  return AsDosemu(fd, F_WRLCK, offset, count, [&] { return WriteAt(fd, bytes, count, offset); });
}

// One node's working life inside its own forked process. Each operation opens the files anew, so
// its locks belong to that operation alone; what lasts between operations is the plan, the random
// state and the extension buffer.
class Node {
 public:
  // `random_` takes its seed from the member `plan_`, not from the parameter, which has been moved
  // from by then; this needs `plan_` to be declared before `random_`. The same seed gives the same
  // sequence of draws.
  Node(NodePlan plan, int stopRead, int logFd)
      : plan_(std::move(plan)), random_(plan_.seed), stopRead_(stopRead), logFd_(logFd) {}

  // The result is the process's exit status: 2 when USERS.BBS cannot be opened, otherwise 0, even
  // if single operations failed. A stop is asked about only between operations, so one already
  // begun is finished and logged.
  int Run() {
    const int users = OpenFile(kUsersFileName);
    if (users < 0) return 2;
    // Fixed once for the run. Callers signed up later are not picked for a log-on by this node.
    knownUsers_ = plan_.knownUsers > 0
                      ? plan_.knownUsers
                      : static_cast<std::int32_t>(LengthOf(users) / kUserRecordSize);
    close(users);
    for (std::int32_t call = 0; call < plan_.operations && !StopAsked(); ++call) {
      // The draw is 0 to 99, so 0 percent makes no sign-ups, 100 makes nothing else, and 25 takes
      // the draws 0 to 24.
      const bool signUp = std::uniform_int_distribution<int>(0, 99)(random_) < plan_.signUpPercent;
      if (signUp) {
        // When PickUser finds nobody, the round does nothing but still counts as one of the plan's
        // operations and still sleeps.
        SignUp(call);
      } else if (const std::int32_t position = PickUser(); position >= 0) {
        if (plan_.kind == NodeKind::kDosemu) {
          DosemuLogOn(position);
        } else {
          EleBbsLogOn(position);
        }
      }
      Sleep(plan_.between);
    }
    return 0;
  }

 private:
  // Asked once the other end of the pipe is closed.
  bool StopAsked() const {
    // With a timeout of zero this asks without waiting. Nothing is written to the pipe; poll
    // reports the hang-up although only POLLIN is asked for. That comes only when no process holds
    // the write end any more, this one included.
    pollfd stop{stopRead_, POLLIN, 0};
    return poll(&stop, 1, 0) > 0;
  }

  // No caller here passes O_CREAT, so a missing file gives -1 instead of an empty new one. Each
  // call makes an open file of its own, and with it a separate owner of locks.
  int OpenFile(const char* name, int flags = O_RDWR) const {
    return open(FileIn(plan_.userFileDirectory, name).c_str(), flags | O_CLOEXEC, 0644);
  }

  // A position from userOffset on in steps of userStride, or -1 when the offset lies past the
  // known users. With 10 known users, offset 1 and stride 3 there are (10 - 1 - 1) / 3 + 1 = 3
  // choices: 1, 4 and 7. Nodes with one stride and different offsets below it share no user.
  std::int32_t PickUser() {
    const std::int32_t stride = std::max(plan_.userStride, 1);
    if (knownUsers_ <= plan_.userOffset) return -1;
    const std::int32_t choices = (knownUsers_ - 1 - plan_.userOffset) / stride + 1;
    return plan_.userOffset +
           stride * std::uniform_int_distribution<std::int32_t>(0, choices - 1)(random_);
  }

  // The fields must keep the order in which ParseOperation reads them. The name comes last because
  // it may hold spaces: the reader takes the rest of the line for it.
  void Log(const NodeOperation& operation) const {
    std::ostringstream line;
    line << static_cast<int>(operation.kind) << '\t' << operation.node << '\t' << operation.position
         << '\t' << operation.calls << '\t' << operation.start << '\t' << operation.end << '\t'
         << operation.waited << '\t' << operation.longestWait << '\t' << operation.refusals << '\t'
         << operation.completed << '\t' << operation.inStep << '\t' << operation.usersLength << '\t'
         << operation.name << '\n';
    const std::string text = line.str();
    // A line cut short would be parsed as a wrong operation, so the process ends at once with
    // status 3.
    if (write(logFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
  }

  NodeOperation Begin(NodeOperationKind kind, std::int32_t position) const {
    NodeOperation operation;
    operation.kind = kind;
    operation.node = plan_.node;
    operation.position = position;
    operation.start = Clock();
    return operation;
  }

  // Adds the call to the record in memory only; it reaches the file when the caller writes the
  // record back. The operation keeps the new count and the name, which LostOperations later looks
  // for.
  static void Count(std::uint8_t* record, const std::string& today, NodeOperation& operation) {
    const std::uint32_t calls = LoadU32(record + kCallCountOffset) + 1;
    StoreU32(record + kCallCountOffset, calls);
    ShortText<8> date(today);
    date.Store(std::span<std::uint8_t, 9>(record + kLastDateOffset, 9));
    operation.calls = calls;
    ShortText<35> name;
    name.Load(std::span<const std::uint8_t, 36>(record + user_offset::Name, 36));
    operation.name = name.str();
  }

  // The node's record of USERON.BBS: the caller's name and handle, or zeros.
  std::array<std::uint8_t, kUserOnRecordSize> UserOnRecord(const std::uint8_t* user) const {
    std::array<std::uint8_t, kUserOnRecordSize> record{};
    if (user == nullptr) return record;
    std::copy_n(user + user_offset::Name, 36, record.begin() + user_on_offset::Name);
    std::copy_n(user + user_offset::Handle, 36, record.begin() + user_on_offset::Handle);
    // The node's number goes in twice, as one byte here and as 32 bits below. The byte keeps only
    // the low eight bits: node 300 would give 44.
    record[72] = static_cast<std::uint8_t>(plan_.node);
    StoreU32(record.data() + 206, static_cast<std::uint32_t>(plan_.node));
    return record;
  }

  // Writes the node's USERON.BBS record, the file grown with empty records up to it.
  void KeepUserOn(const std::uint8_t* user, Effort& effort) const {
    // An empty path turns USERON.BBS off for the node. A null `user` writes the record without
    // names, which is how the caller is taken off line again.
    if (plan_.userOnPath.empty()) return;
    const int fd = open(plan_.userOnPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::int64_t at = std::int64_t{plan_.node - 1} * kUserOnRecordSize;
    std::array<std::uint8_t, kUserOnRecordSize> record = UserOnRecord(nullptr);
    // Begins at the length rounded down to whole records, so a part record at the end is written
    // over. With two whole records and node 5, empty records go in at 2 and 3, and the node's own
    // follows at 4.
    for (std::int64_t end = LengthOf(fd) / kUserOnRecordSize * kUserOnRecordSize; end < at;
         end += kUserOnRecordSize) {
      WriteAt(fd, record.data(), record.size(), end);
    }
    record = UserOnRecord(user);
    if (plan_.kind == NodeKind::kDosemu) {
      // The result is not looked at: a refused USERON.BBS write leaves the log-on as completed,
      // but its waiting and refusals still go into the operation's effort.
      Persist(plan_, effort, [&] { return DosemuWrite(fd, record.data(), record.size(), at); });
    } else {
      WriteAt(fd, record.data(), record.size(), at);
    }
    close(fd);
  }

  // The caller's record written back: whole, or only the two fields the call changed,
  // each in a write of its own; through `write`, which writes bytes at an offset.
  template <typename Write>
  bool WriteBack(const RaUserRecord& user, std::int64_t at, Write write) const {
    // A whole write also puts back each other field as it was read, over anything written there
    // since. The two small writes leave the rest of the record alone; the date is written only if
    // the count went.
    if (plan_.writesWholeRecord) return write(user.bytes.data(), user.bytes.size(), at);
    return write(user.bytes.data() + kCallCountOffset, 4, at + kCallCountOffset) &&
           write(user.bytes.data() + kLastDateOffset, 9, at + kLastDateOffset);
  }

  // One call under each of the three ways of locking: read the record, count the call, hold for
  // lockHeld, write it back. Only then is the caller shown on line. If USERS.BBS cannot be opened,
  // nothing is logged.
  void DosemuLogOn(std::int32_t position) {
    NodeOperation operation = Begin(NodeOperationKind::kLogOn, position);
    Effort effort;
    const int fd = OpenFile(kUsersFileName);
    if (fd < 0) return;
    operation.usersLength = LengthOf(fd);
    const std::int64_t at = std::int64_t{position} * kUserRecordSize;
    RaUserRecord user;
    bool done = true;
    // Each write gets the full patience of its own, so a record written in two parts may wait up
    // to about twice as long.
    const auto dosemuWrite = [&](const std::uint8_t* bytes, std::size_t count,
                                 std::int64_t offset) {
      return Persist(plan_, effort, [&] { return DosemuWrite(fd, bytes, count, offset); });
    };
    if (plan_.locking == DosemuLocking::kFlockAcross) {
      // A blocking flock from the read to the last write; nothing is refused under it.
      done = flock(fd, LOCK_EX) == 0;
      if (done) {
        // ReadAt and WriteAt are used directly here: DosemuRead and DosemuWrite end with LOCK_UN
        // on the same descriptor, which would drop the flock in the middle of the update.
        done = ReadAt(fd, user.bytes.data(), user.bytes.size(), at);
        if (done) {
          Count(user.bytes.data(), plan_.today, operation);
          Sleep(plan_.lockHeld);
          done = WriteBack(user, at,
                           [&](const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
                             return WriteAt(fd, bytes, count, offset);
                           });
        }
        flock(fd, LOCK_UN);
      }
    } else if (plan_.locking == DosemuLocking::kFlockEach) {
      // Nothing holds the record from the read to the write but the board's own pace.
      done = Persist(plan_, effort,
                     [&] { return DosemuRead(fd, user.bytes.data(), user.bytes.size(), at); });
      if (done) {
        Count(user.bytes.data(), plan_.today, operation);
        Sleep(plan_.lockHeld);
        done = WriteBack(user, at, dosemuWrite);
      }
    } else {
      // Locks just this user's record, so nodes working on other records are not refused. The
      // reads and writes below go through the same descriptor and are not stopped by the lock.
      done =
          Persist(plan_, effort, [&] { return SetRegionLock(fd, F_WRLCK, at, kUserRecordSize); });
      if (done) {
        done = Persist(plan_, effort,
                       [&] { return DosemuRead(fd, user.bytes.data(), user.bytes.size(), at); });
        // A failed read skips the update but not the unlock, which stands outside this block.
        if (done) {
          Count(user.bytes.data(), plan_.today, operation);
          Sleep(plan_.lockHeld);
          done = WriteBack(user, at, dosemuWrite);
        }
        // dosemu2 also syncs the file before an unlock; that changes nothing another
        // program reads, so it is left out.
        SetRegionLock(fd, F_UNLCK, at, kUserRecordSize);
      }
    }
    close(fd);
    // The end is taken before the USERON.BBS writes, so the span from start to end covers the work
    // on USERS.BBS and not the time on line. The effort copied further down does include those
    // writes.
    operation.end = Clock();
    operation.completed = done;
    if (done) {
      KeepUserOn(user.bytes.data(), effort);
      Sleep(plan_.onLine);
      KeepUserOn(nullptr, effort);
    }
    operation.waited = effort.waited;
    operation.longestWait = effort.longestWait;
    operation.refusals = effort.refusals;
    Log(operation);
  }

  // EleBBS makes each file whose records are fewer than the users' again.
  void RebuildShortFiles() {
    const int users = OpenFile(kUsersFileName, O_RDONLY);
    if (users < 0) return;
    const std::int64_t count = LengthOf(users) / kUserRecordSize;
    std::vector<std::uint8_t> records(static_cast<std::size_t>(count) * kUserRecordSize);
    const bool read = ReadAt(users, records.data(), records.size(), 0);
    close(users);
    if (!read) return;
    // Compares whole records: 9 records and a part of one against 10 users is short. A missing
    // file counts as empty, so it is made again as soon as there is one user.
    const auto shortFile = [&](const char* name, std::size_t size) {
      const int fd = OpenFile(name, O_RDONLY);
      const std::int64_t length = fd < 0 ? 0 : LengthOf(fd);
      if (fd >= 0) close(fd);
      return length / static_cast<std::int64_t>(size) < count;
    };
    if (shortFile(kIndexFileName, kIndexRecordSize)) {
      NodeOperation operation = Begin(NodeOperationKind::kRebuildIndex, -1);
      std::vector<std::uint8_t> index;
      // The index is computed from the users read in one go above, one entry for each position in
      // the same order.
      for (std::int64_t position = 0; position < count; ++position) {
        const std::uint8_t* user = records.data() + position * kUserRecordSize;
        ShortText<35> name, handle;
        name.Load(std::span<const std::uint8_t, 36>(user + user_offset::Name, 36));
        handle.Load(std::span<const std::uint8_t, 36>(user + user_offset::Handle, 36));
        const auto entry = RaIndexRecord{NameCrc(name.view()), NameCrc(handle.view())}.Encode();
        index.insert(index.end(), entry.begin(), entry.end());
      }
      operation.completed = Replace(kIndexFileName, "USERSIDX.NEW", index);
      operation.usersLength = count * static_cast<std::int64_t>(kUserRecordSize);
      operation.end = Clock();
      Log(operation);
    }
    if (shortFile(kLastReadFileName, kLastReadRecordSize)) {
      NodeOperation operation = Begin(NodeOperationKind::kRebuildLastRead, -1);
      // Starts as zeros, so users past the end of the old file get an empty record while the
      // others keep theirs.
      std::vector<std::uint8_t> lastRead(static_cast<std::size_t>(count) * kLastReadRecordSize);
      if (const int old = OpenFile(kLastReadFileName, O_RDONLY); old >= 0) {
        // The file may have grown since it was measured; the smaller of the two lengths keeps the
        // read inside the buffer.
        const std::int64_t have =
            std::min<std::int64_t>(LengthOf(old), static_cast<std::int64_t>(lastRead.size()));
        ReadAt(old, lastRead.data(), static_cast<std::size_t>(have), 0);
        close(old);
      }
      operation.completed = Replace(kLastReadFileName, "LASTREAD.NEW", lastRead);
      operation.usersLength = count * static_cast<std::int64_t>(kUserRecordSize);
      operation.end = Clock();
      Log(operation);
    }
  }

  // A new file of the bytes, the old name removed and the new file renamed to it.
  bool Replace(const char* name, const char* newName, const std::vector<std::uint8_t>& bytes) {
    // Between the unlink and the rename no file has the name, and a program that still has the old
    // one open goes on using a file no name leads to. O_TRUNC clears what an earlier try may have
    // left under the new name.
    const std::string fresh = FileIn(plan_.userFileDirectory, newName);
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = WriteAt(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    const std::string old = FileIn(plan_.userFileDirectory, name);
    unlink(old.c_str());
    return written && rename(fresh.c_str(), old.c_str()) == 0;
  }

  // No lock is taken on the user files. The record is read at log-on, kept in memory while the
  // caller is on line and written back whole at log-off, so a change another program makes to it
  // in between is overwritten. The rebuild comes before Begin and has its own log lines, so its
  // time is not part of the log-on.
  void EleBbsLogOn(std::int32_t position) {
    RebuildShortFiles();
    NodeOperation operation = Begin(NodeOperationKind::kLogOn, position);
    Effort effort;
    const std::int64_t at = std::int64_t{position} * kUserRecordSize;
    RaUserRecord user;
    int fd = OpenFile(kUsersFileName, O_RDONLY);
    if (fd < 0) return;
    operation.usersLength = LengthOf(fd);
    const bool read = ReadAt(fd, user.bytes.data(), user.bytes.size(), at);
    close(fd);
    if (!read) return;
    Count(user.bytes.data(), plan_.today, operation);
    ReadExtension(position);
    // The caller's record is already in memory here, but USERON.BBS does not name the caller yet.
    // The sleep for unnamedAfter makes the same gap at the other end: the name is gone and the
    // record is still to be written.
    Sleep(plan_.unnamedBefore);
    KeepUserOn(user.bytes.data(), effort);
    Sleep(plan_.onLine);
    KeepUserOn(nullptr, effort);
    Sleep(plan_.unnamedAfter);
    // The whole record read at log-on goes back, and the index entry with it.
    fd = OpenFile(kUsersFileName);
    bool done = fd >= 0 && WriteAt(fd, user.bytes.data(), user.bytes.size(), at);
    if (fd >= 0) close(fd);
    const auto entry =
        RaIndexRecord{NameCrc(user.Name().view()), NameCrc(user.Handle().view())}.Encode();
    fd = OpenFile(kIndexFileName);
    // Each step runs only if the ones before it went, so `done` means that the user, the index
    // entry and the extension were all written.
    done = done && fd >= 0 &&
           WriteAt(fd, entry.data(), entry.size(),
                   std::int64_t{position} * static_cast<std::int64_t>(kIndexRecordSize));
    if (fd >= 0) close(fd);
    done = done && WriteExtension(position, operation.calls);
    operation.end = Clock();
    operation.completed = done;
    // Stays zero for this kind of node, since KeepUserOn goes through Persist only for dosemu
    // nodes.
    operation.waited = effort.waited;
    operation.longestWait = effort.longestWait;
    Log(operation);
  }

  // The caller's USERSELE.BBS record into the node's buffer; a short read leaves the rest.
  void ReadExtension(std::int32_t position) {
    if (plan_.extensionSize == 0) return;
    extension_.resize(plan_.extensionSize);
    const int fd = OpenFile(kEleBbsUserFileName, O_RDONLY);
    if (fd < 0) return;
    const auto size = static_cast<std::int64_t>(plan_.extensionSize);
    std::vector<std::uint8_t> record(plan_.extensionSize);
    const ssize_t got = pread(fd, record.data(), record.size(), std::int64_t{position} * size);
    close(fd);
    // For a position past the end of the file nothing is copied, and the buffer keeps the previous
    // caller's bytes, or the zeros it began with.
    if (got > 0) std::copy_n(record.begin(), got, extension_.begin());
  }

  // The buffer, with the call the script counted, back at the caller's position.
  bool WriteExtension(std::int32_t position, std::uint32_t calls) {
    // A size of zero means the board has no such file, and counts as success. Otherwise the size
    // must be at least 8, because the call count and the position take four bytes each.
    if (plan_.extensionSize == 0) return true;
    extension_.resize(plan_.extensionSize);
    StoreU32(extension_.data(), calls);
    StoreU32(extension_.data() + 4, static_cast<std::uint32_t>(position));
    const int fd = OpenFile(kEleBbsUserFileName);
    if (fd < 0) return false;
    const bool written =
        WriteAt(fd, extension_.data(), extension_.size(),
                std::int64_t{position} * static_cast<std::int64_t>(plan_.extensionSize));
    close(fd);
    return written;
  }

  // The four records of a new caller.
  struct NewUser {
    RaUserRecord user;
    std::array<std::uint8_t, kIndexRecordSize> index{};
    std::array<std::uint8_t, kUserXiRecordSize> userXi{};
    std::array<std::uint8_t, kLastReadRecordSize> lastRead{};
    std::vector<std::uint8_t> extension;
    // Picks the record by the text of the file's name; a name not listed gets the last-read
    // record. The pointer is good only as long as this object lives.
    const std::uint8_t* Bytes(std::string_view file) const {
      if (file == kUsersFileName) return user.bytes.data();
      if (file == kIndexFileName) return index.data();
      if (file == kUserXiFileName) return userXi.data();
      if (file == kEleBbsUserFileName) return extension.data();
      return lastRead.data();
    }
  };

  // The name, such as "Node3 Caller7", is unique for a node's number and round, so LostOperations
  // can tell whose record stands at a position. Name and handle are the same, and so are both
  // checksums in the index entry.
  NewUser MakeNewUser(std::int32_t call) const {
    NewUser made;
    const std::string name = "Node" + std::to_string(plan_.node) + " Caller" + std::to_string(call);
    made.user.SetName(name);
    made.user.SetHandle(name);
    made.user.SetSecurity(10);
    StoreU32(made.user.bytes.data() + kCallCountOffset, 1);
    ShortText<8>(plan_.today)
        .Store(std::span<std::uint8_t, 9>(made.user.bytes.data() + kLastDateOffset, 9));
    made.index = RaIndexRecord{NameCrc(name), NameCrc(name)}.Encode();
    // Marks the record with its node: node 3 fills this one with 0x03 and the last-read one with
    // 0x43. LostOperations compares the first byte of each.
    made.userXi.fill(static_cast<std::uint8_t>(plan_.node));
    made.lastRead.fill(static_cast<std::uint8_t>(plan_.node + 0x40));
    // The node's buffer, with the first call and the caller's name checksum in it.
    made.extension = extension_;
    made.extension.resize(plan_.extensionSize);
    if (plan_.extensionSize >= 8) {
      StoreU32(made.extension.data(), 1);
      StoreU32(made.extension.data() + 4, NameCrc(name));
    }
    return made;
  }

  // Appends one record to each file in turn and notes where each append began. The new caller's
  // position comes from USERS.BBS, which must therefore stay first in the list.
  void SignUp(std::int32_t call) {
    NodeOperation operation = Begin(NodeOperationKind::kSignUp, -1);
    Effort effort;
    const NewUser made = MakeNewUser(call);
    operation.name = made.user.Name().str();
    struct File {
      const char* name;
      std::size_t size;
      int fd = -1;
      std::int64_t end = -1;
      bool locked = false;
      bool flocked = false;
    };
    std::vector<File> files = {{kUsersFileName, kUserRecordSize},
                               {kIndexFileName, kIndexRecordSize}};
    if (plan_.kind == NodeKind::kDosemu || plan_.appendsUserXi) {
      files.push_back({kUserXiFileName, kUserXiRecordSize});
    }
    files.push_back({kLastReadFileName, kLastReadRecordSize});
    // EleBBS writes its own three files in this order too, and USERSXI.BBS only here last.
    if (plan_.kind == NodeKind::kEleBbs && plan_.appendsUserXi) {
      // Turns users, index, USERSXI, last-read into users, index, last-read, USERSXI by moving the
      // fourth entry in front of the third.
      std::rotate(files.begin() + 2, files.begin() + 3, files.end());
    }
    // EleBBS appends its extension record last, at that file's own end.
    if (plan_.kind == NodeKind::kEleBbs && plan_.extensionSize > 0) {
      files.push_back({kEleBbsUserFileName, plan_.extensionSize});
    }
    bool done = true;
    // Leaving the loop early keeps -1 as descriptor and end in the files not reached; the clean-up
    // passes over them, and the check below marks the operation as out of step.
    for (File& file : files) {
      file.fd = OpenFile(file.name);
      if (file.fd < 0) {
        done = false;
        break;
      }
      if (plan_.kind == NodeKind::kDosemu && plan_.locking == DosemuLocking::kFlockAcross) {
        // USERS.BBS's flock, taken first, is held to the end; each other file's only for
        // its own append.
        done = flock(file.fd, LOCK_EX) == 0;
        if (!done) break;
        file.flocked = true;
        // With the flock of USERS.BBS held, other nodes that sign up this way wait at their first
        // file, so their appends cannot mix with these in the later ones. WriteAt is used because
        // DosemuWrite would release the flock.
        file.end = LengthOf(file.fd);
        done = WriteAt(file.fd, made.Bytes(file.name), file.size, file.end);
        if (&file != &files.front()) {
          flock(file.fd, LOCK_UN);
          file.flocked = false;
        }
      } else if (plan_.kind == NodeKind::kDosemu && plan_.locking == DosemuLocking::kFlockEach) {
        // A write at the end, the end as it is under that write's flock.
        done = Persist(plan_, effort, [&] {
          if (flock(file.fd, LOCK_EX) != 0) return false;
          // Looked up afresh at each try: after a refusal another program may have appended, and
          // the old end would then be inside its record.
          file.end = LengthOf(file.fd);
          struct flock region = Region(F_WRLCK, file.end, static_cast<std::int64_t>(file.size));
          const bool free = fcntl(file.fd, F_OFD_GETLK, &region) == 0 && region.l_type == F_UNLCK;
          const bool written = free && WriteAt(file.fd, made.Bytes(file.name), file.size, file.end);
          flock(file.fd, LOCK_UN);
          return written;
        });
      } else if (plan_.kind == NodeKind::kDosemu) {
        // The end is locked, then looked at again: someone may have appended in between.
        done = Persist(plan_, effort, [&] {
          const std::int64_t end = LengthOf(file.fd);
          if (!SetRegionLock(file.fd, F_WRLCK, end, 0)) return false;
          // If the file measured 1000 bytes and another program appended 100 before the lock was
          // set, the length is now 1100. The lock is given back and the next try begins from the
          // new end.
          if (LengthOf(file.fd) == end) {
            file.end = end;
            return true;
          }
          SetRegionLock(file.fd, F_UNLCK, end, 0);
          return false;
        });
        // Set only once the lock is held, so the clean-up unlocks no range this node does not
        // have. The lock stays until the records of the other files are written too.
        file.locked = done;
        if (!done) break;
        done = Persist(plan_, effort, [&] {
          return DosemuWrite(file.fd, made.Bytes(file.name), file.size, file.end);
        });
      } else {
        // No lock lies between the measuring and the write: a program that appends in that moment
        // works from the same end.
        file.end = LengthOf(file.fd);
        done = WriteAt(file.fd, made.Bytes(file.name), file.size, file.end);
      }
      if (!done) break;
    }
    for (File& file : files) {
      // Start and length repeat those of the lock, so the range released is the one taken. It
      // happens only after the last append, which keeps the end of USERS.BBS locked for the whole
      // sign-up.
      if (file.locked) SetRegionLock(file.fd, F_UNLCK, file.end, 0);
      if (file.flocked) flock(file.fd, LOCK_UN);
      if (file.fd >= 0) close(file.fd);
    }
    operation.usersLength = files.front().end;
    operation.position = static_cast<std::int32_t>(files.front().end / kUserRecordSize);
    // In step means that each append began at the same record number. If USERS.BBS had 12 records
    // and the index 11, the new caller is user 12 with index entry 11, and the operation is
    // marked.
    for (const File& file : files) {
      if (file.end < 0 || file.end / static_cast<std::int64_t>(file.size) != operation.position)
        operation.inStep = false;
    }
    operation.end = Clock();
    operation.completed = done;
    operation.waited = effort.waited;
    operation.longestWait = effort.longestWait;
    operation.refusals = effort.refusals;
    Log(operation);
  }

  NodePlan plan_;
  // EleBBS's extension buffer of the node, zeroed when the node starts.
  std::vector<std::uint8_t> extension_;
  std::mt19937_64 random_;
  int stopRead_;
  int logFd_;
  std::int32_t knownUsers_ = 0;
};

// In a node's process: closes every descriptor but the standard ones and these two, so that
// no other node's or holder's pipe stays open in it, which would keep that one running.
void KeepOnly(int first, int second) {
  // Closes the gaps around the two: for 5 and 9 these are 3 to 4, 6 to 8, and 10 upwards. The
  // conditions leave out a range that would be empty.
  const auto low = static_cast<unsigned>(std::min(first, second));
  const auto high = static_cast<unsigned>(std::max(first, second));
  if (low > 3) close_range(3, low - 1, 0);
  if (high > low + 1) close_range(low + 1, high - 1, 0);
  close_range(high + 1, ~0U, 0);
}

// Reads one line in the order Log writes it; the numbers are split at the tabs.
NodeOperation ParseOperation(const std::string& line) {
  std::istringstream in(line);
  NodeOperation operation;
  int kind = 0;
  in >> kind >> operation.node >> operation.position >> operation.calls >> operation.start >>
      operation.end >> operation.waited >> operation.longestWait >> operation.refusals >>
      operation.completed >> operation.inStep >> operation.usersLength;
  operation.kind = static_cast<NodeOperationKind>(kind);
  // Takes the tab before the name, which getline would otherwise make part of it.
  in.get();
  std::getline(in, operation.name);
  return operation;
}

}  // namespace

// Makes the log and the stop pipe before the fork, so that both processes have them. The parent
// keeps the pipe's write end and the log; the child gets the read end and the log.
SimulatedNode::SimulatedNode(NodePlan plan) {
  char pattern[] = "/tmp/merlan-node-XXXXXX";
  logFd_ = mkostemp(pattern, O_CLOEXEC);
  if (logFd_ < 0) throw std::runtime_error("cannot make a node's log");
  // The file has no name from here on and goes away with the last descriptor, so nothing is left
  // in /tmp however the processes end.
  unlink(pattern);
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a node's pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start a node");
  if (pid_ == 0) {
    // This also closes the child's own copy of the write end. With that open, the node would not
    // see the hang-up and Stop would have no effect.
    KeepOnly(stop[0], logFd_);
    Node node(std::move(plan), stop[0], logFd_);
    // _exit leaves without the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written a second time.
    _exit(node.Run());
  }
  close(stop[0]);
  stopWrite_ = stop[1];
}

// The stop must come first: without it the wait would last until the node had made all the
// operations of its plan.
SimulatedNode::~SimulatedNode() {
  Stop();
  Wait();
  if (logFd_ >= 0) close(logFd_);
}

// Only asks; the node ends after the operation it is in, and Wait is what collects it. A second
// call does nothing.
void SimulatedNode::Stop() {
  // The node sees its end of the pipe closed.
  if (stopWrite_ < 0) return;
  close(stopWrite_);
  stopWrite_ = -1;
}

// Blocks until the node ends by itself or after Stop. The process is collected once, but the log
// is read from its start at each call, so a later call gives the same operations again.
std::vector<NodeOperation> SimulatedNode::Wait() {
  if (!waited_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A node ended by a signal gets 128 plus its number, as a shell reports it: signal 9 gives
    // 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    waited_ = true;
  }
  std::vector<NodeOperation> operations;
  std::string text;
  std::array<char, 4096> buffer;
  for (off_t at = 0;;) {
    // pread leaves alone the file offset that the parent and the node share through the fork.
    const ssize_t got = pread(logFd_, buffer.data(), buffer.size(), at);
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    at += got;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    operations.push_back(ParseOperation(line));
  return operations;
}

// Returns only when the child has the lock: the child sends 'l' or 'f' through one pipe and then
// waits on the other. The lock needs a process and an open file of its own to stand for another
// program's.
RegionHolder::RegionHolder(const std::string& path, ByteRange range) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make pipes");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start a node");
  if (pid_ == 0) {
    KeepOnly(ready[1], release[0]);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const char byte = fd >= 0 && SetRegionLock(fd, F_WRLCK, range.start, range.length) ? 'l' : 'f';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    char ignored = 0;
    // Nothing is sent here; read returns 0 once the parent closes the write end. The exit that
    // follows closes the file, and the lock goes with it.
    while (read(release[0], &ignored, 1) > 0) {
    }
    _exit(byte == 'l' ? 0 : 1);
  }
  // Without this the read below would wait for ever if the child ended before it sent its byte.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1 && byte == 'l';
  close(ready[0]);
  // The destructor does not run when a constructor throws, so the child is released and collected
  // here first.
  if (!started) {
    Release();
    throw std::runtime_error("the node could not lock " + path);
  }
}

RegionHolder::~RegionHolder() {
  Release();
}

// Waits for the child to be gone, so the range is free when this returns. Later calls, the
// destructor's among them, do nothing.
void RegionHolder::Release() {
  if (release_ < 0) return;
  close(release_);
  release_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::uint32_t CallCount(const std::uint8_t* record) {
  return LoadU32(record + kCallCountOffset);
}

std::string LastDate(const std::uint8_t* record) {
  ShortText<8> date;
  date.Load(std::span<const std::uint8_t, 9>(record + kLastDateOffset, 9));
  return date.str();
}

// One line of text for each thing that does not add up; an empty result means the completed
// operations are found in the files. `usersBefore` must be USERS.BBS from before the operations
// given, since the calls are measured as a difference from it.
std::vector<std::string> LostOperations(const std::vector<NodeOperation>& operations,
                                        const std::vector<std::uint8_t>& usersBefore,
                                        const std::string& userFileDirectory,
                                        std::size_t extensionSize) {
  const auto read = [&](const char* name) {
    std::vector<std::uint8_t> bytes;
    const int fd = open(FileIn(userFileDirectory, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(LengthOf(fd), 0)));
    // A file that cannot be read in full is treated as empty, so the records expected in it are
    // reported.
    if (!ReadAt(fd, bytes.data(), bytes.size(), 0)) bytes.clear();
    close(fd);
    return bytes;
  };
  const auto users = read(kUsersFileName);
  const auto index = read(kIndexFileName);
  const auto userXi = read(kUserXiFileName);
  const auto lastRead = read(kLastReadFileName);
  const auto holds = [](const std::vector<std::uint8_t>& file, std::int32_t position,
                        std::size_t size) {
    // True when the whole record lies in the file: position 2 with records of 8 bytes needs 24.
    // The test for a negative position comes first because the cast would turn it into a huge
    // number.
    return position >= 0 && (static_cast<std::size_t>(position) + 1) * size <= file.size();
  };
  std::vector<std::string> lost;
  std::map<std::int32_t, std::uint32_t> calls;
  // Each user's last call as its log-off wrote it into USERSELE.BBS.
  std::map<std::int32_t, std::uint32_t> lastCall;
  const std::vector<std::uint8_t> extension =
      extensionSize > 0 ? read(kEleBbsUserFileName) : std::vector<std::uint8_t>();
  if (extensionSize > 0 && extension.size() != users.size() / kUserRecordSize * extensionSize) {
    lost.push_back("USERSELE.BBS holds " + std::to_string(extension.size()) + " bytes for " +
                   std::to_string(users.size() / kUserRecordSize) + " users");
  }
  for (const NodeOperation& operation : operations) {
    if (!operation.completed) continue;
    const std::string who = "node " + std::to_string(operation.node) + ", user " +
                            std::to_string(operation.position) + " (" + operation.name + ")";
    if (operation.kind == NodeOperationKind::kLogOn) {
      // Log-ons are added up over the nodes, since several may serve one user. The highest count
      // seen is taken as the last call, whatever order the operations are given in.
      ++calls[operation.position];
      lastCall[operation.position] = std::max(lastCall[operation.position], operation.calls);
    } else if (operation.kind == NodeOperationKind::kSignUp) {
      const std::int32_t at = operation.position;
      bool whole = holds(users, at, kUserRecordSize) && holds(index, at, kIndexRecordSize) &&
                   holds(userXi, at, kUserXiRecordSize) && holds(lastRead, at, kLastReadRecordSize);
      if (whole) {
        RaUserRecord user;
        std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(at * kUserRecordSize),
                    kUserRecordSize, user.bytes.begin());
        const auto entry = RaIndexRecord::Decode(std::span<const std::uint8_t, kIndexRecordSize>(
            &index[static_cast<std::size_t>(at) * kIndexRecordSize], kIndexRecordSize));
        // A record of the right size is not enough: the name, its checksum and the node's two
        // marks show that the records at this position belong to this sign-up and not to another
        // node's.
        whole = user.Name().view() == operation.name && entry.NameCrc == NameCrc(operation.name) &&
                userXi[static_cast<std::size_t>(at) * kUserXiRecordSize] ==
                    static_cast<std::uint8_t>(operation.node) &&
                lastRead[static_cast<std::size_t>(at) * kLastReadRecordSize] ==
                    static_cast<std::uint8_t>(operation.node + 0x40);
      }
      if (whole && extensionSize >= 8) {
        const std::size_t record = static_cast<std::size_t>(at) * extensionSize;
        // The count may have risen since the sign-up. The second number is the name's checksum as
        // MakeNewUser stored it, or the position if the new caller has logged off since and
        // WriteExtension replaced it.
        whole = record + extensionSize <= extension.size() && LoadU32(&extension[record]) >= 1 &&
                (LoadU32(&extension[record + 4]) == NameCrc(operation.name) ||
                 LoadU32(&extension[record + 4]) == static_cast<std::uint32_t>(at));
      }
      if (!whole) lost.push_back("sign-up of " + who + " is not whole in the four files");
    }
  }
  // A user must be in the file both before and after. One who signed up after `usersBefore` was
  // taken has no earlier count to compare and is reported as missing.
  for (const auto& [position, count] : calls) {
    if (!holds(users, position, kUserRecordSize) ||
        !holds(usersBefore, position, kUserRecordSize)) {
      lost.push_back("user " + std::to_string(position) + " is missing");
      continue;
    }
    const std::uint32_t before = CallCount(usersBefore.data() + position * kUserRecordSize);
    const std::uint32_t now = CallCount(users.data() + position * kUserRecordSize);
    // A count of 5 before and three completed log-ons must give 8. With 7, one node's update was
    // written over by a record read earlier.
    if (now != before + count) {
      // The difference is taken in 64 bits so that a count that went down prints as a negative
      // number.
      lost.push_back("user " + std::to_string(position) + ": " + std::to_string(count) +
                     " calls made, " + std::to_string(static_cast<std::int64_t>(now) - before) +
                     " counted");
    }
  }
  for (const auto& [position, call] : lastCall) {
    if (extensionSize == 0) break;
    const std::size_t at = static_cast<std::size_t>(position) * extensionSize;
    // Both numbers must be those of the user's last log-off, so a record written at another user's
    // position is noticed by its second number.
    if (at + extensionSize > extension.size() || LoadU32(&extension[at]) != call ||
        LoadU32(&extension[at + 4]) != static_cast<std::uint32_t>(position)) {
      lost.push_back("user " + std::to_string(position) + ": USERSELE.BBS does not hold call " +
                     std::to_string(call) + " at the user's position");
    }
  }
  return lost;
}

}  // namespace merlan::testing
