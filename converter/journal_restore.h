#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/journal_format.h"
#include "converter/user_base.h"
#include "platform/region_lock.h"

namespace merlan {

// What taking a run back did to the user base.
struct RestoreReport {
  std::int32_t restored = 0;      // users whose changed bytes hold their old bytes again
  std::vector<std::string> kept;  // users the board changed since the run: "user N, NAME"
  std::int32_t removed = 0;       // users cut from the ends of the files
};

// Puts the old bytes back into each range the run changed, but only where the range
// still holds what the run wrote there (whole, or in part, as a write cut short or torn
// by a power cut leaves it); a range that holds anything else was changed by the board
// since and keeps it, and its user is listed. Every other byte stays as it is. Then cuts
// each file back to where the run's appends began, unless another program appended after
// them (then all stays), and puts the four files on the disk. Of a run that was still
// going on, the space reserved for its appends is given back. Done again after being
// interrupted, it does the same. Keeps 3 of converter/run_commit.h, and the files' part
// of 5.
RestoreReport TakeBack(UserBase& base, const JournalContents& contents);

// Calls `visit` for each entry of a run, in the order of its journal.
using JournalEntryWalk =
    std::function<void(const std::function<void(const JournalEntry& entry)>& visit)>;
// The same for a run whose entries are not held as a journal's bytes but made by `walk`.
RestoreReport TakeBack(UserBase& base, const JournalHeader& header, const JournalEntryWalk& walk);

// Gives back the disk space reserved past the end of `file`, which the run reserved from
// `from` on: the end is locked as a node locks it to append, so that a record a node
// appended meanwhile is never cut, and an end that a node holds through the back-off
// keeps its reservation. Never fails.
void GiveBackReserved(RecordFile& file, std::int64_t from, const BackOff& backOff, Waiter& waiter);

// Whether the last completed run can be taken back without removing users it did not
// add: it appended none, or no file has grown since it completed.
bool CanUndo(UserBase& base, const JournalHeader& header);

}  // namespace merlan
