#pragma once

#include <string>

namespace merlan {

// The system's text for an OS error number, as strerror gives it in the C locale
// ("No such file or directory").
std::string SystemErrorText(int errorNumber);

// Whether an open failed because the file, or a directory on its way, is not there.
bool IsNoSuchFile(int errorNumber);

// Whether a write or a reservation failed for want of room: the disk, or the user's quota.
bool IsNoSpace(int errorNumber);

}  // namespace merlan
