#pragma once

#include <cstdint>

// Windows reports its own error codes; the programs speak of the error numbers Linux gives,
// so that every message reads the same on both.
namespace merlan {

// The error number of a Windows error code (GetLastError); EIO for one without a match.
int ErrorNumberOf(std::uint32_t windowsError);

// Whether the Windows error says that another process holds the bytes or the file
// (a lock, a share mode): a "busy, back off", never a fault.
bool IsHeldByAnother(std::uint32_t windowsError);

}  // namespace merlan
