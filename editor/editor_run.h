#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace merlan {

inline constexpr int kEditorExitCode = 0;

// The editor's run on MERLAN.CFG in `directory` (empty: the current directory), after
// the shared start-up: creates the file when it cannot be opened, shows the settings,
// asks before saving a change and writes record 0 only. Returns the exit code. A failed
// file operation leaves it as FatalError, with nothing saved and the screen not put back.
int RunEditor(KeySource& keys, const std::string& directory);

// The whole program: the shared start-up, the run, and the one-line report of a fatal
// failure on `errors`, whose number is then the exit code. `finishScreen` is called once
// on every path before anything is reported.
int EditorMain(KeySource& keys, const std::string& directory, const Clock& clock,
               std::ostream& errors, const std::function<void()>& finishScreen);

}  // namespace merlan
