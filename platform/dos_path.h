#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace merlan {

// The host directory of a DOS drive, asked for by its upper-case letter; nothing (or an
// empty text) for a drive without one.
using DriveMap = std::function<std::optional<std::string>(char drive)>;

// The host path of a DOS path. "\" and "/" both separate components and repeated
// separators collapse; a leading "X:" maps to the directory `drives` gives drive X, or to
// the root without one; a leading separator means the root; anything else is relative
// to the current directory. Each component that does not exist as spelled is matched
// case-insensitively against its directory's entries, so an existing file is found and
// a new one takes the existing name. Characters above 127 are code page 437.
std::string HostPath(std::string_view dosPath, const DriveMap& drives);

// The drive letter, upper-cased, of a DOS path that starts with "X:"; none otherwise.
std::optional<char> DriveLetter(std::string_view dosPath);

// Whether a DOS path is relative to some directory: neither "X:" nor a separator starts
// it. The empty path is not, as a name put behind it with "\" starts at the root.
bool IsRelativeDosPath(std::string_view dosPath);

// Whether the host has drive letters of its own (Windows), so that no drive needs a map.
bool HostHasDriveLetters();

// The host path of `name` inside the host directory `directory` (empty: current
// directory), matched case-insensitively like HostPath.
std::string HostPathIn(const std::string& directory, std::string_view name);

}  // namespace merlan
