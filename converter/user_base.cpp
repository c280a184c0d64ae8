/*
 * Lets callers name a user file by a UserFile value and work on it by byte offset, whatever its
 * record size. Reads, writes and cuts find their file through FileFor. USERSELE.BBS has no such
 * value and goes through its own pointer, null where the base lacks it.
 */
#include "converter/user_base.h"

namespace merlan {

RecordFile& FileFor(UserBase& base, UserFile file) {
  switch (file) {
    case UserFile::kIndex:
      return base.index;
    case UserFile::kUserXi:
      return base.userXi;
    case UserFile::kLastRead:
      return base.lastRead;
    // Leaves for the last return, which also takes any value without a case: a new UserFile needs
    // its own.
    case UserFile::kUsers:
      break;
  }
  return base.users;
}

FileLengths UserFileLengths(UserBase& base) {
  FileLengths lengths{};
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    // The cast relies on the UserFile values running from 0 without gaps; they also index
    // `lengths`.
    RecordFile& file = FileFor(base, static_cast<UserFile>(index));
    file.RefreshSize();
    lengths[index] = file.SizeInBytes();
  }
  return lengths;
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

std::int64_t ExtensionLength(UserBase& base) {
  if (base.extension == nullptr) return 0;
  base.extension->RefreshSize();
  return base.extension->SizeInBytes();
}

void SyncUserFiles(UserBase& base) {
  for (std::size_t index = 0; index < kUserFileCount; ++index)
    FileFor(base, static_cast<UserFile>(index)).Sync();
  if (base.extension != nullptr) base.extension->Sync();
}

}  // namespace merlan
