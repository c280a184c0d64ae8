#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace merlan {

// What one run did; 32-bit so that large bases never print negative totals.
struct RunCounters {
  std::int32_t AddedCount = 0;
  std::int32_t UpdatedCount = 0;
  std::int32_t MovedCount = 0;
  std::int32_t DeletedCount = 0;
  bool operator==(const RunCounters&) const = default;
};

// How often each known user was counted in each of the counters, a byte a user, so that
// a user whose changes are not written after all comes off the counters again.
class UserCounts {
 public:
  enum class Counter : std::uint8_t { kUpdated, kMoved, kDeleted };
  // Room for the users on file at once, so that the counts are never grown and copied.
  void Begin(std::int32_t users) { counts_.assign(static_cast<std::size_t>(users) + 1, 0); }
  void Count(std::int32_t position, Counter counter);
  // Takes the user's counts off `counters` and forgets them.
  void TakeOff(std::int32_t position, RunCounters& counters);

 private:
  // Updated in the low three bits, moved in the next two, deleted in the high three;
  // each stops at its largest, far beyond how often one member list names a user.
  std::vector<std::uint8_t> counts_;
};

// A user that the run leaves as it is, for the next run: a caller on line, or one whose
// record another program kept locked.
struct LeftUser {
  std::int32_t position = 0;
  std::string name;  // code page 437
  // The node of USERON.BBS whose record names the user, or 0 (its record was locked): a
  // node that went down with a caller on line names that caller until it is cleared.
  std::int32_t node = 0;
};

}  // namespace merlan
