#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "converter/converter_run.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal_output.h"

namespace {

constexpr const char* kUsage =
    "Usage: merlan\n"
    "Brings the Remote Access user base in line with the KORA member database.\n"
    "\n"
    "merlan takes no arguments. It reads the settings file that MERLAN_CFG names,\n"
    "or else MERLAN.CFG from the directory of its own program file, finds CONFIG.RA\n"
    "in the directory named by the RA environment variable, merges USERS.KRA into\n"
    "USERS.BBS, USERSIDX.BBS, USERSXI.BBS and LASTREAD.BBS, and appends a summary to\n"
    "MERLAN.LOG.\n"
    "\n"
    "Environment:\n"
    "  MERLAN_CFG          the settings file (for example /etc/merlan/MERLAN.CFG)\n"
    "  RA                  directory that holds CONFIG.RA; a relative user file\n"
    "                      directory in CONFIG.RA is taken inside it\n"
    "  MERLAN_DRIVE_X      host directory of DOS drive X: in paths (for example\n"
    "                      MERLAN_DRIVE_C=/home/bbs/dos/c)\n"
    "  MERLAN_SITE_ADDEND  this site's password addend, a signed decimal number\n"
    "\n"
    "Exit status: 0 when the run completed, 1 when it was refused (see the message\n"
    "on the screen), otherwise the error number of a failed file operation.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto answered =
          merlan::AnswerInformationArguments(arguments, "merlan", kUsage, std::cout)) {
    return *answered;
  }
  // A closed pipe must not kill the run before the files are closed.
  std::signal(SIGPIPE, SIG_IGN);
  merlan::SystemHost host(argc > 0 && argv[0] != nullptr ? argv[0] : "merlan");
  merlan::SystemClock clock;
  merlan::ConverterOutput output(STDOUT_FILENO);
  merlan::SetScreenObserver(&output);
  const int code = merlan::ConverterMain(host, clock, std::cerr, [&output] { output.Finish(); });
  merlan::SetScreenObserver(nullptr);
  return code;
}
