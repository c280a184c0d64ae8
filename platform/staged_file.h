#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"
#include "platform/record_file.h"

namespace merlan {

// A new file that appears under its path whole or not at all: it is made under a
// temporary name beside the path, exclusively and never through a symbolic link, written,
// and then renamed over the path, which thereby holds either what it held before or the
// file made here; the rename is made durable by a sync of the directory, whose failure is
// fatal as SyncDirectory says. Every failure after the creation but a reservation that
// the disk refuses is fatal (FatalError), and a file never published is removed.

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
  ~StagedFile();

  // Makes the temporary file for `path` with `permissions` (Unix mode bits, less the umask)
  // under a hidden name of its own (".NAME.PID-N"); fatal, naming `path`, when it cannot be
  // made.
  void Create(const std::string& path, std::uint32_t permissions = 0666);
  // Makes the temporary file for `path` to take the place of the file there now, with
  // that file's permissions as they are and the owner `owner` says; without a file there,
  // as Create(path) does. Fatal when it cannot be made or given them.
  void CreateInPlaceOf(const std::string& path, ReplacementOwner owner);
  // Makes the temporary file for `path` under the fixed name `temporaryPath`, for this
  // program's user alone, removing one that a program since killed left there: only a
  // program that holds the lock over both names may. Fatal, naming `temporaryPath`, when
  // it cannot be made.
  void CreateUnder(const std::string& path, const std::string& temporaryPath);

  // Reserves disk space for the first `length` bytes. When the disk or the quota cannot
  // take them, the file is removed and that error (ENOSPC, EDQUOT) returned; any other
  // failure to reserve is left to the writes. 0 otherwise.
  [[nodiscard]] int Reserve(std::int64_t length);
  // Gives the file to `owner`; returns 0 or the OS error number.
  [[nodiscard]] int GiveTo(const FileOwner& owner);
  // Writes the bytes at the file's position: after those written before, unless file()
  // was moved.
  void Write(std::string_view bytes);
  // The open file, for writes at offsets of the caller's choosing.
  RecordFile& file() { return file_; }

  // Puts the file whole on the disk (fsync) and renames it to its path; it stays open,
  // and later writes go on at its end.
  void Publish();
  // Puts the file whole on the disk, closes it and then renames it to its path.
  void PublishClosed();
  // Puts the file's bytes and length on the disk (as RecordFile::Sync), renames it to its
  // path and hands it over open, for writes in place; its failures go on naming the
  // temporary path. Nothing is left here.
  RecordFile PublishAndRelease();
  // Closes the file; a failure is fatal.
  void CloseChecked();
  // Closes and removes a file not yet published; failures are ignored.
  void Abandon();

  bool IsOpen() const { return file_.IsOpen(); }
  bool published() const { return published_; }
  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  // Opens the temporary file; 0 or the OS error number.
  int Open(const std::string& path, const std::string& temporary, std::uint32_t permissions);
  // Puts the file whole on the disk.
  void Flush();
  // Renames the flushed file to its path and makes the rename durable.
  void Rename();

  RecordFile file_;
  std::string path_;
  std::string temporary_;
  bool published_ = false;
};

// The temporary files of `path` that a StagedFile of a program since killed left beside
// it (".NAME.PID-N"), oldest name first; only a program that holds the file's lock can
// tell that none of them is being written.
std::vector<std::string> StagedLeftoversOf(const std::string& path);

}  // namespace merlan
