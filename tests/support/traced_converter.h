#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"

namespace merlan::testing {

inline bool HaveStrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// strace stopping the run with `signal` as it begins the `when`-th call of `call`.
inline std::string KilledAt(const std::string& call, int when, const char* signal) {
  return "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
         ":signal=" + signal + ":when=" + std::to_string(when);
}

// The site's merlan on today's fixed date, run by `tracer` when there is one. The kill
// goes to merlan alone: the faketime wrapper above it must live on to remove its
// semaphore and shared memory from /dev/shm, or a later wrapper with the same process id
// would fail ("sem_open: File exists"). Should it leave them all the same, they are
// removed here.
inline ProgramResult RunTracedConverter(const SiteFixture& site, const std::string& tracer = "",
                                        const std::vector<std::string>& arguments = {}) {
  const char* path = std::getenv("PATH");
  const std::string wrapperPid = site.root() + "/.faketime-pid";
  std::string wrapped = "echo $$ >";
  wrapped += ShellQuote(wrapperPid);
  wrapped += "; exec faketime '2026-12-22 10:30:00' ";
  wrapped += tracer;
  wrapped += ' ';
  wrapped += ShellQuote(site.programPath());
  for (const std::string& argument : arguments) {
    wrapped += ' ';
    wrapped += ShellQuote(argument);
  }
  std::string command = "cd " + ShellQuote(site.root()) +
                        " && env -i PATH=" + ShellQuote(path ? path : "/usr/bin:/bin") +
                        // LeakSanitizer cannot work under ptrace.
                        " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 RA=" +
                        ShellQuote(site.remoteAccessDirectory()) + " sh -c " + ShellQuote(wrapped);
  const ProgramResult result = RunCaptured(command, site.root());
  const std::string pid = ReadText(wrapperPid).substr(0, 20);
  std::filesystem::remove(wrapperPid);
  const std::string number = pid.substr(0, pid.find('\n'));
  EXPECT_FALSE(number.empty());
  for (const std::string left : {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"}) {
    EXPECT_FALSE(std::filesystem::remove(left + number))
        << "the faketime wrapper left " << left << number << " behind";
  }
  return result;
}

}  // namespace merlan::testing
