#pragma once

// MERLAN.JNL, the run journal: what a run changes in the user base, written down before
// the change, so that the next run can take back a run that was killed and
// `merlan --undo` the last run that completed.
//
// Layout, all numbers little-endian:
//   header, offset 0:  signature "MERLAN JOURNAL 1" (16); the run's start: year (2),
//                      month, day, hour, minute, second (1 each), 0 (1); the lengths in
//                      bytes of USERS.BBS, USERSIDX.BBS, USERSXI.BBS and LASTREAD.BBS
//                      before the run (8 each); CRC-32 of bytes 0-55 (4); 0 (4); the four
//                      lengths after the run (8 each, zero until it completes); CRC-32 of
//                      bytes 64-95 (4); the state (1); zeros up to 128.
//   append page, offset 4096, 4096 bytes, written through a shared mapping: the four
//                      files' ends as far as the run has accounted for them (8 each);
//                      1 while a new user is being appended (1), 0 (7); where that user's
//                      four records go (8 each); its USERSIDX.BBS record (8); its
//                      USERS.BBS record (1016); while --undo runs, 1 + the number of the
//                      journalled record it is putting back (8).
//   entries from offset 8192, one after the other:
//     'R', the file (1), 0 (2), the length L (4), the offset in the file (8), XXH64 of
//          the bytes written there (8), then the L bytes the file held before;
//     'F', the file (1), 0 (6), from (8), to (8): bytes that another program appended.
// An entry cut short at the end is where the list ends: the change it announced was not
// made yet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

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
// In the order in which a new user's records are appended.
inline constexpr std::array<UserFile, kUserFileCount> kAppendOrder = {
    UserFile::kUsers, UserFile::kUserXi, UserFile::kLastRead, UserFile::kIndex};
std::size_t RecordSizeOf(UserFile file);
const char* NameOf(UserFile file);

// Lengths in bytes, indexed by UserFile.
using FileLengths = std::array<std::int64_t, kUserFileCount>;

enum class JournalState : std::uint8_t {
  kRunning = 0,     // the run has not completed: it was interrupted, or still goes on
  kComplete = 1,    // the last completed run, which --undo takes back
  kRolledBack = 2,  // an interrupted run that the next run took back
  kUndoing = 3,     // --undo has begun; whoever comes next finishes it
  kUndone = 4,
};

namespace journal_layout {
inline constexpr std::size_t kSignatureSize = 16;
inline constexpr std::size_t kStart = 16;
inline constexpr std::size_t kBefore = 24;
inline constexpr std::size_t kBeforeCheck = 56;
inline constexpr std::size_t kAfter = 64;
inline constexpr std::size_t kAfterCheck = 96;
inline constexpr std::size_t kState = 100;
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kPage = 4096;
inline constexpr std::size_t kAccounted = 0;
inline constexpr std::size_t kAppending = 32;
inline constexpr std::size_t kAppendAt = 40;
inline constexpr std::size_t kAppendIndex = 72;
inline constexpr std::size_t kAppendUser = 80;
inline constexpr std::size_t kUndoProgress = 1096;
inline constexpr std::size_t kEntries = 2 * kPage;
inline constexpr std::size_t kEntryHeaderSize = 24;
inline constexpr std::uint8_t kRecordEntry = 'R';
inline constexpr std::uint8_t kForeignEntry = 'F';
}  // namespace journal_layout

// "MERLAN JOURNAL 1"
extern const std::array<std::uint8_t, journal_layout::kSignatureSize> kJournalSignature;

// The journal of the run that is going on. Nothing here writes a user file.
class RunJournal {
 public:
  // A rewrite of a USERS.BBS record, held back until its entry is in the journal.
  struct HeldRewrite {
    std::int32_t position = 0;
    RaUserRecord onFile;  // what the file holds there
    RaUserRecord user;    // what goes there
  };

