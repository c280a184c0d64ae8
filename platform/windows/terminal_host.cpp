#include "platform/terminal_host.h"

#include <windows.h>

#include "platform/terminal_output.h"

namespace merlan {
namespace {

HANDLE StreamHandle(int fd) {
  switch (fd) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return INVALID_HANDLE_VALUE;
  }
}

}  // namespace

bool IsTerminalStream(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(StreamHandle(fd), &mode) != 0;
}

// Virtual-terminal output (Windows 10 and later) takes the same ECMA-48 sequences as a
// Unix terminal, and the UTF-8 code page shows code page 437's characters as they are.
void PrepareTerminal(int fd) {
  const HANDLE console = StreamHandle(fd);
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) == 0) return;
  SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleOutputCP(CP_UTF8);
}

void WriteToTerminal(int fd, std::string_view bytes) {
  const HANDLE output = StreamHandle(fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(output, bytes.data() + done, asked, &written, nullptr) || written == 0) return;
    done += written;
  }
}

std::size_t TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(StreamHandle(fd), &screen)) return 0;
  return static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
}

}  // namespace merlan
