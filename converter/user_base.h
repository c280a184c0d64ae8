#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/user_base_files.h"
#include "common/user_base_records.h"
#include "platform/record_file.h"

namespace merlan {

// The four user files (common/user_base_files.h), open for reading and writing; with them
// EleBBS's USERSELE.BBS where the base has it, opened as a file of bytes, its records of
// `extensionSize` bytes.
struct UserBase {
  RecordFile& users;
  RecordFile& index;
  RecordFile& userXi;
  RecordFile& lastRead;
  RecordFile* extension = nullptr;
  std::int64_t extensionSize = 0;
};

RecordFile& FileFor(UserBase& base, UserFile file);

// The four files' lengths as they are now.
FileLengths UserFileLengths(UserBase& base);
// Bytes at a byte offset of one of the files; fatal when the file holds fewer.
std::vector<std::uint8_t> ReadUserFileBytes(UserBase& base, UserFile file, std::int64_t offset,
                                            std::size_t length);
void WriteUserFileBytes(UserBase& base, UserFile file, std::int64_t offset,
                        std::span<const std::uint8_t> bytes);
// Cuts one of the files to `length` bytes.
void CutUserFile(UserBase& base, UserFile file, std::int64_t length);
// USERSELE.BBS's length as it is now; 0 without it.
std::int64_t ExtensionLength(UserBase& base);
// Puts all four on the disk, and USERSELE.BBS with them.
void SyncUserFiles(UserBase& base);

}  // namespace merlan
