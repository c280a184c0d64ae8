#pragma once

// What a power cut can leave of the files under a directory, given the files as they were
// before a run and the operations the run made (FileOperationRecorder). What a sync made
// durable is kept; of each file's later writes and cuts, every block (a 512-byte sector,
// say) holds the content of any one of them or of the last sync, independently of the
// others, and the file's length is any one it had since its last sync; a directory keeps
// the entries of its last sync, then a prefix of its later creations, renames and removals.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/file_operation_recorder.h"
#include "tests/support/temp_dir.h"

namespace merlan::testing {

struct ImageFile {
  std::vector<std::uint8_t> bytes;
  std::uint32_t mode = 0644;
  auto operator<=>(const ImageFile&) const = default;
};
// Regular files by absolute path.
using FileTree = std::map<std::string, ImageFile>;

// A file's bytes in one read (ReadBytes goes a byte at a time, which the images of
// thousands of power cuts feel under a sanitizer).
inline std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The permission bits of the file itself, a link not followed.
inline std::uint32_t ModeOf(const std::filesystem::path& path) {
  const auto permissions = std::filesystem::symlink_status(path).permissions();
  return static_cast<std::uint32_t>(permissions & std::filesystem::perms::mask);
}

// Every regular file under `root`.
inline FileTree ReadTree(const std::string& root) {
  FileTree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    tree[entry.path().string()] = {ReadWhole(entry.path().string()), ModeOf(entry.path())};
  }
  return tree;
}

// Makes the regular files under `root` those of `tree`: others are removed, the
// directories stay, and a file that is there is written over in place (unless it holds
// the bytes already), keeping its inode as a power cut does.
inline void WriteTree(const std::string& root, const FileTree& tree) {
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if ((entry.is_regular_file() || entry.is_symlink()) && !tree.contains(entry.path().string())) {
      stale.push_back(entry.path());
    }
  }
  for (const auto& path : stale)
    std::filesystem::remove(path);
  for (const auto& [path, file] : tree) {
    const auto status = std::filesystem::symlink_status(path);
    if (std::filesystem::is_symlink(status)) std::filesystem::remove(path);
    if (std::filesystem::is_regular_file(status) && ModeOf(path) == file.mode &&
        ReadWhole(path) == file.bytes) {
      continue;
    }
    if (std::filesystem::is_regular_file(status)) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
    WriteBytes(path, file.bytes);
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(file.mode));
  }
}

enum class CrashLoss {
  kNone,      // every write reached the disk, as when only the process dies
  kAll,       // nothing after each file's last sync reached it
  kPerFile,   // each file all or nothing
  kAnyBlock,  // each block and each file's length on its own
};

struct CrashPoint {
  std::size_t operations = 0;  // the power fails after this many of the run's operations
  std::size_t block = 512;
  CrashLoss loss = CrashLoss::kAnyBlock;
  std::uint64_t seed = 0;
};

class CrashImageBuilder {
 public:
  CrashImageBuilder(FileTree before, std::vector<FileOperation> operations)
      : before_(std::move(before)), operations_(std::move(operations)) {}

  std::size_t size() const { return operations_.size(); }
  const std::vector<FileOperation>& operations() const { return operations_; }

  // True when the operation can change what the disk holds.
  static bool Changes(const FileOperation& operation) {
    if (operation.change == FileChange::kOpen) return operation.created || operation.truncated;
    return operation.change != FileChange::kReserve;
  }

  // Points in ascending order go on from the last point of their block size instead of
  // replaying the run from its start.
  FileTree Build(const CrashPoint& point) const {
    auto found = replays_.find(point.block);
    if (found == replays_.end() || found->second.applied > point.operations) {
      found = replays_.insert_or_assign(point.block, Replay{State(before_, point.block), 0}).first;
    }
    Replay& replay = found->second;
    for (; replay.applied < point.operations && replay.applied < operations_.size();
         ++replay.applied) {
      replay.state.Apply(operations_[replay.applied]);
    }
    std::mt19937_64 random(point.seed);
    return replay.state.Image(point.loss, random);
  }