  // Makes the journal of a run that started at `start`, on files of `before` bytes, as
  // `temporaryPath` and then renamed to `path`. Fatal on failure.
  void Create(const std::string& path, const std::string& temporaryPath, const DateTime& start,
              const FileLengths& before);
  bool IsOpen() const { return file_.IsOpen(); }

  // The held rewrite's record of the 1-based position, or nullptr.
  const RaUserRecord* HeldUser(std::int32_t position) const;
  // Holds a rewrite; `onFile` is what the file holds now (ignored when the position is
  // held already). True when enough are held that they should go out.
  bool Hold(std::int32_t position, const RaUserRecord& user, const RaUserRecord& onFile);
  // Writes the held rewrites' entries in one write, then has `write` put each record in
  // place (given its position, its new bytes and what the file holds there), then forgets
  // them.
  template <typename Write>
  void ReleaseHeld(Write&& write) {
    if (held_.empty()) return;
    WriteHeldEntries();
    for (std::size_t i = 0; i < held_.size(); ++i)
      write(held_[i].position, held_[i].user, OnFile(i));
    held_.clear();
    heldAt_.clear();
  }

  // Notes where the files end now, before the run appends to them: what others appended
  // since the run's last look goes into the journal, so that taking the run back keeps it.
  void NoteLengths(const FileLengths& now);
  // Journals bytes of a file that are about to be overwritten with `next`.
  void NoteOverwrite(UserFile file, std::int64_t offset, std::span<const std::uint8_t> old,
                     std::span<const std::uint8_t> next);
  // The run's own bytes will reach `end` in the file.
  void NoteOwnEnd(UserFile file, std::int64_t end);
  // A new user's four records are about to go to `at`; noted without a system call.
  void BeginAppend(const FileLengths& at, const RaUserRecord& user,
                   std::span<const std::uint8_t> indexRecord);
  // The new user's records are all in place.
  void EndAppend();

  // Marks the run complete, the files being `after` bytes long.
  void Complete(const FileLengths& after);
  void Close() { file_.Close(); }

 private:
  void WriteHeldEntries();
  // The old bytes in the entry of held rewrite `i`.
  std::span<const std::uint8_t> OnFile(std::size_t i) const;
  void WriteEntry(std::span<const std::uint8_t> entry);
  std::int64_t AccountedEnd(UserFile file) const;
  void SetAccountedEnd(UserFile file, std::int64_t end);

  RecordFile file_;
  std::int64_t end_ = 0;  // where the next entry goes
  std::span<std::uint8_t> page_;
  std::vector<HeldRewrite> held_;
  std::unordered_map<std::int32_t, std::size_t> heldAt_;
  // The held rewrites' entries, made as they are held; the checksums follow at writing.
  std::vector<std::uint8_t> entries_;
};

// What a journal holds, as read back.
struct JournalContents {
  struct Record {
    UserFile file = UserFile::kUsers;
    std::int64_t offset = 0;
    std::uint32_t length = 0;
    std::int64_t oldBytesAt = 0;  // in the journal
    std::uint64_t newHash = 0;
  };
  struct Foreign {
    UserFile file = UserFile::kUsers;
    std::int64_t from = 0;
    std::int64_t to = 0;
  };

  JournalState state = JournalState::kRunning;
  DateTime start;
  FileLengths before{};
  FileLengths after{};
  FileLengths accounted{};
  bool appending = false;
  FileLengths appendAt{};
  std::array<std::uint8_t, kIndexRecordSize> appendIndex{};
  RaUserRecord appendUser;
  std::vector<Record> records;
  std::vector<Foreign> foreign;
};

// Reads the journal's header and append page; false when it is damaged: cut short inside
// them, or of another signature or check.
bool ReadJournalHeader(RecordFile& journal, JournalContents& contents);
// Reads the entries that follow; false when one is of no known kind.
bool ReadJournalEntries(RecordFile& journal, JournalContents& contents);

// Puts the state into the journal's header.
void MarkJournal(RecordFile& journal, JournalState state);

// "DD-MM-YYYY HH:MM"
std::string JournalStartText(const DateTime& start);

}  // namespace merlan
