#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"
#include "platform/open_intent.h"

namespace merlan {

// What RecordFile::OpenOrCreate found and did.
enum class OpenOrCreateOutcome {
  kOpened,        // the file was there and is open
  kCreated,       // there was none; an empty one was made and is open
  kCannotOpen,    // the file is there but would not open; it is left as it was
  kCannotCreate,  // there was none, and making one failed
};

struct OpenOrCreateResult {
  OpenOrCreateOutcome outcome = OpenOrCreateOutcome::kOpened;
  int error = 0;  // the OS error number with kCannotOpen and kCannotCreate, else 0
};

// A file of fixed-size records, opened for reading and writing (or reading only). Opening reports
// its failure to the caller; every later failure is fatal (FatalError). Sequential reads are served
// from a buffer; writes go to the file at once.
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
  // Opens an existing file for reading only, so that a file the program never writes may
  // be read-only or on a read-only mount; every write is then a fatal error.
  [[nodiscard]] int OpenReadOnly(const std::string& path, std::size_t recordSize);
  // Creates the file (emptying one that exists); returns 0 or the OS error number.
  [[nodiscard]] int Create(const std::string& path, std::size_t recordSize);
  // Creates the file only when none exists (EEXIST otherwise), so that an existing file is
  // never emptied; a file made but not opened is removed again. Returns 0 or the error.
  [[nodiscard]] int CreateNew(const std::string& path, std::size_t recordSize);
  // Creates the file afresh for this program's user alone (mode 0600), never over an
  // existing file nor through a symbolic link (EEXIST then). Returns 0 or the error.
  [[nodiscard]] int CreatePrivate(const std::string& path, std::size_t recordSize);
  // As CreatePrivate, with `permissions` (Unix mode bits, less the umask).
  [[nodiscard]] int CreateExclusive(const std::string& path, std::size_t recordSize,
                                    std::uint32_t permissions);
  // Opens an existing file, but not through a symbolic link (ELOOP then); returns 0 or
  // the OS error number.
  [[nodiscard]] int OpenExistingNoFollow(const std::string& path, std::size_t recordSize);
  // Opens the file, or, when there is none, creates it as CreateNew does. A file that is
  // there but would not open is reported with the open's error and never emptied.
  [[nodiscard]] OpenOrCreateResult OpenOrCreate(const std::string& path, std::size_t recordSize);

  bool IsOpen() const { return fd_ >= 0; }
  // The open descriptor, for a region lock on part of the file; -1 when closed.
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }
  // Takes `path` as the name that later failures give, for a file renamed while open.
  void Renamed(const std::string& path) { path_ = path; }
  std::size_t recordSize() const { return recordSize_; }

  // Position and size in records.
  std::int64_t Position() const { return position_ / static_cast<std::int64_t>(recordSize_); }
  std::int64_t SizeInRecords() const {
    return sizeInBytes_ / static_cast<std::int64_t>(recordSize_);
  }
  std::int64_t SizeInBytes() const { return sizeInBytes_; }
  bool Eof() const { return position_ >= sizeInBytes_; }
  // Learns the file's size afresh, for a file that another program may have grown or cut
  // since it was opened; fatal on failure.
  void RefreshSize();

  void Seek(std::int64_t record);
  // Moves to a byte offset, for bytes that do not start a record.
  void SeekToByte(std::int64_t offset);
  // Reads `count` whole records at the position; fatal when the file holds fewer.
  void Read(std::span<std::uint8_t> records);
  // Reads whole records at the position straight from the file in one call, never from
  // the buffer and without reading ahead: for records that another program may change
  // between two reads. Drops the buffer. Fatal when the file holds fewer.
  void ReadUnbuffered(std::span<std::uint8_t> records);
  void Write(std::span<const std::uint8_t> records);
  // Writes the records at the position in one call. Should the file take only part of
  // them, `previous` (what those bytes held) goes back over that part before the fatal
  // error, so the file holds either its old bytes or all the new ones.
  void WriteWhole(std::span<const std::uint8_t> records, std::span<const std::uint8_t> previous);
  // Cuts the file to `records` records.
  void Truncate(std::int64_t records);
  // Cuts the file to `length` bytes, which may end inside a record.
  void TruncateToByte(std::int64_t length);
  // Maps `length` bytes of the file from `offset`, a multiple of the page size, shared with
  // the file: a store there reaches the file without a system call and outlives the
  // process. The bytes must exist in the file. Fatal on failure; closing unmaps them.
  std::span<std::uint8_t> MapShared(std::int64_t offset, std::size_t length);
  // Puts the file's data and size on the disk (fdatasync); fatal on failure.
  void Sync();
  // Starts writing `length` bytes from `offset` back to the disk, not waiting for them, so
  // that a Sync later waits less. A hint: a file system that cannot is left to the Sync.
  void StartWriteBack(std::int64_t offset, std::int64_t length);
  // Reserves disk space for `length` bytes from `offset` without changing the file's size;
  // returns 0 or the OS error number.
  [[nodiscard]] int Reserve(std::int64_t offset, std::int64_t length);
  // Gives back the disk space reserved past the file's end: the file is cut to the length
  // it has at this instant, never shorter, which frees every block past that length.
  // Returns 0 or the OS error number.
  [[nodiscard]] int GiveBackReserved();
  // Whether the file holds more of the disk than its length takes in whole blocks: space
  // reserved past its end and never given back. Fatal on failure.
  [[nodiscard]] bool HoldsSpacePastEnd();
  // Gives the file to `owner`; returns 0 or the OS error number.
  [[nodiscard]] int GiveTo(const FileOwner& owner);
  // The device and inode of the open file; fatal on failure.
  FileIdentity Identity();
  // Takes an exclusive advisory lock without waiting; false when another open file holds
  // one. Other failures are fatal. Closing the file releases the lock.
  [[nodiscard]] bool TryLockExclusive();
  // Closes; failures are ignored, and closing a closed file does nothing.
  void Close();
  // Like Close, but a failure is fatal.
  void CloseChecked();
  // Closes and deletes the file, for one this program made and could not complete;
  // failures are ignored.
  void CloseAndRemove();
  // Closes on a thread of its own, not waiting: closing a large file that has lost its
  // name meanwhile makes the system free all of it. Failures are ignored, and no fault is
  // ever injected into this close.
  void CloseInBackground();

 private:
  int Open(const std::string& path, std::size_t recordSize, OpenIntent intent,
           std::uint32_t permissions = 0666);
  // Fills the buffer with up to `length` bytes from the position.
  void Refill(std::size_t length);
  // Reads a large request straight into the caller's memory.
  void ReadDirect(std::span<std::uint8_t> bytes);
  // Keeps the read buffer, position and size true to records just written.
  void Wrote(std::span<const std::uint8_t> records);

  int fd_ = -1;
  std::string path_;
  std::size_t recordSize_ = 1;
  std::int64_t position_ = 0;     // bytes
  std::int64_t sizeInBytes_ = 0;  // as this process last saw it
  void* mapping_ = nullptr;
  std::size_t mappingLength_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
};

// True for the error with which an open refuses a name that is a symbolic link.
bool RefusedAsSymbolicLink(int openError);

// Gives the file `from` the name `to`, in one step that replaces any file of that name;
// fatal on failure.
void RenameFile(const std::string& from, const std::string& to);
// Whether RenameFile may replace a file that the program holds open: Unix lets it, Windows
// refuses it while any handle on the file is open.
bool ReplacesOpenFiles();
// Removes the file if there is one (a symbolic link itself, not what it names); fatal
// on any other failure.
void RemoveIfPresent(const std::string& path);

}  // namespace merlan
