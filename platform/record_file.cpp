/*
 * Reads and writes a file of fixed-size records through one descriptor, with a position in bytes
 * and a read buffer. Read serves from the buffer and calls Refill or ReadDirect for what is
 * missing; Write and WriteWhole go to the file at once, after which Wrote updates the buffer and
 * moves the position. The opening methods end in Open, which first closes what was open, and Close
 * resets the state. Opening returns an error number, whereas seeks, reads and writes throw.
 */
#include "platform/record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/fatal_error.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

// Sequential reads fetch this much at once.
constexpr std::size_t kReadAhead = std::size_t{64} * 1024;

}  // namespace

// The source is left as a closed file: with fd_ at -1 and no mapping, its destructor releases
// nothing, so descriptor and mapping keep a single owner.
RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      recordSize_(other.recordSize_),
      position_(std::exchange(other.position_, 0)),
      sizeInBytes_(std::exchange(other.sizeInBytes_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)),
      buffer_(std::move(other.buffer_)),
      bufferStart_(std::exchange(other.bufferStart_, 0)) {
  other.buffer_.clear();
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    // What this object held is released before the other's is taken over; otherwise its descriptor
    // and mapping would be lost.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    recordSize_ = other.recordSize_;
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingLength_ = std::exchange(other.mappingLength_, 0);
    position_ = std::exchange(other.position_, 0);
    sizeInBytes_ = std::exchange(other.sizeInBytes_, 0);
    buffer_ = std::move(other.buffer_);
    other.buffer_.clear();
    bufferStart_ = std::exchange(other.bufferStart_, 0);
  }
  return *this;
}

RecordFile::~RecordFile() {
  Close();
}

int RecordFile::OpenExisting(const std::string& path, std::size_t recordSize) {
  return Open(path, recordSize, OpenIntent::kReadWrite);
}

int RecordFile::OpenReadOnly(const std::string& path, std::size_t recordSize) {
  return Open(path, recordSize, OpenIntent::kRead);
}

int RecordFile::Create(const std::string& path, std::size_t recordSize) {
  return Open(path, recordSize,
              OpenIntent::kReadWrite | OpenIntent::kCreate | OpenIntent::kTruncate);
}

int RecordFile::CreateNew(const std::string& path, std::size_t recordSize) {
  return Open(path, recordSize, OpenIntent::kReadWrite | kCreateNew);
}

int RecordFile::CreatePrivate(const std::string& path, std::size_t recordSize) {
  return CreateExclusive(path, recordSize, 0600);
}

int RecordFile::CreateExclusive(const std::string& path, std::size_t recordSize,
                                std::uint32_t permissions) {
  return Open(path, recordSize, OpenIntent::kReadWrite | kCreateNew | OpenIntent::kNoFollow,
              permissions);
}

int RecordFile::OpenExistingNoFollow(const std::string& path, std::size_t recordSize) {
  return Open(path, recordSize, OpenIntent::kReadWrite | OpenIntent::kNoFollow);
}

OpenOrCreateResult RecordFile::OpenOrCreate(const std::string& path, std::size_t recordSize) {
  // Opening comes first, and CreateNew refuses a name that is there, so existing contents are not
  // emptied. A file the program may not open gives EACCES here and EEXIST from CreateNew, and the
  // result is kCannotOpen with EACCES.
  const int openError = OpenExisting(path, recordSize);
  if (openError == 0) return {OpenOrCreateOutcome::kOpened, 0};
  const int createError = CreateNew(path, recordSize);
  if (createError == 0) return {OpenOrCreateOutcome::kCreated, 0};
  // The file is there after all: why it would not open is what counts.
  if (createError == EEXIST) return {OpenOrCreateOutcome::kCannotOpen, openError};
  return {OpenOrCreateOutcome::kCannotCreate, createError};
}

int RecordFile::Open(const std::string& path, std::size_t recordSize, OpenIntent intent,
                     std::uint32_t permissions) {
  // The earlier file is closed even if the new one then fails to open.
  Close();
  if (recordSize == 0) return EINVAL;
  int fd = -1;
  std::int64_t size = 0;
  if (const int error = OpenDescriptor(path, intent, fd, size, permissions, true); error != 0) {
    return error;
  }
  // The members are set only once the descriptor is there, so a failed open leaves the object
  // closed.
  fd_ = fd;
  path_ = path;
  recordSize_ = recordSize;
  sizeInBytes_ = size;
  return 0;
}

