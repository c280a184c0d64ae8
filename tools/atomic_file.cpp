#include "tools/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace merlan {
namespace {

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Holds back the signals that end a program from the keyboard or the session, so that an
// interrupted run still removes or renames its temporary file before it ends.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_{};
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The permissions a new file would get; an existing file keeps its own.
mode_t ModeFor(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return status.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Makes the rename itself durable; file systems that cannot sync a directory are left be.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::optional<std::string> ReplaceFile(const std::string& path,
                                       std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target(path);
  const std::string directory =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  std::string hiddenName = ".";
  hiddenName += target.filename().string();
  hiddenName += ".XXXXXX";
  std::string temporary = (std::filesystem::path(directory) / hiddenName).string();

  const SignalHold hold;
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return Failure("cannot create a temporary file in " + directory, errno);

  const auto abandon = [&](const std::string& what) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    return Failure(what, error);
  };
  if (fchmod(fd, ModeFor(path)) != 0) return abandon("cannot set the mode of " + temporary);
  if (!WriteAll(fd, bytes)) return abandon("cannot write " + temporary);
  if (fsync(fd) != 0) return abandon("cannot flush " + temporary);
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failure("cannot close " + temporary, error);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failure("cannot rename " + temporary + " to " + path, error);
  }
  SyncDirectory(directory);
  return std::nullopt;
}

}  // namespace merlan