 private:
  using Bytes = std::vector<std::uint8_t>;

  struct Inode {
    Bytes content;
    Bytes durable;
    std::uint32_t mode = 0644;
    // Each block's content after each write or cut since the last sync, oldest first.
    std::map<std::int64_t, std::vector<Bytes>> versions;
    // The lengths since the last sync, after each change of length.
    std::vector<std::int64_t> lengths;
  };

  struct NameChange {
    FileChange change = FileChange::kOpen;  // kOpen: a name made by a creation
    std::string path;
    std::string target;
    int inode = -1;
  };

  class State {
   public:
    State(const FileTree& before, std::size_t block) : block_(static_cast<std::int64_t>(block)) {
      for (const auto& [path, file] : before) {
        names_[path] = static_cast<int>(inodes_.size());
        inodes_.push_back({file.bytes, file.bytes, file.mode, {}, {}});
      }
      durableNames_ = names_;
    }

    void Apply(const FileOperation& operation) {
      switch (operation.change) {
        case FileChange::kOpen:
          Open(operation);
          break;
        case FileChange::kWrite:
          if (Inode* inode = InodeOf(operation)) Write(*inode, operation.offset, operation.bytes);
          break;
        case FileChange::kTruncate:
          if (Inode* inode = InodeOf(operation)) Cut(*inode, operation.length);
          break;
        case FileChange::kReserve:
          // The table's reservation keeps the file's size: what a power cut leaves of the
          // file is not changed by it.
          break;
        case FileChange::kRename:
          if (const auto found = names_.find(operation.path); found != names_.end()) {
            const int inode = found->second;
            names_.erase(found);
            names_[operation.target] = inode;
            Pending(operation.target)
                .push_back({FileChange::kRename, operation.path, operation.target, inode});
          }
          break;
        case FileChange::kUnlink:
          if (names_.erase(operation.path) != 0) {
            Pending(operation.path).push_back({FileChange::kUnlink, operation.path, {}, -1});
          }
          break;
        case FileChange::kSync:
          Sync(operation);
          break;
      }
    }

    FileTree Image(CrashLoss loss, std::mt19937_64& random) const {
      const auto pick = [&random](std::size_t count) {
        return static_cast<std::size_t>(random() % count);
      };
      std::map<std::string, int> names = durableNames_;
      for (const auto& [directory, changes] : pending_) {
        std::size_t kept = 0;
        if (loss == CrashLoss::kNone) kept = changes.size();
        if (loss == CrashLoss::kAnyBlock || loss == CrashLoss::kPerFile) {
          kept = pick(changes.size() + 1);
        }
        for (std::size_t i = 0; i < kept; ++i)
          Rename(names, changes[i]);
      }
      FileTree tree;
      for (const auto& [path, number] : names) {
        const Inode& inode = inodes_[static_cast<std::size_t>(number)];
        CrashLoss fileLoss = loss;
        if (loss == CrashLoss::kPerFile)
          fileLoss = pick(2) == 0 ? CrashLoss::kNone : CrashLoss::kAll;
        if (fileLoss == CrashLoss::kNone) {
          tree[path] = {inode.content, inode.mode};
        } else if (fileLoss == CrashLoss::kAll) {
          tree[path] = {inode.durable, inode.mode};
        } else {
          tree[path] = {Mixed(inode, pick), inode.mode};
        }
      }
      return tree;
    }

   private:
    template <typename Pick>
    Bytes Mixed(const Inode& inode, const Pick& pick) const {
      std::int64_t length = static_cast<std::int64_t>(inode.durable.size());
      if (const std::size_t chosen = pick(inode.lengths.size() + 1); chosen > 0) {
        length = inode.lengths[chosen - 1];
      }
      Bytes bytes = inode.durable;
      bytes.resize(static_cast<std::size_t>(length));
      for (const auto& [block, versions] : inode.versions) {
        const std::size_t chosen = pick(versions.size() + 1);
        if (chosen == 0) continue;
        const Bytes& version = versions[chosen - 1];
        const std::int64_t start = block * block_;
        for (std::int64_t i = 0; i < block_ && start + i < length; ++i) {
          const auto at = static_cast<std::size_t>(i);
          bytes[static_cast<std::size_t>(start + i)] = at < version.size() ? version[at] : 0;
        }
      }
      return bytes;
    }