void RecordFile::RefreshSize() {
  FileStatus status;
  errno = 0;
  if (Sys().fstat(fd_, &status) != 0) ThrowFileError(LastError(), "cannot look at", path_);
  sizeInBytes_ = status.size;
  // A buffer that reaches past the new end holds bytes the file no longer has, so it is dropped
  // whole. Bytes changed within the size are not noticed here; ReadUnbuffered fetches those.
  const std::int64_t bufferEnd = bufferStart_ + static_cast<std::int64_t>(buffer_.size());
  if (bufferEnd > sizeInBytes_) buffer_.clear();
}

void RecordFile::Seek(std::int64_t record) {
  if (record < 0) ThrowFileError(EINVAL, "cannot seek in", path_);
  // Record 3 of 128 bytes starts at byte 384. The end of the file is not checked: a later read
  // there throws, while a write there extends the file.
  position_ = record * static_cast<std::int64_t>(recordSize_);
}

void RecordFile::SeekToByte(std::int64_t offset) {
  if (offset < 0) ThrowFileError(EINVAL, "cannot seek in", path_);
  position_ = offset;
}

void RecordFile::Read(std::span<std::uint8_t> records) {
  std::size_t done = 0;
  // Each round copies from the buffer, reads a large rest directly, or refills and goes round
  // again. With 100 bytes buffered from 0 and 300 wanted at 0, 100 are copied; the other 200 start
  // where the buffer ends, so 64 kB are requested and 200 copied from them.
  while (done < records.size()) {
    const std::size_t remaining = records.size() - done;
    const std::int64_t bufferEnd = bufferStart_ + static_cast<std::int64_t>(buffer_.size());
    if (position_ >= bufferStart_ && position_ < bufferEnd) {
      const std::size_t count =
          std::min(remaining, static_cast<std::size_t>(bufferEnd - position_));
      std::memcpy(records.data() + done, buffer_.data() + (position_ - bufferStart_), count);
      position_ += static_cast<std::int64_t>(count);
      done += count;
      continue;
    }
    // A rest at least as long as the read-ahead goes straight into the caller's memory, which
    // saves a copy.
    if (remaining >= kReadAhead) {
      ReadDirect(records.subspan(done));
      return;
    }
    // Read ahead only while the reading goes on where the buffer ends; a jump elsewhere
    // fetches just what it asks for, so looking up single records stays cheap.
    const bool sequential = position_ == bufferEnd;
    // Right after opening, the buffer is empty at 0, so a first read at 0 counts as sequential,
    // while one at 5000 fetches only its own length.
    Refill(sequential ? kReadAhead : remaining);
  }
}

void RecordFile::ReadUnbuffered(std::span<std::uint8_t> records) {
  ReadDirect(records);
}

void RecordFile::ReadDirect(std::span<std::uint8_t> bytes) {
  // Dropped before reading, so the bytes come from the file as it is now and older ones are not
  // served afterwards.
  buffer_.clear();
  std::size_t done = 0;
  while (done < bytes.size()) {
    errno = 0;
    const std::int64_t got = Sys().pread(fd_, bytes.data() + done, bytes.size() - done, position_);
    if (got < 0) ThrowFileError(LastError(), "cannot read", path_);
    // The end came before the request was filled; position_ then stands after the bytes that did
    // arrive.
    if (got == 0) throw FatalError(kErrorReadPastEnd, "read past the end of " + path_);
    done += static_cast<std::size_t>(got);
    position_ += got;
  }
  // With the buffer empty, its end now equals position_, so a small Read that follows counts as
  // sequential and reads ahead.
  bufferStart_ = position_;
  sizeInBytes_ = std::max(sizeInBytes_, position_);
}

void RecordFile::Refill(std::size_t length) {
  buffer_.resize(length);
  // position_ itself stays put: Read advances it as it copies from the buffer.
  bufferStart_ = position_;
  errno = 0;
  const std::int64_t got = Sys().pread(fd_, buffer_.data(), length, position_);
  if (got < 0) {
    buffer_.clear();
    ThrowFileError(LastError(), "cannot read", path_);
  }
  buffer_.resize(static_cast<std::size_t>(got));
  // Throwing on 0 also keeps the loop in Read from going round for ever, as each return from here
  // leaves at least one byte to copy.
  if (got == 0) throw FatalError(kErrorReadPastEnd, "read past the end of " + path_);
  sizeInBytes_ = std::max(sizeInBytes_, position_ + got);
}

