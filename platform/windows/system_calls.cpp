#include "platform/system_calls.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/record_file.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_error.h"

namespace merlan {
namespace {

// The standard streams in binary mode, as every file: "\n" stays one byte, as on Linux.
[[maybe_unused]] const bool kBinaryStreams = [] {
  for (FILE* stream : {stdin, stdout, stderr})
    _setmode(_fileno(stream), _O_BINARY);
  return true;
}();

// What a descriptor stands for: the program speaks of small numbers, Windows of handles.
struct OpenHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool append = false;
  bool directory = false;
  bool own = true;  // the standard streams are the process's, never closed here
};

// The descriptors of the open files, each an index into one table behind one lock; 0, 1
// and 2 are the standard streams, as on Unix.
class HandleTable {
 public:
  HandleTable() {
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      handles_.push_back(OpenHandle{GetStdHandle(stream), false, false, false});
    }
  }

  int Add(const OpenHandle& open) {
    const std::lock_guard<std::mutex> guard(mutex_);
    for (std::size_t index = 3; index < handles_.size(); ++index) {
      if (handles_[index].handle == INVALID_HANDLE_VALUE) {
        handles_[index] = open;
        return static_cast<int>(index);
      }
    }
    handles_.push_back(open);
    return static_cast<int>(handles_.size() - 1);
  }

