#include "platform/text_file.h"

#include <cerrno>
#include <utility>

#include "platform/fatal_error.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {

// A failed close goes unnoticed here; call CloseChecked first where it matters.
TextFile::~TextFile() {
  Close();
}

int TextFile::OpenRead(const std::string& path) {
  Close();
  path_ = path;
  std::int64_t size = 0;
  return OpenDescriptor(path, OpenIntent::kRead | OpenIntent::kNoFollow, fd_, size);
}

int TextFile::Create(const std::string& path) {
  Close();
  path_ = path;
  std::int64_t size = 0;
  return OpenDescriptor(
      path,
      OpenIntent::kWrite | OpenIntent::kCreate | OpenIntent::kTruncate | OpenIntent::kNoFollow, fd_,
      size);
}

int TextFile::CreateIfMissing(const std::string& path) {
  Close();
  path_ = path;
  std::int64_t size = 0;
  return OpenDescriptor(path, OpenIntent::kWrite | OpenIntent::kCreate | OpenIntent::kNoFollow, fd_,
                        size);
}

int TextFile::GiveTo(const FileOwner& owner) {
  return GiveDescriptorTo(fd_, owner);
}

void TextFile::Append() {
  Close();
  std::int64_t size = 0;
  if (const int error = OpenDescriptor(
          path_, OpenIntent::kWrite | OpenIntent::kAppend | OpenIntent::kNoFollow, fd_, size);
      error != 0) {
    ThrowFileError(error, "cannot append to", path_);
  }
  offset_ = size;
}

void TextFile::WriteLine(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  errno = 0;
  try {
    WriteAllAt(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), offset_,
               path_);
  } catch (const FatalError&) {
    // The failed write is what gets reported, whether or not the cut works.
    (void)Sys().ftruncate(fd_, offset_);
    throw;
  }
  offset_ += static_cast<std::int64_t>(bytes.size());
}

void TextFile::Close() {
  if (fd_ >= 0) Sys().close(fd_);
  fd_ = -1;
  offset_ = 0;
}

void TextFile::CloseChecked() {
  if (fd_ < 0) return;
  // Given up before closing, so that the destructor does not close the descriptor again when the
  // error is thrown.
  const int fd = std::exchange(fd_, -1);
  offset_ = 0;
  errno = 0;
  if (Sys().close(fd) != 0) ThrowFileError(LastError(), "cannot close", path_);
}

}  // namespace merlan
