#pragma once

#include <cstdint>
#include <string>

namespace merlan {

// The directory part of a host path ("." for a bare name).
std::string ParentDirectory(const std::string& path);

// Makes the directory's entries durable, so that a file created or renamed in it is
// still there after a power cut. Fatal on failure, but for a file system that cannot sync
// a directory at all, which is left to keep its entries as it does.
void SyncDirectory(const std::string& directory);

// Bytes that this user may still fill in the file system holding `path`, or -1 when the
// system does not say.
std::int64_t FreeBytesIn(const std::string& path);

// The unit in which the file system holding `path` gives out space, in bytes (its
// fragment size); 1 when the system does not say.
std::int64_t SpaceUnitIn(const std::string& path);

// 0 when this user may make and rename files in `directory`, else the OS error number.
int DirectoryWriteError(const std::string& directory);

}  // namespace merlan
