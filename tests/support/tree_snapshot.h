#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/run_program.h"

namespace merlan::testing {

// Every entry under `root`: its kind, mode and modification time, a file's bytes and a
// link's target, so that a run that writes, creates, removes or even rewrites a file with
// the same bytes shows. Access times are left out, as reading is allowed; so is the run's
// empty lock file, which any run leaves for the next.
inline std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (entry.path().filename() == "MERLAN.LCK" && entry.is_regular_file() &&
        entry.file_size() == 0) {
      continue;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      tree[path] = "gone";
      continue;
    }
    std::string description = std::to_string(status.st_mode) + " " +
                              std::to_string(status.st_mtim.tv_sec) + "." +
                              std::to_string(status.st_mtim.tv_nsec) + " ";
    if (S_ISREG(status.st_mode)) {
      description += ReadText(path);
    } else if (S_ISLNK(status.st_mode)) {
      description += std::filesystem::read_symlink(entry.path()).string();
    }
    tree[path] = description;
  }
  return tree;
}

}  // namespace merlan::testing
