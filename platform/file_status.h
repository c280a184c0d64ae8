#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace merlan {

// Which file a name or an open file is, whatever names it has: the device and the file's
// number on it, or what a host has in their place.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Who a file belongs to, on a host whose files have owners.
struct FileOwner {
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

enum class FileKind : std::uint8_t { kRegular, kDirectory, kOther };

// What a file is, as the host tells it.
struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::int64_t size = 0;  // bytes
  FileIdentity identity;
  std::optional<FileOwner> owner;
  std::optional<std::uint32_t> permissions;  // Unix mode bits, on a host that has them
  std::int64_t allocatedBytes = 0;           // of the disk, reserved space past the end included
  std::int64_t blockSize = 1;                // the file system's unit of space for the file
};

// The status of the file that `path` names, through symbolic links; 0 or the OS error
// number.
[[nodiscard]] int StatusOf(const std::string& path, FileStatus& status);

// Whether the name may be taken by something: false only when the host says that nothing
// has it; a name that cannot be looked at may be anybody's.
bool NameTaken(const std::string& path);

}  // namespace merlan
