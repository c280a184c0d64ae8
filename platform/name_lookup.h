#pragma once

#include <string>
#include <vector>

// The host's side of finding a DOS name: whether a name is there as spelled, the names a
// directory holds, and where a drive letter starts.
namespace merlan {

// Whether something (a file, a directory, a link, followed or not) has the name.
bool NameExists(const std::string& path);

// The entries of `directory` (empty: the current one), "." and ".." left out; none when it
// cannot be listed.
std::vector<std::string> DirectoryEntries(const std::string& directory);

// The host directory where a drive letter that no map names starts: the one root on
// Unix, the drive itself on Windows.
std::string UnmappedDriveRoot(char drive);

}  // namespace merlan
