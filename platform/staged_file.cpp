#include "platform/staged_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/directory.h"
#include "platform/fatal_error.h"
#include "platform/file_descriptor.h"
#include "platform/file_owner.h"
#include "platform/record_file.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

// Names tried for the temporary file before giving up: one left by a killed run, or made
// by someone else, is never opened.
constexpr int kNamesTried = 100;

}  // namespace

StagedFile::~StagedFile() {
  if (published_) {
    if (fd_ >= 0) Sys().close(fd_);
    return;
  }
  Abandon();
}

void StagedFile::Create(const std::string& path, std::uint32_t permissions) {
  Abandon();
  const std::filesystem::path target(path);
  std::string hiddenName = ".";
  hiddenName += target.filename().string();
  hiddenName += '.';
  hiddenName += std::to_string(getpid());
  const std::string prefix = (target.parent_path() / hiddenName).string();
  for (int attempt = 0; attempt < kNamesTried; ++attempt) {
    const std::string temporary = prefix + "-" + std::to_string(attempt);
    errno = 0;
    const int fd = Sys().open(temporary.c_str(),
                              OpenIntent::kWrite | kCreateNew | OpenIntent::kNoFollow, permissions);
    if (fd >= 0) {
      fd_ = fd;
      path_ = path;
      temporary_ = temporary;
      offset_ = 0;
      published_ = false;
      return;
    }
    // The failure names the file asked for: the hidden name beside it is the file's own affair.
    if (errno != EEXIST) ThrowFileError(LastError(), "cannot create", path);
  }
  ThrowFileError(EEXIST, "cannot create", path);
}

void StagedFile::CreateInPlaceOf(const std::string& path, ReplacementOwner owner) {
  FileStatus old;
  if (Sys().stat(path.c_str(), &old) != 0 || !old.permissions) {
    Create(path);
    return;
  }
  Create(path, *old.permissions);
  // The umask narrowed what Create asked for.
  errno = 0;
  if (Sys().fchmod(fd_, *old.permissions) != 0)
    ThrowFileError(LastError(), "cannot set the mode of", temporary_);
  // The board's programs must go on writing the file; a failure leaves it the superuser's.
  if (owner == ReplacementOwner::kReplaced && old.owner && RunningAsRoot()) {
    (void)Sys().fchown(fd_, *old.owner);
  }
}

int StagedFile::GiveTo(const FileOwner& owner) {
  return GiveDescriptorTo(fd_, owner);
}

void StagedFile::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    errno = 0;
    const std::int64_t written =
        Sys().pwrite(fd_, bytes.data() + done, bytes.size() - done, offset_);
    const std::string& name = published_ ? path_ : temporary_;
    if (written < 0) ThrowFileError(LastError(), "cannot write", name);
    if (written == 0) throw FatalError(kErrorShortWrite, "short write to " + name);
    done += static_cast<std::size_t>(written);
    offset_ += written;
  }
}

void StagedFile::Publish() {
  errno = 0;
  if (Sys().fsync(fd_) != 0) ThrowFileError(LastError(), "cannot flush", temporary_);
  Rename();
}

void StagedFile::PublishClosed() {
  errno = 0;
  if (Sys().fsync(fd_) != 0) ThrowFileError(LastError(), "cannot flush", temporary_);
  CloseChecked();
  Rename();
}

void StagedFile::Rename() {
  // As every file published by a rename: the new name, then the directory on the disk.
  RenameFile(temporary_, path_);
  published_ = true;
  SyncDirectory(ParentDirectory(path_));
}

void StagedFile::CloseChecked() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  errno = 0;
  if (Sys().close(fd) != 0)
    ThrowFileError(LastError(), "cannot close", published_ ? path_ : temporary_);
}

void StagedFile::Abandon() {
  if (fd_ >= 0) Sys().close(fd_);
  fd_ = -1;
  if (!published_ && !temporary_.empty()) Sys().unlink(temporary_.c_str());
  temporary_.clear();
  published_ = false;
}

std::vector<std::string> StagedLeftoversOf(const std::string& path) {
  const std::filesystem::path target(path);
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += '.';
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::string> leftovers;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(ParentDirectory(path), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) ||
        !digits(rest.substr(dash + 1))) {
      continue;
    }
    leftovers.push_back(entry->path().string());
  }
  std::sort(leftovers.begin(), leftovers.end());
  return leftovers;
}

}  // namespace merlan
