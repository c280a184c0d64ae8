#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/user_base_records.h"

namespace merlan {

// The user records that a dry run would have written, held in memory instead. Each is
// kept as the bytes in which it differs from what the file holds (or, for a user the run
// would append, from a record of zeros), so that memory grows with the users changed and
// a changed user costs tens of bytes rather than a whole record.
class PendingWrites {
 public:
  // Puts the held record of `position` over `record`, which holds the file's bytes there
  // (zeros for an appended user); a position with nothing held is left as it is.
  void ApplyTo(std::int32_t position, RaUserRecord& record) const;
  // Holds `user` as the would-be record at `position`; `onFile` is the file's record there
  // (zeros for an appended user).
  void Hold(std::int32_t position, const RaUserRecord& user, const RaUserRecord& onFile);

  // The position the next appended user would take, given the users on file, and counts
  // it as taken.
  std::int32_t TakeAppendPosition(std::int64_t usersOnFile);
  // True for a position that only the held appends fill.
  bool IsAppended(std::int32_t position) const {
    return position >= firstAppended_ && position < firstAppended_ + appendedCount_;
  }
  std::int32_t appendedCount() const { return appendedCount_; }
  // Users held, rewritten or appended.
  std::size_t heldCount() const { return held_.size(); }

 private:
  // Runs of changed bytes: a 2-byte offset and a 2-byte length, little-endian, then the
  // bytes.
  std::unordered_map<std::int32_t, std::vector<std::uint8_t>> held_;
  std::int32_t firstAppended_ = 0;
  std::int32_t appendedCount_ = 0;
};

}  // namespace merlan