  // The open file of `fd`, or nothing (EBADF) for a number that names none.
  bool Find(int fd, OpenHandle& open) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (fd < 0 || static_cast<std::size_t>(fd) >= handles_.size() ||
        handles_[static_cast<std::size_t>(fd)].handle == INVALID_HANDLE_VALUE) {
      return false;
    }
    open = handles_[static_cast<std::size_t>(fd)];
    return true;
  }

  bool Remove(int fd, OpenHandle& open) {
    if (!Find(fd, open)) return false;
    const std::lock_guard<std::mutex> guard(mutex_);
    handles_[static_cast<std::size_t>(fd)] = OpenHandle{};
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<OpenHandle> handles_;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Each failure leaves its error number where LastError looks, as a Unix call does.
int Failed(int errorNumber) {
  errno = errorNumber;
  return -1;
}

int FailedWith(DWORD windowsError) {
  return Failed(ErrorNumberOf(windowsError));
}

int FailedNow() {
  return FailedWith(GetLastError());
}

// The handle of a descriptor; INVALID_HANDLE_VALUE with EBADF set when there is none.
HANDLE HandleOf(int fd, OpenHandle* open = nullptr) {
  OpenHandle found;
  if (!Handles().Find(fd, found)) {
    errno = EBADF;
    return INVALID_HANDLE_VALUE;
  }
  if (open != nullptr) *open = found;
  return found.handle;
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// The one byte, past any a file can hold, that stands for a lock on the whole file, so
// that it never meets a lock on records nor stops a read or a write (Windows locks bind
// reads and writes).
constexpr std::uint64_t kWholeFileLockByte = std::numeric_limits<std::uint64_t>::max() - 1;

// The length of a range lock that reaches past any end: up to the whole-file byte.
std::uint64_t LockLength(const RangeLockRequest& request) {
  if (request.length > 0) return static_cast<std::uint64_t>(request.length);
  return kWholeFileLockByte - static_cast<std::uint64_t>(request.start);
}

int LockBytes(HANDLE handle, std::uint64_t start, std::uint64_t length, bool exclusive) {
  OVERLAPPED overlapped = At(start);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(handle, flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                 static_cast<DWORD>(length >> 32), &overlapped)) {
    return 0;
  }
  const DWORD error = GetLastError();
  // A range another handle holds is "would block", as flock and fcntl say it.
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Failed(EWOULDBLOCK);
  return FailedWith(error);
}

int UnlockBytes(HANDLE handle, std::uint64_t start, std::uint64_t length) {
  OVERLAPPED overlapped = At(start);
  if (UnlockFileEx(handle, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                   static_cast<DWORD>(length >> 32), &overlapped)) {
    return 0;
  }
  const DWORD error = GetLastError();
  // Nothing was held there: a release of nothing, as on Unix.
  if (error == ERROR_NOT_LOCKED) return 0;
  return FailedWith(error);
}

DWORD Disposition(OpenIntent intent) {
  const bool create = Asks(intent, OpenIntent::kCreate);
  const bool truncate = Asks(intent, OpenIntent::kTruncate);
  if (create && Asks(intent, OpenIntent::kExclusive)) return CREATE_NEW;
  if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

bool IsDirectoryName(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int StatusOfHandle(HANDLE handle, FileStatus* status) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return FailedNow();
  FileStatus result;
  const DWORD attributes = information.dwFileAttributes;
  result.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0       ? FileKind::kDirectory
                : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::kOther
                                                                   : FileKind::kRegular;
  if (GetFileType(handle) != FILE_TYPE_DISK) result.kind = FileKind::kOther;
  result.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  // The volume's serial number and the file's index on it say which file it is.
  result.identity = {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  FILE_STANDARD_INFO standard{};
  result.allocatedBytes = result.size;
  if (result.kind == FileKind::kRegular &&
      GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    result.allocatedBytes = standard.AllocationSize.QuadPart;
  }
  // Windows gives out space in clusters; 4096 bytes is NTFS's own unless formatted larger.
  result.blockSize = 4096;
  *status = result;
  return 0;
}

// A replace that a board's open handle refuses is tried again for a while before the
// refusal is reported: a node holds USERS.BBS only for the length of a read or a write.
constexpr int kReplaceAttempts = 20;
constexpr std::chrono::milliseconds kReplacePause{100};

}  // namespace

SystemCalls HostSystemCalls() {
  SystemCalls calls{};
  calls.open = [](const char* path, OpenIntent intent, std::uint32_t /*permissions*/) {
    const std::wstring name = WideFromUtf8(path);
    DWORD access = 0;
    if (Asks(intent, OpenIntent::kRead)) access |= GENERIC_READ;
    if (Asks(intent, OpenIntent::kWrite)) access |= GENERIC_WRITE;
    const bool directory = Asks(intent, OpenIntent::kDirectory);
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (directory) flags |= FILE_FLAG_BACKUP_SEMANTICS;
    if (Asks(intent, OpenIntent::kNoFollow)) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Shared for reading, writing and deleting, as the boards open the files themselves,
    // so that a node keeps its handle while a run replaces a file.
    const HANDLE handle =
        CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, Disposition(intent), flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A directory opens only for its entries; any other open of it is Unix's EISDIR.
      if (error == ERROR_ACCESS_DENIED && !directory && IsDirectoryName(name)) {
        return Failed(EISDIR);
      }
      return FailedWith(error);
    }
    if (directory) {
      FileStatus status;
      if (StatusOfHandle(handle, &status) != 0 || status.kind != FileKind::kDirectory) {
        CloseHandle(handle);
        return Failed(ENOTDIR);
      }
    }
    return Handles().Add(OpenHandle{handle, Asks(intent, OpenIntent::kAppend), directory, true});
  };
  calls.read = [](int fd, void* buffer, std::size_t count) -> std::int64_t {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (ReadFile(handle, buffer, asked, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // The writer of a pipe has gone: the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return FailedWith(error);
  };
  calls.pread = [](int fd, void* buffer, std::size_t count, std::int64_t offset) -> std::int64_t {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (offset < 0) return Failed(EINVAL);
    OVERLAPPED overlapped = At(static_cast<std::uint64_t>(offset));
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (ReadFile(handle, buffer, asked, &got, &overlapped)) return got;
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    return FailedWith(error);
  };
  calls.pwrite = [](int fd, const void* buffer, std::size_t count,
                    std::int64_t offset) -> std::int64_t {
    OpenHandle open;
    const HANDLE handle = HandleOf(fd, &open);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (offset < 0) return Failed(EINVAL);
    // An offset of all ones writes at the end, as O_APPEND does.
    OVERLAPPED overlapped =
        At(open.append ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(offset));
    DWORD written = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (WriteFile(handle, buffer, asked, &written, &overlapped)) return written;
    return FailedNow();
  };
  calls.fstat = [](int fd, FileStatus* status) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    return StatusOfHandle(handle, status);
  };
  calls.ftruncate = [](int fd, std::int64_t length) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (length < 0) return Failed(EINVAL);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
      return FailedNow();
    }
    return 0;
  };
  calls.close = [](int fd) {
    OpenHandle open;
    if (!Handles().Remove(fd, open)) return Failed(EBADF);
    if (open.own && !CloseHandle(open.handle)) return FailedNow();
    return 0;
  };
  calls.flock = [](int fd, FileLockOperation operation) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (operation == FileLockOperation::kRelease) return UnlockBytes(handle, kWholeFileLockByte, 1);
    return LockBytes(handle, kWholeFileLockByte, 1, operation == FileLockOperation::kExclusive);
  };
  calls.unlink = [](const char* path) {
    if (DeleteFileW(WideFromUtf8(path).c_str())) return 0;
    return FailedNow();
  };
  calls.rename = [](const char* from, const char* to) {
    const std::wstring source = WideFromUtf8(from);
    const std::wstring target = WideFromUtf8(to);
    for (int attempt = 1;; ++attempt) {
      if (MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
      }
      const DWORD error = GetLastError();
      // A board's handle on the target refuses the replace for as long as it is open.
      const bool held = error == ERROR_ACCESS_DENIED || IsHeldByAnother(error);
      if (!held || attempt == kReplaceAttempts) {
        return held ? Failed(EBUSY) : FailedWith(error);
      }
      std::this_thread::sleep_for(kReplacePause);
    }
  };
  calls.fsync = [](int fd) {
    OpenHandle open;
    const HANDLE handle = HandleOf(fd, &open);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // NTFS keeps its directories in its own log, and a replace is written through: there
    // is no directory to sync, as on a file system that cannot.
    if (open.directory) return Failed(EINVAL);
    if (FlushFileBuffers(handle)) return 0;
    return FailedNow();
  };
  calls.fdatasync = [](int fd) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (FlushFileBuffers(handle)) return 0;
    return FailedNow();
  };
  calls.startWriteBack = [](int /*fd*/, std::int64_t /*offset*/, std::int64_t /*length*/) {
    return 0;
  };
  calls.fallocate = [](int fd, std::int64_t offset, std::int64_t length) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    // The allocation is set by handle; the end of file stays where it is.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = offset + length;
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
      return 0;
    }
    return ErrorNumberOf(GetLastError());
  };
  // Windows files have neither Unix modes nor Unix owners.
  calls.fchmod = [](int /*fd*/, std::uint32_t /*permissions*/) { return Failed(ENOTSUP); };
  calls.fchown = [](int /*fd*/, FileOwner /*owner*/) { return Failed(ENOTSUP); };
  calls.lock = [](int fd, const RangeLockRequest& request) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (request.start < 0 || request.length < 0) return Failed(EINVAL);
    const auto start = static_cast<std::uint64_t>(request.start);
    if (request.kind == RangeLockKind::kRelease) {
      return UnlockBytes(handle, start, LockLength(request));
    }
    // A lock on exactly the records' bytes; the boards' own locks are on the same bytes.
    return LockBytes(handle, start, LockLength(request), true);
  };
  calls.stat = [](const char* path, FileStatus* status) {
    // Opened for nothing but its facts, so that no share mode nor lock stands in the way.
    const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailedNow();
    const int result = StatusOfHandle(handle, status);
    CloseHandle(handle);
    return result;
  };
  calls.statvfs = [](const char* path, SpaceStatus* status) {
    const std::wstring name = WideFromUtf8(path);
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return FailedNow();
    status->freeBytes = static_cast<std::int64_t>(available.QuadPart);
    status->unit = 4096;
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (GetVolumePathNameW(name.c_str(), volume, MAX_PATH) &&
        GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster * bytesPerSector > 0) {
      status->unit = static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector;
    }
    return 0;
  };
  calls.access = [](const char* path, AccessWanted wanted) {
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailedNow();
    const bool write =
        (static_cast<std::uint8_t>(wanted) & static_cast<std::uint8_t>(AccessWanted::kWrite)) != 0;
    // Only a file's read-only attribute refuses writing; on a directory it means nothing.
    if (write && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Failed(EACCES);
    }
    return 0;
  };
  calls.mmap = [](std::size_t length, int fd, std::int64_t offset) -> void* {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // A view starts on the allocation granularity; the mapping is handed out from the
    // byte asked for.
    const auto granularity = static_cast<std::uint64_t>(system.dwAllocationGranularity);
    const auto start = static_cast<std::uint64_t>(offset) / granularity * granularity;
    const std::uint64_t lead = static_cast<std::uint64_t>(offset) - start;
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
    const HANDLE mapping =
        CreateFileMappingW(handle, nullptr, PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                           static_cast<DWORD>(end & 0xFFFFFFFFu), nullptr);
    if (mapping == nullptr) {
      FailedNow();
      return nullptr;
    }
    void* view =
        MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(start >> 32),
                      static_cast<DWORD>(start & 0xFFFFFFFFu), static_cast<SIZE_T>(lead + length));
    // The view keeps the mapping alive on its own.
    CloseHandle(mapping);
    if (view == nullptr) {
      FailedNow();
      return nullptr;
    }
    return static_cast<std::uint8_t*>(view) + lead;
  };
  calls.munmap = [](void* address, std::size_t /*length*/) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) == 0) return FailedNow();
    if (!UnmapViewOfFile(region.AllocationBase)) return FailedNow();
    return 0;
  };
  return calls;
}

bool ReplacesOpenFiles() {
  return false;
}

SystemCalls& Sys() {
  static SystemCalls calls = HostSystemCalls();
  return calls;
}

}  // namespace merlan
