/*
 * Packs each user's tallies into one byte: Count raises one bit field of it, and TakeOff subtracts
 * the fields from the run's totals.
 */
#include "converter/run_counters.h"

#include <algorithm>

namespace merlan {
namespace {

struct Field {
  int shift;
  int largest;
};

constexpr Field FieldOf(UserCounts::Counter counter) {
  switch (counter) {
    case UserCounts::Counter::kUpdated:
      return {0, 7};
    case UserCounts::Counter::kMoved:
      return {3, 3};
    case UserCounts::Counter::kDeleted:
      break;
  }
  return {5, 7};
}

int CountIn(std::uint8_t packed, UserCounts::Counter counter) {
  const Field field = FieldOf(counter);
  return (packed >> field.shift) & field.largest;
}

}  // namespace

void UserCounts::Count(std::int32_t position, Counter counter) {
  const auto at = static_cast<std::size_t>(position);
  // Grows by at least half, so that rising positions past the room made by Begin don't copy the
  // counts each time.
  if (counts_.size() <= at) counts_.resize(std::max(at + 1, counts_.size() + counts_.size() / 2));
  const Field field = FieldOf(counter);
  const int now = CountIn(counts_[at], counter);
  // A full field stays put: moved at 3 plus one more would carry into the deleted bits and read as
  // one deletion.
  if (now == field.largest) return;
  counts_[at] = static_cast<std::uint8_t>(counts_[at] + (1 << field.shift));
}

void UserCounts::TakeOff(std::int32_t position, RunCounters& counters) {
  const auto at = static_cast<std::size_t>(position);
  if (at >= counts_.size()) return;
  const std::uint8_t packed = counts_[at];
  counters.UpdatedCount -= CountIn(packed, Counter::kUpdated);
  counters.MovedCount -= CountIn(packed, Counter::kMoved);
  counters.DeletedCount -= CountIn(packed, Counter::kDeleted);
  // Cleared, so a second call for this user subtracts nothing.
  counts_[at] = 0;
}

}  // namespace merlan
