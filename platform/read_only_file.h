#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace merlan {

// A regular file only read, at any offset and as often as wanted, that another program
// may change in place between two reads: one that a board's nodes keep up to date.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile() { Close(); }

  // Opens the file without waiting, so that a pipe put in its place cannot stop the
  // program, and refuses what is no regular file (EISDIR for a directory, else EINVAL).
  // Returns 0 or the OS error number.
  [[nodiscard]] int Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Reads what the file holds from `offset` into `bytes`, up to their size: fewer at the
  // end of the file, none past it. Returns 0 or the OS error number; `got` says how many.
  [[nodiscard]] int ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got);

  // Closes; closing a closed file does nothing.
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace merlan
