#include "converter/user_base.h"

#include <algorithm>
#include <array>
#include <vector>

namespace merlan {
namespace {

// Zeroed records from the file's last whole record up to `count` records, over any part
// record at its end; a failure cuts the file back to its whole records.
void ExtendWithZeros(RecordFile& file, std::int64_t count) {
  const std::int64_t from = file.SizeInRecords();
  if (from >= count) return;
  const auto recordSize = static_cast<std::int64_t>(file.recordSize());
  const std::int64_t perWrite = std::max<std::int64_t>(1, std::int64_t{64} * 1024 / recordSize);
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(perWrite * recordSize));
  try {
    for (std::int64_t at = from; at < count; at += perWrite) {
      const std::int64_t records = std::min(perWrite, count - at);
      file.Seek(at);
      file.Write(std::span(zeros).first(static_cast<std::size_t>(records * recordSize)));
    }
  } catch (...) {
    try {
      file.Truncate(from);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

RecordFile& FileFor(UserBase& base, UserFile file) {
  switch (file) {
    case UserFile::kIndex:
      return base.index;
    case UserFile::kUserXi:
      return base.userXi;
    case UserFile::kLastRead:
      return base.lastRead;
    case UserFile::kUsers:
      break;
  }
  return base.users;
}

UserFile FileOf(const UserBase& base, const RecordFile& file) {
  if (&file == &base.index) return UserFile::kIndex;
  if (&file == &base.userXi) return UserFile::kUserXi;
  if (&file == &base.lastRead) return UserFile::kLastRead;
  return UserFile::kUsers;
}

FileLengths Lengths(const UserBase& base) {
  FileLengths lengths{};
  for (const RecordFile* file : {&base.users, &base.index, &base.userXi, &base.lastRead})
    lengths[static_cast<std::size_t>(FileOf(base, *file))] = file->SizeInBytes();
  return lengths;
}

// Before the first append overwrites a part record at the end of USERSXI.BBS or
// LASTREAD.BBS, or extends the file, the journal learns what is there and how far the
// run's own records will reach.
void JournalTailAndExtension(UserBase& base, RecordFile& file) {
  if (base.journal == nullptr) return;
  const UserFile which = FileOf(base, file);
  const auto recordSize = static_cast<std::int64_t>(file.recordSize());
  const std::int64_t whole = file.SizeInRecords() * recordSize;
  if (file.SizeInBytes() > whole) {
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file.SizeInBytes() - whole));
    file.SeekToByte(whole);
    file.ReadUnbuffered(tail);
    base.journal->NoteOverwrite(which, whole, tail, std::vector<std::uint8_t>(tail.size()));
  }
  base.journal->NoteOwnEnd(which, std::max(whole, base.users.SizeInRecords() * recordSize));
}

// The user's record as the file holds it, or zeros for a user that only a dry run's held
// appends make.
void ReadFromFile(UserBase& base, std::int32_t position, RaUserRecord& user) {
  if (base.pending != nullptr && base.pending->IsAppended(position)) {
    user.bytes.fill(0);
    return;
  }
  base.users.Seek(position - 1);
  // The board may change a user while the converter runs, so every read goes to the file.
  base.users.ReadUnbuffered(user.bytes);
}

}  // namespace

RaUserRecord ReadUser(UserBase& base, std::int32_t position) {
  RaUserRecord user;
  ReadUser(base, position, user);
  return user;
}

void ReadUser(UserBase& base, std::int32_t position, RaUserRecord& user) {
  if (base.journal != nullptr) {
    if (const RaUserRecord* held = base.journal->HeldUser(position)) {
      user = *held;
      return;
    }
  }
  ReadFromFile(base, position, user);
  if (base.pending != nullptr) base.pending->ApplyTo(position, user);
}

void RewriteUser(UserBase& base, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous) {
  if (base.pending != nullptr) {
    RaUserRecord onFile;
    ReadFromFile(base, position, onFile);
    base.pending->Hold(position, user, onFile);
    return;
  }
  if (base.journal != nullptr) {
    if (base.journal->Hold(position, user, previous)) FlushUserBase(base);
    return;
  }
  base.users.Seek(position - 1);
  base.users.WriteWhole(user.bytes, previous.bytes);
}

void FlushUserBase(UserBase& base) {
  if (base.journal == nullptr) return;
  base.journal->ReleaseHeld([&base](std::int32_t position, const RaUserRecord& user,
                                    std::span<const std::uint8_t> onFile) {
    base.users.Seek(position - 1);
    base.users.WriteWhole(user.bytes, onFile);
  });
}

void CompleteJournal(UserBase& base) {
  if (base.journal == nullptr) return;
  FlushUserBase(base);
  const FileLengths now = UserFileLengths(base);
  base.journal->NoteLengths(now);
  base.journal->Complete(now);
}

FileLengths UserFileLengths(UserBase& base) {
  for (RecordFile* file : {&base.users, &base.index, &base.userXi, &base.lastRead})
    file->RefreshSize();
  return Lengths(base);
}

std::vector<std::uint8_t> ReadUserFileBytes(UserBase& base, UserFile file, std::int64_t offset,
                                            std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  RecordFile& records = FileFor(base, file);
  records.SeekToByte(offset);
  records.ReadUnbuffered(bytes);
  return bytes;
}

void WriteUserFileBytes(UserBase& base, UserFile file, std::int64_t offset,
                        std::span<const std::uint8_t> bytes) {
  RecordFile& records = FileFor(base, file);
  records.SeekToByte(offset);
  records.Write(bytes);
}

void CutUserFile(UserBase& base, UserFile file, std::int64_t length) {
  FileFor(base, file).TruncateToByte(length);
}

std::int32_t AppendUser(UserBase& base, const RaUserRecord& user, const RaIndexRecord& index) {
  if (base.pending != nullptr) {
    const std::int32_t position = base.pending->TakeAppendPosition(base.users.SizeInRecords());
    base.pending->Hold(position, user, RaUserRecord{});
    return position;
  }
  static constexpr std::array<std::uint8_t, kUserXiRecordSize> kEmptyUserXi{};
  static constexpr std::array<std::uint8_t, kLastReadRecordSize> kEmptyLastRead{};
  const auto indexBytes = index.Encode();
  struct Append {
    RecordFile& file;
    std::span<const std::uint8_t> record;
    std::int64_t sizeBefore = 0;
  };
  std::array<Append, 4> appends{{{base.users, user.bytes},
                                 {base.userXi, kEmptyUserXi},
                                 {base.lastRead, kEmptyLastRead},
                                 {base.index, indexBytes}}};
  // The board may have added users since the last look: it appends to USERS.BBS first.
  const std::int64_t usersBefore = base.users.SizeInBytes();
  base.users.RefreshSize();
  if (!base.looked || base.users.SizeInBytes() != usersBefore) {
    for (Append& append : appends)
      append.file.RefreshSize();
    base.looked = true;
  }
  if (base.journal != nullptr) base.journal->NoteLengths(Lengths(base));
  if (!base.extended) {
    for (RecordFile* file : {&base.userXi, &base.lastRead}) {
      JournalTailAndExtension(base, *file);
      ExtendWithZeros(*file, base.users.SizeInRecords());
    }
    base.extended = true;
  }
  if (base.journal != nullptr) {
    FileLengths at{};
    for (Append& append : appends) {
      at[static_cast<std::size_t>(FileOf(base, append.file))] =
          append.file.SizeInRecords() * static_cast<std::int64_t>(append.file.recordSize());
    }
    base.journal->BeginAppend(at, user, indexBytes);
  }
  std::size_t done = 0;
  try {
    for (Append& append : appends) {
      append.sizeBefore = append.file.SizeInRecords();
      append.file.Seek(append.sizeBefore);
      append.file.Write(append.record);
      ++done;
    }
  } catch (...) {
    // The failed append itself may have left part of a record behind as well.
    for (std::size_t i = 0; i <= done && i < appends.size(); ++i) {
      try {
        appends[i].file.Truncate(appends[i].sizeBefore);
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  if (base.journal != nullptr) base.journal->EndAppend();
  return static_cast<std::int32_t>(appends[0].sizeBefore + 1);
}

}  // namespace merlan
