#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/user_base_records.h"

namespace merlan {

// The user records that a dry run would have written, held in memory instead. Each is
// kept as the bytes in which it differs from what the file holds (or, for a user the run
// would append, from a record of zeros), packed into large blocks, so that memory grows
// with the users changed and a changed user costs tens of bytes rather than a whole record.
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
  std::size_t heldCount() const { return placeOf_.size(); }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  // Each held record at its place: a 2-byte count of the bytes that follow, then runs of
  // changed bytes, each a 2-byte offset and a 2-byte length (little-endian) and the bytes.
  // A user held again takes a new place; the old one stays unused, as a run changes a
  // user only a few times.
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::unordered_map<std::int32_t, std::size_t> placeOf_;  // block * kBlockSize + offset
  std::int32_t firstAppended_ = 0;
  std::int32_t appendedCount_ = 0;
};

}  // namespace merlan
