#pragma once

// The operations of a program run that decide what a power cut can leave on the disk, in
// the order it made them through the system-call table: openings, writes (stores into a
// shared mapping too), cuts, reservations, renames, removals and syncs.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace merlan::testing {

enum class FileChange {
  kOpen,      // `path` opened as opening number `opening`; `created` when it made the file
  kWrite,     // `bytes` at `offset`
  kTruncate,  // cut or grown to `length`
  kReserve,   // `length` bytes from `offset` reserved, the file's size kept
  kRename,    // `path` to `target`
  kUnlink,    // `path` removed
  kSync,      // fsync or fdatasync: the file's bytes and length reach the disk; for a
              // directory, its entries
};

struct FileOperation {
  FileChange change = FileChange::kOpen;
  std::string path;    // absolute; for the calls on a descriptor, its name at the time
  std::string target;  // kRename
  int opening = -1;    // which kOpen of the recording the descriptor comes from
  bool created = false;
  bool truncated = false;  // kOpen that emptied the file
  bool directory = false;
  bool mapped = false;     // kWrite: stores into a shared mapping, not a call
  std::uint32_t mode = 0;  // kOpen that created the file
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::vector<std::uint8_t> bytes;
};

// While it lives, every call through Sys() goes on to the calls that were there before
// and is noted; one recorder at a time.
class FileOperationRecorder {
 public:
  FileOperationRecorder() : previous_(Sys()) {
    active_ = this;
    Sys() = Recording();
  }
  ~FileOperationRecorder() {
    for (const Mapping& mapping : mappings_)
      ::close(mapping.fd);
    Sys() = previous_;
    active_ = nullptr;
  }
  FileOperationRecorder(const FileOperationRecorder&) = delete;
  FileOperationRecorder& operator=(const FileOperationRecorder&) = delete;

  // Stores into shared mappings since the last call are noted as writes first.
  std::vector<FileOperation> operations() {
    const std::lock_guard lock(mutex_);
    CatchUpMappings();
    return operations_;
  }

 private:
  struct Mapping {
    std::uint8_t* address = nullptr;
    std::size_t length = 0;
    int opening = -1;
    std::string path;
    std::int64_t offset = 0;
    std::vector<std::uint8_t> seen;
    int fd = -1;  // a duplicate, to learn the file's length: bytes past it are not touched
  };
  struct Open {
    int opening = -1;
    std::string path;
    bool directory = false;
  };

  static std::string Absolute(const char* path) {
    return std::filesystem::absolute(path).lexically_normal().string();
  }

  Open OpenOf(int fd) const {
    const auto found = fds_.find(fd);
    return found == fds_.end() ? Open{} : found->second;
  }

  // Notes an operation on a descriptor this recorder saw opened.
  void Note(int fd, FileOperation operation) {
    const Open open = OpenOf(fd);
    if (open.opening < 0) return;
    operation.opening = open.opening;
    operation.path = open.path;
    operation.directory = open.directory;
    operations_.push_back(std::move(operation));
  }

  // A store into a shared mapping reaches the file without a call: each run of changed
  // bytes becomes a write, noted before the call that follows the store.
  void CatchUpMappings() {
    for (Mapping& mapping : mappings_) {
      struct stat status {};
      if (::fstat(mapping.fd, &status) != 0) continue;
      const std::int64_t inFile = std::max<std::int64_t>(0, status.st_size - mapping.offset);
      const std::size_t length = std::min(mapping.length, static_cast<std::size_t>(inFile));
      std::size_t at = 0;
      while (at < length) {
        if (mapping.address[at] == mapping.seen[at]) {
          ++at;
          continue;
        }
        std::size_t end = at;
        while (end < length && mapping.address[end] != mapping.seen[end])
          ++end;
        FileOperation write;
        write.change = FileChange::kWrite;
        write.path = mapping.path;
        write.opening = mapping.opening;
        write.mapped = true;
        write.offset = mapping.offset + static_cast<std::int64_t>(at);
        write.bytes.assign(mapping.address + at, mapping.address + end);
        std::copy(mapping.address + at, mapping.address + end, mapping.seen.begin() + at);
        operations_.push_back(std::move(write));
        at = end;
      }
    }
  }

