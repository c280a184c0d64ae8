#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_status.h"
#include "platform/open_intent.h"

// What the platform's files do with their descriptors, through the system-call table.
namespace merlan {

// The error number of the call that just failed; EIO when it left none.
int LastError();

// The status of the open file; 0 or the OS error number.
[[nodiscard]] int StatusOfDescriptor(int fd, FileStatus& status);

// Opens `path` and learns its size; returns 0 or the OS error number. An exclusive
// creation whose size cannot be learnt removes the file again; `refuseDirectory` refuses
// a directory (EISDIR), which a read-only open would take.
int OpenDescriptor(const std::string& path, OpenIntent intent, int& fd, std::int64_t& size,
                   std::uint32_t permissions = 0666, bool refuseDirectory = false);

// Gives the open file to `owner`; returns 0 or the OS error number.
[[nodiscard]] int GiveDescriptorTo(int fd, const FileOwner& owner);

// Writes all of `bytes` at `offset`, fatal when the file takes less.
void WriteAllAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset,
                const std::string& path);

}  // namespace merlan
