#pragma once

// The files of a Remote Access user base: record k of each is the same user. Their names
// are matched in any letter case where they are looked for (see platform/dos_path.h).

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/user_base_records.h"

namespace merlan {

// In the order of the journal's lengths; the number is the file's byte in a journal entry.
enum class UserFile : std::uint8_t { kUsers = 0, kIndex = 1, kUserXi = 2, kLastRead = 3 };
inline constexpr std::size_t kUserFileCount = 4;

struct UserFileKind {
  UserFile file;
  const char* name;
  // The size every base has; a base's own sizes are its RecordSizes.
  std::size_t recordSize;
  // One record per user that a board may keep shorter than USERS.BBS, extended with
  // zeroed records before a new user's record is appended.
  bool sideFile;
};

inline constexpr std::array<UserFileKind, kUserFileCount> kUserFiles = {{
    {UserFile::kUsers, kUsersFileName, kUserRecordSize, false},
    {UserFile::kIndex, kIndexFileName, kIndexRecordSize, false},
    {UserFile::kUserXi, kUserXiFileName, kUserXiRecordSize, true},
    {UserFile::kLastRead, kLastReadFileName, kLastReadRecordSize, true},
}};

constexpr std::size_t IndexOf(UserFile file) {
  return static_cast<std::size_t>(file);
}
constexpr const UserFileKind& KindOf(UserFile file) {
  return kUserFiles[IndexOf(file)];
}
constexpr const char* NameOf(UserFile file) {
  return KindOf(file).name;
}
constexpr std::size_t RecordSizeOf(UserFile file) {
  return KindOf(file).recordSize;
}

// In the order in which a new user's records are appended: the index and the side files
// before USERS.BBS, so that a board never finds an index shorter than the user file.
inline constexpr std::array<UserFile, kUserFileCount> kAppendOrder = {
    UserFile::kUserXi, UserFile::kLastRead, UserFile::kIndex, UserFile::kUsers};

// Lengths in bytes, indexed by UserFile.
using FileLengths = std::array<std::int64_t, kUserFileCount>;

// The record sizes of one base, indexed by UserFile: a file whose records are sized by
// the board that keeps it has its size here, read from the base.
struct RecordSizes {
  std::array<std::int64_t, kUserFileCount> bytes = {
      static_cast<std::int64_t>(kUserRecordSize), static_cast<std::int64_t>(kIndexRecordSize),
      static_cast<std::int64_t>(kUserXiRecordSize), static_cast<std::int64_t>(kLastReadRecordSize)};
  std::int64_t of(UserFile file) const { return bytes[IndexOf(file)]; }
};

}  // namespace merlan
