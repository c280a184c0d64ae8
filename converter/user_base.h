#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/user_base_records.h"
#include "converter/pending_writes.h"
#include "converter/run_journal.h"
#include "platform/record_file.h"

namespace merlan {

// The four user files, open for reading and writing; record k of each is the same user.
struct UserBase {
  RecordFile& users;
  RecordFile& index;
  RecordFile& userXi;
  RecordFile& lastRead;
  // In a dry run, where the writes go instead of the files; the reads see them as a real
  // run would see its own writes.
  PendingWrites* pending = nullptr;
  // In a real run, the journal that each change goes into before it reaches the files;
  // rewrites are held back a while, so that their entries go out many in one write.
  RunJournal* journal = nullptr;
  // Whether USERSXI.BBS and LASTREAD.BBS have been brought up to USERS.BBS's count, which
  // the first append does.
  bool extended = false;
  // Whether the first append has looked at the lengths of all four files; later ones look
  // at all four only when USERS.BBS has changed.
  bool looked = false;
};

// Reads the user at the 1-based position in one read of the file; nothing is kept.
RaUserRecord ReadUser(UserBase& base, std::int32_t position);
void ReadUser(UserBase& base, std::int32_t position, RaUserRecord& user);
// Rewrites the user at the 1-based position over `previous`, what the record holds now.
// Should the disk take only part of the record, `previous` goes back over that part, so
// the record is never left half old and half new.
void RewriteUser(UserBase& base, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous);

// Writes the rewrites that the journal holds back; the run calls it before its summary.
void FlushUserBase(UserBase& base);

// Ends a journalled run once its summary and log are written: what others appended
// since the run's last append is noted, and the journal is marked complete with the
// files' lengths now.
void CompleteJournal(UserBase& base);

// The four files' lengths as they are now.
FileLengths UserFileLengths(UserBase& base);
// Bytes at a byte offset of one of the files, for taking a run back; fatal when the file
// holds fewer.
std::vector<std::uint8_t> ReadUserFileBytes(UserBase& base, UserFile file, std::int64_t offset,
                                            std::size_t length);
void WriteUserFileBytes(UserBase& base, UserFile file, std::int64_t offset,
                        std::span<const std::uint8_t> bytes);
// Cuts one of the files to `length` bytes.
void CutUserFile(UserBase& base, UserFile file, std::int64_t length);

// Appends a user to all four files, each at its end as it is now (the board may have added
// users since), with its index record; returns the user's position in USERS.BBS. Before
// the first append, USERSXI.BBS and LASTREAD.BBS shorter than USERS.BBS get zeroed
// records up to its count, so that the user's records all land at its position. When one
// append fails, the files already extended are cut back to their earlier size before the
// failure goes on, so the files stay in step.
std::int32_t AppendUser(UserBase& base, const RaUserRecord& user, const RaIndexRecord& index);

}  // namespace merlan
