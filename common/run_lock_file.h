#pragma once

namespace merlan {

// The converter's lock file against a second run, in the user files' directory beside the
// four user files, which it never locks for a whole run.
inline constexpr const char* kRunLockFileName = "MERLAN.LCK";

}  // namespace merlan