void RecordFile::Write(std::span<const std::uint8_t> records) {
  errno = 0;
  WriteAllAt(fd_, records.data(), records.size(), position_, path_);
  Wrote(records);
}

// Writes in a single call, so that a short write can be undone. If 50 of 128 bytes were taken, the
// first 50 of `previous` are put back at the same position; a shorter `previous` covers only its
// own length. The position and the buffer stay as they were, because Wrote is not reached.
void RecordFile::WriteWhole(std::span<const std::uint8_t> records,
                            std::span<const std::uint8_t> previous) {
  errno = 0;
  const std::int64_t written = Sys().pwrite(fd_, records.data(), records.size(), position_);
  if (written < 0) ThrowFileError(LastError(), "cannot write", path_);
  const auto taken = static_cast<std::size_t>(written);
  if (taken < records.size()) {
    try {
      WriteAllAt(fd_, previous.data(), std::min(taken, previous.size()), position_, path_);
    } catch (const FatalError&) {
      // The short write is what gets reported; there is nothing more to try.
    }
    throw FatalError(kErrorShortWrite, "short write to " + path_);
  }
  Wrote(records);
}

void RecordFile::Wrote(std::span<const std::uint8_t> records) {
  // Keep the read buffer true to the file where the write overlaps it.
  const auto count = static_cast<std::int64_t>(records.size());
  // With the buffer covering 100 to 200 and 50 bytes written at 180, the first 20 go into the
  // buffer at 180 to 200 and position_ ends at 230. Without an overlap, from is not below to and
  // the buffer is left alone.
  const std::int64_t bufferEnd = bufferStart_ + static_cast<std::int64_t>(buffer_.size());
  const std::int64_t from = std::max(position_, bufferStart_);
  const std::int64_t to = std::min(position_ + count, bufferEnd);
  if (from < to) {
    std::memcpy(buffer_.data() + (from - bufferStart_), records.data() + (from - position_),
                static_cast<std::size_t>(to - from));
  }
  position_ += count;
  sizeInBytes_ = std::max(sizeInBytes_, position_);
}

void RecordFile::Truncate(std::int64_t records) {
  if (records < 0) ThrowFileError(EINVAL, "cannot truncate", path_);
  TruncateToByte(records * static_cast<std::int64_t>(recordSize_));
}

void RecordFile::TruncateToByte(std::int64_t length) {
  if (length < 0) ThrowFileError(EINVAL, "cannot truncate", path_);
  errno = 0;
  if (Sys().ftruncate(fd_, length) != 0) {
    ThrowFileError(LastError(), "cannot truncate", path_);
  }
  sizeInBytes_ = length;
  // Only the buffered part past the cut goes: a buffer from 100 to 200 keeps 50 bytes after a cut
  // at 150 and none after one at 100. position_ is not moved and may now lie past the end.
  if (bufferStart_ >= length) {
    buffer_.clear();
  } else if (bufferStart_ + static_cast<std::int64_t>(buffer_.size()) > length) {
    buffer_.resize(static_cast<std::size_t>(length - bufferStart_));
  }
}

std::span<std::uint8_t> RecordFile::MapShared(std::int64_t offset, std::size_t length) {
  // One mapping at a time, since the members can remember only one for Close to unmap.
  if (mapping_ != nullptr) ThrowFileError(EBUSY, "cannot map", path_);
  errno = 0;
  void* mapped = Sys().mmap(length, fd_, offset);
  if (mapped == nullptr) ThrowFileError(LastError(), "cannot map", path_);
  mapping_ = mapped;
  mappingLength_ = length;
  // The span points into the mapping and must not be used once Close has unmapped it.
  return {static_cast<std::uint8_t*>(mapped), length};
}

void RecordFile::Sync() {
  errno = 0;
  // fdatasync waits for the data and for what is needed to read it back, such as a changed size,
  // but not for the file times.
  if (Sys().fdatasync(fd_) != 0) ThrowFileError(LastError(), "cannot sync", path_);
}

void RecordFile::StartWriteBack(std::int64_t offset, std::int64_t length) {
  // The result is dropped because this only starts the writing early; Sync is the call that waits
  // and reports failures.
  if (length > 0) (void)Sys().startWriteBack(fd_, offset, length);
}

