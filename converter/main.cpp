/*
 * Turns the command line into one converter run and hands that run's result back as the process
 * exit status. Usage errors, help and version are answered first and return before a host or an
 * output exists. What remains takes one of two paths into ConverterMain: a full-screen run watched
 * by an output object, or a quiet run whose notices and closing text pass through line-stamping
 * reports. Both paths hook a local object into a process-wide slot, the screen observer or the
 * notice sink, and empty the slot once the run returns, before that object goes out of scope.
 */
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/option_reader.h"
#include "converter/converter_run.h"
#include "converter/quiet_report.h"
#include "converter/run_notices.h"
#include "converter/run_options.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal_output.h"

namespace {

// Printed unchanged by main, so the line breaks and option columns here are what the user sees.
// The option parser does not read this text: a new option, default or exit status has to be
// changed here as well, such as the 0 and 1 that kExitCompleted and kExitRefused stand for.
constexpr const char* kUsage =
    "Usage: merlan [OPTION]...\n"
    "Brings the Remote Access user base in line with the KORA member database.\n"
    "\n"
    "merlan reads the settings file that MERLAN_CFG names, or else MERLAN.CFG from\n"
    "the directory of its own program file (from /etc/merlan/ when that is /usr/bin\n"
    "or another of the system's program directories), finds CONFIG.RA in the\n"
    "directory named by the RA environment variable, merges USERS.KRA into\n"
    "USERS.BBS, USERSIDX.BBS, USERSXI.BBS and LASTREAD.BBS, and appends a summary to\n"
    "MERLAN.LOG.\n"
    "\n"
    "  -n, --dry-run  do everything up to the summary, with the same screen and\n"
    "                 counters, but write nothing (not even MERLAN.LOG); then list\n"
    "                 every user a real run would change, and how\n"
    "      --report FILE\n"
    "                 write FILE as JSON Lines: one line per changed user, then one\n"
    "                 with how the run ended and its counts; FILE appears whole at\n"
    "                 the end of the run, dry or real, or not at all\n"
    "  -q, --quiet    when the output is not a terminal (cron), print only refusals,\n"
    "                 errors and the four summary lines, each after the date and\n"
    "                 time (\"2026-12-24 04:15 \"), instead of the whole screen; on\n"
    "                 a terminal the screen is drawn as always\n"
    "      --rule=a-z, --rule=accented\n"
    "                 the upper-casing rule of new users' index entries where the\n"
    "                 base does not tell (empty, or names alike under both rules)\n"
    "      --undo     take the last run back from its journal and end: records it\n"
    "                 rewrote get their old bytes, unless the board changed them\n"
    "                 since, and the users it added are removed; refused when users\n"
    "                 were added after it. After an interrupted run, roll that back\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n"
    "\n"
    "A run works out its whole merge first and writes nothing; checks that the\n"
    "directory of the user files is writable and the disk holds what it adds; puts\n"
    "the bytes it will change into MERLAN.JNL (mode 0600, beside the user files) and\n"
    "that on the disk; makes its changes and appends its new users; puts the files\n"
    "on the disk, marks the journal complete, and writes MERLAN.LOG last. A failure\n"
    "in the commit, SIGTERM or SIGHUP takes the run back at once; a run killed\n"
    "without a chance (kill -9, a power cut) is rolled back by the next one. Ctrl+C\n"
    "is ignored. A journal of another base, or a damaged one that a run would\n"
    "apply, stops every run, changing nothing: check the user base with merlanls,\n"
    "then move MERLAN.JNL aside. A completed run's damaged journal only loses the\n"
    "undo of that run: the next run says so and goes on.\n"
    "\n"
    "Beside a board that is up: a second run is kept out by MERLAN.LCK, never by a\n"
    "lock of the user files; each write is made under a region lock on exactly its\n"
    "records, and callers named in USERON.BBS, or whose record a node keeps locked,\n"
    "are left for the next run and counted apart. A record the board changed since\n"
    "the merge read it has its members merged again on it as it reads then.\n"
    "\n"
    "Environment:\n"
    "  MERLAN_CFG          the settings file (for example /etc/merlan/MERLAN.CFG)\n"
    "  RA                  directory that holds CONFIG.RA; a relative user file\n"
    "                      directory in CONFIG.RA is taken inside it\n"
    "  MERLAN_DRIVE_X      host directory of DOS drive X: in paths (for example\n"
    "                      MERLAN_DRIVE_C=/home/bbs/dos/c)\n"
    "  MERLAN_SITE_ADDEND  this site's password addend, a signed decimal number\n"
    "  MERLAN_RULE         a-z or accented, as --rule; without either, the accented\n"
    "                      rule on an EleBBS board (its CONFIG.ELE beside CONFIG.RA,\n"
    "                      or its USERSELE.BBS beside the user files), else a-z\n"
    "\n"
    "Exit status: 0 when the run completed, 1 when it was refused (see the message\n"
    "on the screen), 2 when the command line is not understood, otherwise the error\n"
    "number of a failed file operation.\n";

// No screen: the notices as they come, and whatever follows the run, each line stamped.
int RunQuietly(const merlan::Host& host, const merlan::Clock& clock,
               const merlan::RunOptions& options) {
  // Two reports, so that failures stay on standard error while notices and results go to standard
  // output, as when cron redirects them separately.
  merlan::QuietReport report(std::cout, clock);
  merlan::QuietReport failures(std::cerr, clock);
  // The sink holds `report` by reference, so it must not outlive this function. Notices reach the
  // output during the run, not at its end.
  merlan::SetNoticeSink([&report](std::string_view line) { report.ScreenLine(line); });
  // ConverterMain writes its closing text and failures into these buffers rather than straight to
  // the streams, where the lines would appear without a stamp.
  std::ostringstream after;
  std::ostringstream errors;
  // There is no screen to close, hence the empty callback. The column count stays at its default
  // of 0, so listing lines are not cut to a width.
  const int code = merlan::ConverterMain(host, clock, options, after, errors, [] {});
  merlan::SetNoticeSink(nullptr);
  // The run's own text goes out before its failures; an untouched buffer gives an empty string
  // here.
  report.Text(after.str());
  failures.Text(errors.str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is skipped only if there is one: with argc 3 this holds argv[1] and argv[2],
  // with argc 0 the range is empty instead of starting past its end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const merlan::ParsedRunOptions parsed = merlan::ParseRunOptions(arguments);
  // Tested before help and version, so a command line with an error is refused even if it also
  // asks for either.
  if (!parsed.error.empty()) return merlan::ReportUsageError("merlan", parsed.error, std::cerr);
  if (parsed.help) {
    std::cout << kUsage;
    return 0;
  }
  if (parsed.version) {
    merlan::WriteVersion("merlan", std::cout);
    return 0;
  }
  // A closed pipe must not kill the run before the files are closed.
  merlan::IgnoreClosedPipes();
  // A process can be started with an empty argument list, so argv[0] is used only after both
  // tests.
  merlan::SystemHost host(argc > 0 && argv[0] != nullptr ? argv[0] : "merlan");
  merlan::SystemClock clock;
  // Made before the mode is chosen because it is what tells whether standard output is a terminal.
  // On the quiet path it never becomes the observer.
  merlan::ConverterOutput output(merlan::kStandardOutputStream);
  // Quiet needs both conditions: with -q on a terminal, control falls through to the full screen
  // below.
  if (parsed.options.quiet && !output.IsTerminal()) return RunQuietly(host, clock, parsed.options);
  merlan::SetScreenObserver(&output);
  // The callback finishes the screen before ConverterMain reports anything, so a dry run's listing
  // or an error starts below it, not in the middle of it.
  const int code = merlan::ConverterMain(
      host, clock, parsed.options, std::cout, std::cerr, [&output] { output.Finish(); },
      merlan::TerminalColumns(merlan::kStandardOutputStream));
  // `output` is destroyed when main returns, so the observer pointer is cleared first.
  merlan::SetScreenObserver(nullptr);
  return code;
}
