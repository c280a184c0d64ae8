/*
 * Reads a descriptor front to back through one growing buffer. Read hands out bytes from start_
 * onwards and calls Refill until enough are held; ReadRest first takes what the buffer still
 * holds, then reads on straight from the descriptor. Both keep the number of a failed read in
 * error_, which tells a failure from the end of the file.
 */
#include "platform/input_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/process.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

}  // namespace

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) Sys().close(fd_);
}

int InputFile::Open(const std::string& path) {
  errno = 0;
  const int fd = Sys().open(path.c_str(), OpenIntent::kRead, 0);
  if (fd < 0) return LastError();
  fd_ = fd;
  owned_ = true;
  return 0;
}

void InputFile::OpenStandardInput() {
  fd_ = kStandardInputStream;
  owned_ = false;
}

bool InputFile::Refill() {
  // Bytes already handed out are dropped first, so the buffer holds just the unread tail and the
  // new block.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  start_ = 0;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + kBlockSize);
  errno = 0;
  const std::int64_t got = Sys().read(fd_, buffer_.data() + kept, kBlockSize);
  // Shrinks to what really came: with 10 bytes kept and 100 read, 65546 becomes 110; a failure
  // counts as 0 and leaves the 10.
  buffer_.resize(kept + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
  if (got < 0) error_ = LastError();
  return got > 0;
}

bool InputFile::Read(std::span<std::uint8_t> bytes) {
  while (buffer_.size() - start_ < bytes.size()) {
    if (!Refill()) return false;
  }
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), bytes.size(), bytes.begin());
  start_ += bytes.size();
  return true;
}

int InputFile::ReadRest(std::string& text) {
  FileStatus status;
  if (Sys().fstat(fd_, &status) == 0 && status.kind == FileKind::kRegular && status.size > 0) {
    text.reserve(text.size() + static_cast<std::size_t>(status.size));
  }
  text.append(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), buffer_.end());
  buffer_.clear();
  start_ = 0;
  std::vector<std::uint8_t> block(kBlockSize);
  for (;;) {
    errno = 0;
    const std::int64_t got = Sys().read(fd_, block.data(), block.size());
    if (got < 0) return error_ = LastError();
    if (got == 0) return 0;
    text.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(got));
  }
}

}  // namespace merlan