int RecordFile::Reserve(std::int64_t offset, std::int64_t length) {
  if (length <= 0) return 0;
  return Sys().fallocate(fd_, offset, length);
}

int RecordFile::GiveBackReserved() {
  FileStatus status;
  errno = 0;
  // The size is taken afresh from the file: sizeInBytes_ may lag behind what another program has
  // appended, and cutting to it would lose that.
  if (Sys().fstat(fd_, &status) != 0) return LastError();
  // Linux frees the blocks past the end on a cut to the same length (ext4, tmpfs),
  // where a hole punched past the end frees nothing on ext4.
  errno = 0;
  if (Sys().ftruncate(fd_, status.size) != 0) return LastError();
  sizeInBytes_ = status.size;
  return 0;
}

bool RecordFile::HoldsSpacePastEnd() {
  FileStatus status;
  errno = 0;
  if (Sys().fstat(fd_, &status) != 0) ThrowFileError(LastError(), "cannot look at", path_);
  const std::int64_t unit = status.blockSize;
  // Rounds the size up to whole blocks: 5000 bytes in blocks of 4096 make 8192, so 8192 allocated
  // bytes are no surplus, but 12288 are.
  const std::int64_t whole = (status.size + unit - 1) / unit * unit;
  return status.allocatedBytes > whole;
}

int RecordFile::GiveTo(const FileOwner& owner) {
  return GiveDescriptorTo(fd_, owner);
}

FileIdentity RecordFile::Identity() {
  FileStatus status;
  errno = 0;
  if (Sys().fstat(fd_, &status) != 0) ThrowFileError(LastError(), "cannot look at", path_);
  return status.identity;
}

bool RecordFile::TryLockExclusive() {
  errno = 0;
  if (Sys().flock(fd_, FileLockOperation::kExclusive) == 0) return true;
  const int error = LastError();
  // A lock held elsewhere is an expected answer and gives false; other failures are thrown.
  if (error == EWOULDBLOCK) return false;
  ThrowFileError(error, "cannot lock", path_);
}

// Works on a closed file too. path_ and recordSize_ are kept, so that CloseChecked can still name
// the file in its error.
void RecordFile::Close() {
  if (mapping_ != nullptr) Sys().munmap(mapping_, mappingLength_);
  mapping_ = nullptr;
  mappingLength_ = 0;
  if (fd_ >= 0) Sys().close(fd_);
  fd_ = -1;
  position_ = 0;
  sizeInBytes_ = 0;
  buffer_.clear();
  bufferStart_ = 0;
}

void RecordFile::CloseChecked() {
  if (fd_ < 0) return;
  // The descriptor is taken out first, so that Close resets the rest without closing it and the
  // result of the real close can be checked below.
  const int fd = std::exchange(fd_, -1);
  Close();
  errno = 0;
  if (Sys().close(fd) != 0) ThrowFileError(LastError(), "cannot close", path_);
}

void RecordFile::CloseInBackground() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  Close();
  try {
    // The thread captures only the descriptor number, so this object may be reused or destroyed at
    // once. It calls through a table of its own rather than the shared one of Sys(), and nobody
    // learns the result of the close.
    std::thread([fd] { HostSystemCalls().close(fd); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a process limit, say): close it here, only more slowly.
    HostSystemCalls().close(fd);
  }
}

void RecordFile::CloseAndRemove() {
  // path_ outlives a close, so without this test a file closed earlier would be removed by its old
  // name.
  if (fd_ < 0) return;
  const std::string path = path_;
  Close();
  Sys().unlink(path.c_str());
}

bool RefusedAsSymbolicLink(int openError) {
  return openError == ELOOP;
}

void RenameFile(const std::string& from, const std::string& to) {
  errno = 0;
  // An existing `to` is replaced in one step, so its name refers to either the old file or the new
  // one.
  if (Sys().rename(from.c_str(), to.c_str()) != 0) {
    ThrowFileError(LastError(), "cannot rename " + from + " to", to);
  }
}

void RemoveIfPresent(const std::string& path) {
  errno = 0;
  if (Sys().unlink(path.c_str()) == 0) return;
  const int error = LastError();
  // A name that is already gone is the wanted outcome, so ENOENT passes.
  if (error != ENOENT) ThrowFileError(error, "cannot remove", path);
}

}  // namespace merlan
