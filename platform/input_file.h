#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace merlan {

// A file only read, front to back, in large blocks: opened read-only, so that a file the
// program may not write is read all the same. Failures are returned as OS error numbers.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens the file; returns 0 or the OS error number.
  [[nodiscard]] int Open(const std::string& path);
  // Reads the program's standard input, which is left open at the end.
  void OpenStandardInput();

  // Fills `bytes` from where the last read ended; false at the end of the file, or on a
  // failure, which error() then names.
  [[nodiscard]] bool Read(std::span<std::uint8_t> bytes);
  // Appends the rest of the file to `text`; returns 0 or the OS error number.
  [[nodiscard]] int ReadRest(std::string& text);
  // The OS error number of the last failed read, 0 when none failed.
  int error() const { return error_; }

 private:
  // Reads the next block into the buffer; false at the end or on a failure.
  bool Refill();

  int fd_ = -1;
  bool owned_ = false;
  int error_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // the first byte of buffer_ not yet handed out
};

}  // namespace merlan