    static void Rename(std::map<std::string, int>& names, const NameChange& change) {
      if (change.change == FileChange::kOpen) {
        names[change.path] = change.inode;
      } else if (change.change == FileChange::kUnlink) {
        names.erase(change.path);
      } else {
        names.erase(change.path);
        names[change.target] = change.inode;
      }
    }

    static std::string DirectoryOf(const std::string& path) {
      return std::filesystem::path(path).parent_path().string();
    }
    std::vector<NameChange>& Pending(const std::string& path) {
      return pending_[DirectoryOf(path)];
    }

    Inode* InodeOf(const FileOperation& operation) {
      const auto found = openings_.find(operation.opening);
      if (found == openings_.end() || found->second < 0) return nullptr;
      return &inodes_[static_cast<std::size_t>(found->second)];
    }

    void Open(const FileOperation& operation) {
      int number = -1;
      if (operation.created) {
        number = static_cast<int>(inodes_.size());
        inodes_.push_back({{}, {}, operation.mode & 07777, {}, {}});
        names_[operation.path] = number;
        Pending(operation.path).push_back({FileChange::kOpen, operation.path, {}, number});
      } else if (const auto found = names_.find(operation.path); found != names_.end()) {
        number = found->second;
      }
      openings_[operation.opening] = number;
      if (number >= 0 && operation.truncated) Cut(inodes_[static_cast<std::size_t>(number)], 0);
    }

    static std::int64_t Size(const Inode& inode) {
      return static_cast<std::int64_t>(inode.content.size());
    }

    void NoteBlock(Inode& inode, std::int64_t block) {
      const std::int64_t start = block * block_;
      const std::int64_t end = std::min(start + block_, Size(inode));
      Bytes version;
      if (end > start) {
        version.assign(inode.content.begin() + start, inode.content.begin() + end);
      }
      inode.versions[block].push_back(std::move(version));
    }

    void Write(Inode& inode, std::int64_t offset, const Bytes& bytes) {
      if (bytes.empty()) return;
      const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
      const bool grows = end > Size(inode);
      if (grows) inode.content.resize(static_cast<std::size_t>(end));
      std::copy(bytes.begin(), bytes.end(), inode.content.begin() + offset);
      for (std::int64_t block = offset / block_; block * block_ < end; ++block)
        NoteBlock(inode, block);
      if (grows) inode.lengths.push_back(end);
    }

    void Cut(Inode& inode, std::int64_t length) {
      const std::int64_t old = Size(inode);
      inode.content.resize(static_cast<std::size_t>(length));
      if (length < old) {
        for (std::int64_t block = length / block_; block * block_ < old; ++block)
          NoteBlock(inode, block);
      }
      inode.lengths.push_back(length);
    }

    void Sync(const FileOperation& operation) {
      if (operation.directory) {
        const auto found = pending_.find(operation.path);
        if (found == pending_.end()) return;
        for (const NameChange& change : found->second)
          Rename(durableNames_, change);
        pending_.erase(found);
        return;
      }
      if (Inode* inode = InodeOf(operation)) {
        inode->durable = inode->content;
        inode->versions.clear();
        inode->lengths.clear();
      }
    }

    std::int64_t block_;
    std::vector<Inode> inodes_;
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::map<std::string, std::vector<NameChange>> pending_;
    std::map<int, int> openings_;
  };

  struct Replay {
    State state;
    std::size_t applied = 0;
  };

  FileTree before_;
  std::vector<FileOperation> operations_;
  mutable std::map<std::size_t, Replay> replays_;
};

}  // namespace merlan::testing
