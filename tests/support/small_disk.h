#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan::testing {

// The file systems a small disk is made of.
enum class DiskKind {
  kTmpfs,
  kExt4,  // an image on a loop device, without blocks kept for the superuser
};

inline const char* NameOf(DiskKind kind) {
  return kind == DiskKind::kTmpfs ? "tmpfs" : "ext4";
}

// A directory put on a small file system of its own, for as long as the object lives,
// holding the files it held before; only the superuser can mount one, and a machine
// without loop devices mounts no ext4 image.
class SmallDisk {
 public:
  SmallDisk(const std::string& directory, DiskKind kind, std::int64_t bytes)
      : directory_(directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      files_[entry.path().filename().string()] = ReadBytes(entry.path());
    std::string command;
    if (kind == DiskKind::kTmpfs) {
      command = "mount -t tmpfs -o size=" + std::to_string(bytes) + " merlan-test " + directory_;
    } else {
      const std::string image = imageDirectory_ / "disk.img";
      command = "truncate -s " + std::to_string(bytes) + " " + image +
                " && mkfs.ext4 -q -F -m 0 -b 4096 " + image + " && mount -o loop " + image + " " +
                directory_ + " && rmdir " + directory_ + "/lost+found";
    }
    mounted_ = std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
    if (!mounted_) {
      (void)std::system(("umount " + directory_ + " >/dev/null 2>&1").c_str());
      return;
    }
    for (const auto& [name, content] : files_)
      WriteBytes(directory_ + "/" + name, content);
  }
  ~SmallDisk() {
    // Lazily where a file there is still open, so that no test leaves a mount behind.
    for (int tries = 0; mounted_ && tries < 5 && MountedHere(); ++tries) {
      (void)std::system(
          ("umount " + directory_ + " 2>/dev/null || umount -l " + directory_ + " 2>/dev/null")
              .c_str());
    }
    for (const auto& [name, content] : files_)
      WriteBytes(directory_ + "/" + name, content);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }

  // Whether the directory is a mount point: a file system of its own, not its parent's.
  bool MountedHere() const {
    struct stat own {};
    struct stat parent {};
    return stat(directory_.c_str(), &own) == 0 &&
           stat((directory_ + "/..").c_str(), &parent) == 0 && own.st_dev != parent.st_dev;
  }

  // Bytes this user may still fill, as statvfs tells them.
  std::int64_t FreeBytes() const {
    struct statvfs status {};
    if (statvfs(directory_.c_str(), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
  }
  // The unit the file system gives space out in.
  std::int64_t Unit() const {
    struct statvfs status {};
    if (statvfs(directory_.c_str(), &status) != 0) return 1;
    return static_cast<std::int64_t>(status.f_frsize);
  }
  // Leaves `free` bytes free, as near as the file system allows, with a file of its own.
  void Fill(std::int64_t free) const {
    const std::string filler = directory_ + "/filler";
    WriteBytes(filler, std::vector<std::uint8_t>(static_cast<std::size_t>(FreeBytes() - free)));
    // Blocks that the file system takes to map the filler's own are given back from it.
    for (int tries = 0; tries < 4 && FreeBytes() < free; ++tries) {
      const auto size = static_cast<std::int64_t>(std::filesystem::file_size(filler));
      std::filesystem::resize_file(filler,
                                   static_cast<std::uintmax_t>(size - (free - FreeBytes())));
    }
  }
  bool MakeReadOnly() const {
    return std::system(("mount -o remount,ro " + directory_).c_str()) == 0;
  }
  // The files but the filler that hold more of the disk than whole units up to their
  // ends: space kept past an end. None for a disk given back all it reserved.
  std::vector<std::string> FilesHoldingSpacePastTheirEnds() const {
    std::vector<std::string> holding;
    const std::int64_t unit = Unit();
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      struct stat status {};
      if (entry.path().filename() == "filler") continue;
      if (lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      const std::int64_t whole = (status.st_size + unit - 1) / unit * unit;
      if (static_cast<std::int64_t>(status.st_blocks) * 512 > whole) {
        holding.push_back(entry.path().filename().string() + " (" + std::to_string(status.st_size) +
                          " bytes in " + std::to_string(status.st_blocks * 512) + ")");
      }
    }
    return holding;
  }

 private:
  std::string directory_;
  TempDir imageDirectory_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  bool mounted_ = false;
};

}  // namespace merlan::testing
