/*
 * Reads the command line and picks one way to work on the settings file: list it, set values in
 * it, or edit it on the full screen, whose result becomes the exit status. Help and version are
 * answered before the operands are looked at. The operands are then sorted and counted before the
 * path is worked out, so a mistaken command line ends before a settings file is touched.
 */
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/option_reader.h"
#include "common/settings_location.h"
#include "editor/full_screen.h"
#include "editor/settings_command.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

constexpr const char* kProgram = "merlancfg";

// The exit statuses listed here are set elsewhere, for example by kEditorExitCode and
// kExitNoTerminal, so a change to either needs the same change in this text.
constexpr const char* kUsage =
    "Usage: merlancfg [FILE]\n"
    "       merlancfg --show [FILE]\n"
    "       merlancfg --set NAME=VALUE... [FILE]\n"
    "Edits MERLAN.CFG, the settings of the merlan converter, on a full screen.\n"
    "\n"
    "merlancfg opens FILE, or else the settings file that MERLAN_CFG names, or else\n"
    "MERLAN.CFG in the current directory, creating it when it is missing; set\n"
    "MERLAN_CFG as for merlan, or run it in the directory of the merlan program\n"
    "(for a merlan in /usr/bin, give it /etc/merlan/MERLAN.CFG).\n"
    "When it ends it prints the full path of the file, saved or not. It needs a\n"
    "terminal of at least 80 by 25 characters. A file that cannot be written (a\n"
    "read-only file or mount) is named with the reason before the screen opens.\n"
    "\n"
    "Keys: Up, Down and Tab move between the fields; F1 edits the flags, F2 the\n"
    "attributes; Enter on Date Format picks the format; Esc leaves the screen and\n"
    "asks \"Save Changes ?\" when something has changed. Ctrl+C ends without saving.\n"
    "\n"
    "  --show         print every setting as a \"Name: value\" line, without a screen\n"
    "  --set          set each NAME=VALUE given (the names --show prints, in any\n"
    "                 letter case), checked as the screen checks what is typed; one\n"
    "                 refused value changes nothing. Flag sets and attributes are\n"
    "                 the numbers of their bits\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n"
    "\n"
    "Exit status: 0 after a normal end, 255 after Ctrl+C, 1 when the terminal cannot\n"
    "be used or the file cannot be read or written, 2 when the command line is not\n"
    "understood or a value is refused, otherwise the error number of a failed file\n"
    "operation.\n";

enum Option { kShow, kSet, kHelp, kVersion };
// A '\0' marks an option without a one-letter form; only help has one.
constexpr merlan::OptionDefinition kOptions[] = {
    {kShow, '\0', "show"}, {kSet, '\0', "set"}, {kHelp, 'h', "help"}, {kVersion, '\0', "version"}};

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name. With argc 0 there is none to skip, and both ends of the range are
  // argv, which gives an empty list.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const merlan::GivenArguments given = merlan::ReadCommandLine(arguments, kOptions);
  if (!given.error.empty()) return merlan::ReportUsageError(kProgram, given.error, std::cerr);
  // Both options are checked for a refusal before either is acted on, so a refused combination
  // prints neither the help nor the version.
  for (const auto& [option, name] : {std::pair{kHelp, "help"}, std::pair{kVersion, "version"}}) {
    const std::string refusal = given.AloneRefusal(option, name);
    if (!refusal.empty()) return merlan::ReportUsageError(kProgram, refusal, std::cerr);
  }
  if (given.Has(kHelp)) {
    std::cout << kUsage;
    return 0;
  }
  if (given.Has(kVersion)) {
    merlan::WriteVersion(kProgram, std::cout);
    return 0;
  }
  if (given.Has(kShow) && given.Has(kSet)) {
    return merlan::ReportUsageError(kProgram, "--show and --set go one at a time", std::cerr);
  }
  // With --set the assignments are the operands that hold "="; what else is the file.
  std::vector<std::string> assignments;
  std::vector<std::string> files;
  for (const std::string& operand : given.operands) {
    // "--set Group=5 my.cfg" gives the assignment "Group=5" and the file "my.cfg". Without --set
    // an operand holding "=" stays a file name.
    const bool assignment = given.Has(kSet) && operand.find('=') != std::string::npos;
    (assignment ? assignments : files).push_back(operand);
  }
  if (files.size() > 1) return merlan::ReportUsageError(kProgram, "one FILE at most", std::cerr);
  // Catches a bare --set as well as one followed only by a file name.
  if (given.Has(kSet) && assignments.empty()) {
    return merlan::ReportUsageError(kProgram, "--set needs NAME=VALUE", std::cerr);
  }
  // With argc 0, argv[0] is the null pointer that ends the array, so the fixed program name takes
  // its place.
  const merlan::SystemHost host(argc > 0 && argv[0] != nullptr ? argv[0] : kProgram);
  // A FILE operand wins, and the environment variable is then not even read.
  const std::string path =
      files.empty() ? merlan::SettingsFilePath(host.Environment(merlan::kSettingsPathVariable), "")
                    : files.front();
  const merlan::SystemClock clock;
  if (given.Has(kShow)) return merlan::ShowSettings(path, std::cout, std::cerr);
  if (given.Has(kSet)) return merlan::SetSettings(path, assignments, clock, std::cout, std::cerr);

  return merlan::EditOnFullScreen(kProgram, path, clock);
}
