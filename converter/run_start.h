#pragma once

#include <string>
#include <vector>

#include "converter/run_state.h"
#include "converter/run_step.h"

namespace merlan {

// How a run starts: its settings, the host paths of its files, their opening and the
// lock against a second run.

// The environment variables a run reads: its own, RA and the drive maps.
std::vector<std::string> RunVariables();

// The settings, read from MERLAN.CFG where MERLAN_CFG names it or in the program's
// settings directory.
Step ReadSettings(RunState& run);

// The site, its addend and the user files' directory; every host path of the run.
Step LocateBase(RunState& run);

// The four user files, and the member database unless the run only takes one back.
Step OpenFiles(RunState& run, bool withMemberDatabase);

// The run's lock, held to the end; the files' lengths are read again under it. Keeps 8
// (converter/run_commit.h).
Step LockBase(RunState& run);

}  // namespace merlan
