#include <unistd.h>

#include <csignal>

#include <iostream>

#include "converter/converter_run.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal_output.h"

int main(int, char** argv) {
  // A closed pipe must not kill the run before the files are closed.
  std::signal(SIGPIPE, SIG_IGN);
  merlan::SystemHost host(argv[0] != nullptr ? argv[0] : "merlan");
  merlan::SystemClock clock;
  merlan::ConverterOutput output(STDOUT_FILENO);
  merlan::SetScreenObserver(&output);
  const int code = merlan::ConverterMain(host, clock, std::cerr, [&output] { output.Finish(); });
  merlan::SetScreenObserver(nullptr);
  return code;
}
