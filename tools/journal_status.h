#pragma once

#include <optional>
#include <string>

namespace merlan {

// What a merlan run left beside the user files that is not settled yet, as its journal
// (common/journal_format.h, either layout) and the run lock tell it.
enum class RunLeft {
  // MERLANJN.TMP alone: the run was stopped while it made its journal, before it changed
  // a user file; the next run removes it.
  kTemporaryJournal,
  // Running: the run was interrupted part way; the next run rolls it back.
  kInterruptedRun,
  // Undoing: `merlan --undo` was interrupted; the next run finishes it.
  kInterruptedUndo,
  // A journal that fails its checks; merlan refuses to run beside it.
  kDamagedJournal,
};

struct JournalStatus {
  RunLeft left = RunLeft::kInterruptedRun;
  // The journal is of layout 1, which only the merlan that wrote it takes back.
  bool earlierLayout = false;
  // A run holds the run lock: what the journal shows is a run going on, not interrupted.
  bool going = false;
  std::string start;   // the run's start, "DD-MM-YYYY HH:MM"; empty when not known
  std::string damage;  // why the journal is damaged: "it is cut short at byte N"

  // Whether changes of a run are in the files until it is rolled back or its undo
  // finished: no repair may cut or extend the files meanwhile.
  bool RollbackPending() const {
    return going || left == RunLeft::kInterruptedRun || left == RunLeft::kInterruptedUndo ||
           left == RunLeft::kDamagedJournal;
  }
};

// Reads MERLAN.JNL and looks for MERLANJN.TMP and MERLAN.LCK in the host directory
// `directory` (names in any letter case): nothing when no journal is there or its run
// is settled (complete, rolled back or undone). A caller that holds the run lock itself
// says so, and the lock tells nothing then.
std::optional<JournalStatus> ReadJournalStatus(const std::string& directory,
                                               bool holdingLock = false);

// The sentence that says what the state is and what comes next, without a full stop:
// "the run of 24-12-2026 04:15 was interrupted; the next merlan run rolls it back".
std::string JournalStatusText(const JournalStatus& status);

}  // namespace merlan
