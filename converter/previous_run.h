#pragma once

#include "converter/run_state.h"
#include "converter/run_step.h"
#include "platform/clock.h"

namespace merlan {

// What the run before left, found by its journal.

// Takes back what an interrupted run left, or finishes an interrupted undo, before the
// files are checked: a run killed part way leaves them out of step. Keeps 5 and 8
// (converter/run_commit.h). What was taken back gets its entry in MERLAN.LOG.
Step SettlePreviousRun(RunState& run, const Clock& clock);

// merlan --undo: the last run taken back from its journal, under the same lock as a run.
// Keeps 5, 6 and 8 (converter/run_commit.h). The undo gets its entry in MERLAN.LOG; one
// that cannot be written fails it, the undo done.
Step UndoLastRun(RunState& run, const Clock& clock);

}  // namespace merlan
