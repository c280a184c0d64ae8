#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merlan {

// A file of fixed-size records, opened for reading and writing. Opening reports its
// failure to the caller; every later failure is fatal (FatalError). Sequential reads
// are served from a buffer; writes go to the file at once.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  ~RecordFile();

  // Opens an existing file; returns 0 or the OS error number.
  [[nodiscard]] int OpenExisting(const std::string& path, std::size_t recordSize);
  // Creates the file (emptying one that exists); returns 0 or the OS error number.
  [[nodiscard]] int Create(const std::string& path, std::size_t recordSize);

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  std::size_t recordSize() const { return recordSize_; }

  // Position and size in records.
  std::int64_t Position() const { return position_ / static_cast<std::int64_t>(recordSize_); }
  std::int64_t SizeInRecords() const {
    return sizeInBytes_ / static_cast<std::int64_t>(recordSize_);
  }
  bool Eof() const { return position_ >= sizeInBytes_; }

  void Seek(std::int64_t record);
  // Reads `count` whole records at the position; fatal when the file holds fewer.
  void Read(std::span<std::uint8_t> records);
  void Write(std::span<const std::uint8_t> records);
  // Cuts the file to `records` records.
  void Truncate(std::int64_t records);
  // Closes; failures are ignored, and closing a closed file does nothing.
  void Close();

 private:
  int Open(const std::string& path, std::size_t recordSize, int flags);
  // Fills the buffer with up to `length` bytes from the position.
  void Refill(std::size_t length);
  // Reads a large request straight into the caller's memory.
  void ReadDirect(std::span<std::uint8_t> bytes);

  int fd_ = -1;
  std::string path_;
  std::size_t recordSize_ = 1;
  std::int64_t position_ = 0;     // bytes
  std::int64_t sizeInBytes_ = 0;  // as this process last saw it
  std::vector<std::uint8_t> buffer_;
  std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
};

// A text file written line by line with CR LF, as DOS text files are.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  [[nodiscard]] int OpenRead(const std::string& path);
  [[nodiscard]] int Create(const std::string& path);
  // Reopens the file for appending at its end; fatal on failure.
  void Append();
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
