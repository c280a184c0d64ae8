/*
 * Queries and writes to a terminal by its descriptor; this host needs no preparation for it.
 */
#include "platform/terminal_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_output.h"

namespace merlan {

bool IsTerminalStream(int fd) {
  return isatty(fd) == 1;
}

void PrepareTerminal(int /*fd*/) {}

void WriteToTerminal(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next one goes on from done.
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; nothing more can be shown
    done += static_cast<std::size_t>(written);
  }
}

std::size_t TerminalColumns(int fd) {
  if (isatty(fd) != 1) return 0;
  winsize size{};
  // 0 means that the width is not known, be it for want of a terminal or after a failed query.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace merlan
