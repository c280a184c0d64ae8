#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace merlan {

inline constexpr int kEditorExitCode = 0;

// The editor's run on the settings file at `settingsPath`, after the shared start-up:
// creates the file when it is missing, shows the settings, asks before saving a change
// and writes record 0 only. Returns whether the record was saved; a normal end's exit
// code is kEditorExitCode. A failed file operation leaves it as FatalError, with nothing
// saved and the screen not put back.
bool RunEditor(KeySource& keys, const std::string& settingsPath);

// The whole program: the shared start-up, the run, and the one-line report of a fatal
// failure on `errors`, whose number is then the exit code. `finishScreen` is called once
// on every path before anything is reported; after a normal end `out` is told which file
// was saved or left as it was ("Saved /path/MERLAN.CFG", "No changes to ...").
int EditorMain(KeySource& keys, const std::string& settingsPath, const Clock& clock,
               std::ostream& out, std::ostream& errors, const std::function<void()>& finishScreen);

}  // namespace merlan
