#pragma once

#include "converter/converter_run.h"
#include "converter/run_state.h"
#include "converter/run_step.h"

namespace merlan {

// What keeps the base from being merged into, looked at before the merge: the user files,
// the member database, the memory and who is on line.

// What keeps the user base from being merged into safely: a fault of the in-step rule
// (common/user_base_step.h), each of which would put some write on another user's record.
// A node part way through a sign-up is waited for first, on the run's waiter; USERSELE.BBS
// is checked last. Sets the base's upper-casing rules.
Step CheckUserFiles(RunState& run);

// A database cut short, of another kind or of another build is refused before anything
// is changed.
Step CheckMemberDatabase(RunState& run, RunResult& result);

// The index must fit in the free memory, at 8 bytes for every user.
Step CheckMemory(RunState& run);

// Who is on line before the merge: a caller's record is left for the next run. A missing
// or short USERON.BBS means nobody.
Step ReadCallers(RunState& run);

}  // namespace merlan