  static SystemCalls Recording() {
    SystemCalls calls = active_->previous_;
    calls.open = [](const char* path, OpenIntent intent, std::uint32_t mode) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      FileStatus status;
      const bool existed = HostSystemCalls().stat(path, &status) == 0;
      const int fd = self.previous_.open(path, intent, mode);
      if (fd < 0) return fd;
      FileOperation open;
      open.change = FileChange::kOpen;
      open.path = Absolute(path);
      open.opening = self.openings_++;
      open.created = !existed && Asks(intent, OpenIntent::kCreate);
      open.truncated = Asks(intent, OpenIntent::kTruncate) && Asks(intent, OpenIntent::kWrite);
      open.mode = mode;
      open.directory =
          HostSystemCalls().fstat(fd, &status) == 0 && status.kind == FileKind::kDirectory;
      self.fds_[fd] = {open.opening, open.path, open.directory};
      self.operations_.push_back(std::move(open));
      return fd;
    };
    calls.pwrite = [](int fd, const void* buffer, std::size_t count, std::int64_t offset) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      const std::int64_t written = self.previous_.pwrite(fd, buffer, count, offset);
      if (written > 0) {
        FileOperation write;
        write.change = FileChange::kWrite;
        write.offset = offset;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        write.bytes.assign(bytes, bytes + written);
        self.Note(fd, std::move(write));
      }
      return written;
    };
    calls.ftruncate = [](int fd, std::int64_t length) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      const int result = self.previous_.ftruncate(fd, length);
      if (result == 0) {
        FileOperation cut;
        cut.change = FileChange::kTruncate;
        cut.length = length;
        self.Note(fd, std::move(cut));
      }
      return result;
    };
    calls.fallocate = [](int fd, std::int64_t offset, std::int64_t length) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      const int error = self.previous_.fallocate(fd, offset, length);
      if (error == 0) {
        FileOperation reserve;
        reserve.change = FileChange::kReserve;
        reserve.offset = offset;
        reserve.length = length;
        self.Note(fd, std::move(reserve));
      }
      return error;
    };
    calls.close = [](int fd) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.fds_.erase(fd);
      return self.previous_.close(fd);
    };
    calls.rename = [](const char* from, const char* to) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      const int result = self.previous_.rename(from, to);
      if (result == 0) {
        FileOperation rename;
        rename.change = FileChange::kRename;
        rename.path = Absolute(from);
        rename.target = Absolute(to);
        // Later calls on descriptors opened by the old name are noted by the new one.
        for (auto& [fd, open] : self.fds_) {
          if (open.path == rename.path) open.path = rename.target;
        }
        for (Mapping& mapping : self.mappings_) {
          if (mapping.path == rename.path) mapping.path = rename.target;
        }
        self.operations_.push_back(std::move(rename));
      }
      return result;
    };
    calls.unlink = [](const char* path) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      const int result = self.previous_.unlink(path);
      if (result == 0) {
        FileOperation unlink;
        unlink.change = FileChange::kUnlink;
        unlink.path = Absolute(path);
        self.operations_.push_back(std::move(unlink));
      }
      return result;
    };
    // A write-back started with startWriteBack goes through unnoted: it makes nothing
    // durable, so a power cut after it may leave whatever one before it may.
    calls.fsync = [](int fd) { return active_->Sync(fd, active_->previous_.fsync); };
    calls.fdatasync = [](int fd) { return active_->Sync(fd, active_->previous_.fdatasync); };
    // Every mapping is shared with the file and writable.
    calls.mmap = [](std::size_t length, int fd, std::int64_t offset) -> void* {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      void* mapped = self.previous_.mmap(length, fd, offset);
      const Open open = self.OpenOf(fd);
      if (mapped != nullptr && open.opening >= 0) {
        auto* bytes = static_cast<std::uint8_t*>(mapped);
        struct stat status {};
        const std::int64_t size = ::fstat(fd, &status) == 0 ? status.st_size : 0;
        const std::size_t inFile = static_cast<std::size_t>(
            std::clamp<std::int64_t>(size - offset, 0, static_cast<std::int64_t>(length)));
        std::vector<std::uint8_t> seen(bytes, bytes + inFile);
        seen.resize(length);
        self.mappings_.push_back(
            {bytes, length, open.opening, open.path, offset, std::move(seen), ::dup(fd)});
      }
      return mapped;
    };
    calls.munmap = [](void* address, std::size_t length) {
      FileOperationRecorder& self = *active_;
      const std::lock_guard lock(self.mutex_);
      self.CatchUpMappings();
      std::erase_if(self.mappings_, [address](const Mapping& mapping) {
        if (mapping.address != address) return false;
        ::close(mapping.fd);
        return true;
      });
      return self.previous_.munmap(address, length);
    };
    return calls;
  }

  int Sync(int fd, int (*call)(int)) {
    const std::lock_guard lock(mutex_);
    CatchUpMappings();
    const int result = call(fd);
    if (result == 0) {
      FileOperation sync;
      sync.change = FileChange::kSync;
      Note(fd, std::move(sync));
    }
    return result;
  }

  inline static FileOperationRecorder* active_ = nullptr;
  SystemCalls previous_;
  std::recursive_mutex mutex_;
  std::vector<FileOperation> operations_;
  std::map<int, Open> fds_;
  std::vector<Mapping> mappings_;
  int openings_ = 0;
};

}  // namespace merlan::testing
