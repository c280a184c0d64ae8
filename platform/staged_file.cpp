#include "platform/staged_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/file_descriptor.h"
#include "platform/file_owner.h"
#include "platform/process.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

// Names tried for the temporary file before giving up: one left by a killed run, or made
// by someone else, is never opened.
constexpr int kNamesTried = 100;

}  // namespace

StagedFile::~StagedFile() {
  if (!published_) Abandon();
}

int StagedFile::Open(const std::string& path, const std::string& temporary,
                     std::uint32_t permissions) {
  if (const int error = file_.CreateExclusive(temporary, 1, permissions); error != 0) {
    return error;
  }
  path_ = path;
  temporary_ = temporary;
  published_ = false;
  return 0;
}

void StagedFile::Create(const std::string& path, std::uint32_t permissions) {
  Abandon();
  const std::filesystem::path target(path);
  std::string hiddenName = ".";
  hiddenName += target.filename().string();
  hiddenName += '.';
  hiddenName += std::to_string(ProcessId());
  const std::string prefix = (target.parent_path() / hiddenName).string();
  for (int attempt = 0; attempt < kNamesTried; ++attempt) {
    const int error = Open(path, prefix + "-" + std::to_string(attempt), permissions);
    if (error == 0) return;
    // The failure names the file asked for: the hidden name beside it is the file's own affair.
    if (error != EEXIST) ThrowFileError(error, "cannot create", path);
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
  if (Sys().fchmod(file_.descriptor(), *old.permissions) != 0)
    ThrowFileError(LastError(), "cannot set the mode of", temporary_);
  // The board's programs must go on writing the file; a failure leaves it the superuser's.
  if (owner == ReplacementOwner::kReplaced && old.owner && RunningAsRoot()) {
    (void)Sys().fchown(file_.descriptor(), *old.owner);
  }
}

void StagedFile::CreateUnder(const std::string& path, const std::string& temporaryPath) {
  Abandon();
  RemoveIfPresent(temporaryPath);
  if (const int error = Open(path, temporaryPath, 0600); error != 0) {
    ThrowFileError(error, "cannot create", temporaryPath);
  }
}

int StagedFile::Reserve(std::int64_t length) {
  const int error = file_.Reserve(0, length);
  if (!IsNoSpace(error)) return 0;
  // Its space goes back at once, not with the next run.
  Abandon();
  return error;
}

int StagedFile::GiveTo(const FileOwner& owner) {
  return file_.GiveTo(owner);
}

void StagedFile::Write(std::string_view bytes) {
  file_.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void StagedFile::Flush() {
  errno = 0;
  if (Sys().fsync(file_.descriptor()) != 0) ThrowFileError(LastError(), "cannot flush", temporary_);
}

void StagedFile::Publish() {
  Flush();
  Rename();
  file_.Renamed(path_);
}

void StagedFile::PublishClosed() {
  Flush();
  CloseChecked();
  Rename();
}

RecordFile StagedFile::PublishAndRelease() {
  file_.Sync();
  Rename();
  // Its later failures name the file by the name it now has.
  file_.Renamed(path_);
  return std::move(file_);
}

void StagedFile::Rename() {
  // As every file published by a rename: the new name, then the directory on the disk.
  RenameFile(temporary_, path_);
  published_ = true;
  SyncDirectory(ParentDirectory(path_));
}

void StagedFile::CloseChecked() {
  file_.CloseChecked();
}

void StagedFile::Abandon() {
  file_.Close();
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
