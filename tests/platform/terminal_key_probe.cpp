// Runs a terminal session inside a real terminal emulator for the tests: writes "ready"
// and then every key byte it reads, one decimal number a line, to the file it is given,
// until an unextended Q.
#include <unistd.h>

#include <cstdio>

#include "platform/terminal_session.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* keys = std::fopen(argv[1], "w");
  if (keys == nullptr) return 3;
  merlan::TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  std::fputs("ready\n", keys);
  std::fflush(keys);
  bool scanCode = false;
  for (;;) {
    const int key = session.ReadKey();
    std::fprintf(keys, "%d\n", key);
    std::fflush(keys);
    if (key == 'Q' && !scanCode) break;
    scanCode = !scanCode && key == 0;
  }
  session.End();
  std::fclose(keys);
  return 0;
}
