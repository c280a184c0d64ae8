/*
 * Runs the editor in a terminal session after two checks, the settings file first and the terminal
 * second, each of which can end the run with status 1 and one line on standard error. EditorMain
 * is handed the session as its source of keys and, through a callback, as the screen to close
 * before it reports anything.
 */
#include <iostream>

#include "editor/editor_run.h"
#include "editor/full_screen.h"
#include "editor/settings_command.h"
#include "platform/process.h"
#include "platform/terminal_session.h"

namespace merlan {
namespace {

constexpr int kExitNoTerminal = 1;
constexpr int kExitFile = 1;

}  // namespace

int EditOnFullScreen(const char* program, const std::string& path, const Clock& clock) {
  // Said before the screen opens, where it stays in view.
  if (const auto problem = SettingsFileProblem(path)) {
    std::cerr << program << ": " << *problem << '\n';
    return kExitFile;
  }
  if (const auto problem = TerminalProblem(kStandardInputStream, kStandardOutputStream)) {
    std::cerr << program << ": " << *problem << '\n';
    return kExitNoTerminal;
  }
  try {
    TerminalSession session(kStandardInputStream, kStandardOutputStream);
    // The callback holds a reference, which stays valid because the session lives until this call
    // has returned. Only TerminalError is caught below; EditorMain turns a FatalError into an exit
    // code itself.
    return EditorMain(session, path, clock, std::cout, std::cerr, [&session] { session.End(); });
  } catch (const TerminalError& failure) {
    std::cerr << program << ": " << failure.what() << '\n';
    return kExitNoTerminal;
  }
}

}  // namespace merlan
