#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/settings_location.h"
#include "editor/editor_run.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal_session.h"

namespace {

constexpr const char* kUsage =
    "Usage: merlancfg\n"
    "Edits MERLAN.CFG, the settings of the merlan converter, on a full screen.\n"
    "\n"
    "merlancfg takes no arguments. It opens the settings file that MERLAN_CFG names,\n"
    "or else MERLAN.CFG in the current directory, creating it when it is missing;\n"
    "set MERLAN_CFG as for merlan, or run it in the directory of the merlan program.\n"
    "When it ends it prints the full path of the file, saved or not. It needs a\n"
    "terminal of at least 80 by 25 characters.\n"
    "\n"
    "Keys: Up, Down and Tab move between the fields; F1 edits the flags, F2 the\n"
    "attributes; Enter on Date Format picks the format; Esc leaves the screen and\n"
    "asks \"Save Changes ?\" when something has changed. Ctrl+C ends without saving.\n"
    "\n"
    "Exit status: 0 after a normal end, 255 after Ctrl+C, 1 when the terminal cannot\n"
    "be used, otherwise the error number of a failed file operation.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n";

constexpr int kExitNoTerminal = 1;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto answered =
          merlan::AnswerInformationArguments(arguments, "merlancfg", kUsage, std::cout)) {
    return *answered;
  }
  if (const auto problem = merlan::TerminalProblem(STDIN_FILENO, STDOUT_FILENO)) {
    std::cerr << "merlancfg: " << *problem << '\n';
    return kExitNoTerminal;
  }
  try {
    merlan::TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
    const merlan::SystemClock clock;
    const merlan::SystemHost host(argc > 0 && argv[0] != nullptr ? argv[0] : "merlancfg");
    const std::string path =
        merlan::SettingsFilePath(host.Environment(merlan::kSettingsPathVariable), "");
    return merlan::EditorMain(session, path, clock, std::cout, std::cerr,
                              [&session] { session.End(); });
  } catch (const merlan::TerminalError& failure) {
    std::cerr << "merlancfg: " << failure.what() << '\n';
    return kExitNoTerminal;
  }
}
