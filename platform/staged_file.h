#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"

namespace merlan {

// A new file that appears under its path whole or not at all: it is made under a
// temporary name beside the path, exclusively and never through a symbolic link, written,
// and then renamed over the path, which thereby holds either what it held before or the
// file made here. Every failure after Create is fatal (FatalError).

// Whose file a replacement is.
enum class ReplacementOwner {
  kThisProgram,  // the user running the program
  kReplaced,     // for the superuser, the owner and group of the file it replaces
};

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // A file never published is removed.
  ~StagedFile();

  // Makes the temporary file for `path` with `permissions` (Unix mode bits, less the umask);
  // fatal when it cannot be made.
  void Create(const std::string& path, std::uint32_t permissions = 0666);
  // Makes the temporary file for `path` to take the place of the file there now, with
  // that file's permissions as they are and the owner `owner` says; without a file there,
  // as Create(path) does. Fatal when it cannot be made or given them.
  void CreateInPlaceOf(const std::string& path, ReplacementOwner owner);
  // Gives the file to `owner`; returns 0 or the OS error number.
  [[nodiscard]] int GiveTo(const FileOwner& owner);
  // Writes the bytes after those written before.
  void Write(std::string_view bytes);
  // Puts what was written on the disk and renames the file to its path; it stays open,
  // and later writes go on at its end.
  void Publish();
  // Puts what was written on the disk, closes the file and then renames it to its path.
  void PublishClosed();
  // Closes the file; a failure is fatal.
  void CloseChecked();
  // Closes and removes a file not yet published; failures are ignored.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  bool published() const { return published_; }
  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  // Renames the flushed file to its path and makes the rename durable.
  void Rename();

  int fd_ = -1;
  std::string path_;
  std::string temporary_;
  std::int64_t offset_ = 0;
  bool published_ = false;
};

// The temporary files of `path` that a StagedFile of a program since killed left beside
// it (".NAME.PID-N"), oldest name first; only a program that holds the file's lock can
// tell that none of them is being written.
std::vector<std::string> StagedLeftoversOf(const std::string& path);

}  // namespace merlan
