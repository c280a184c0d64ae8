#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace merlan {

// A text file written line by line with CR LF, as DOS text files are. It is never opened
// through a symbolic link, so that a link put in its place (in a directory that others
// can write) cannot turn a write into one to another file.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  [[nodiscard]] int OpenRead(const std::string& path);
  [[nodiscard]] int Create(const std::string& path);
  // Creates the file when it is missing; an existing one keeps its lines.
  [[nodiscard]] int CreateIfMissing(const std::string& path);
  // Gives the open file to `owner`; returns 0 or the OS error number.
  [[nodiscard]] int GiveTo(const FileOwner& owner);
  // Reopens the file for appending at its end; fatal on failure.
  void Append();
  // Writes the line and its CR LF; should the write fail, the file is cut back to where
  // the line began, so that it never ends in part of one.
  void WriteLine(std::string_view line);
  void Close();
  // Like Close, but a failure is fatal.
  void CloseChecked();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
  std::int64_t offset_ = 0;  // where the next line goes
};

}  // namespace merlan
