#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/run_journal.h"
#include "converter/user_base.h"
#include "platform/record_file.h"

namespace merlan {

// What taking a run back did to the user base.
struct RestoreReport {
  std::int32_t restored = 0;      // users whose records hold their old bytes again
  std::vector<std::string> kept;  // users changed since the run: "user N, NAME"
  std::int32_t removed = 0;       // users cut from the ends of the files
};

// Takes back a run that did not complete: each record it journalled gets its oldest
// bytes back and the four files are cut back to their lengths before it. A record that
// another program appended is never cut, nor are the run's own users before it; only the
// run's appends after the last such record go. Marks the journal rolled back. Done again
// after being interrupted, it does the same.
RestoreReport RollBack(UserBase& base, RecordFile& journal, const JournalContents& contents);

// Whether the last completed run can be taken back without removing users it did not
// add: no user was appended by another program during it, and no file has grown since.
bool CanUndo(UserBase& base, const JournalContents& contents);

// Takes back the last completed run, or finishes taking it back: a journalled record
// that still holds what the run wrote gets its old bytes back, one changed since keeps
// its bytes and is listed, and the files are cut back to their lengths before the run.
// Marks the journal undoing first and undone at the end.
RestoreReport Undo(UserBase& base, RecordFile& journal, const JournalContents& contents);

}  // namespace merlan
