#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/user_extension_file.h"

namespace merlan {

// What the tools find of EleBBS's USERSELE.BBS beside a base of `users` users. A file
// holding fewer records than there are users is a fault: EleBBS appends a new caller's
// record at the file's end, the position of another user then.
struct ExtensionFindings {
  bool present = false;
  std::string path;
  std::int64_t bytes = 0;
  ExtensionLayout layout;
  std::vector<std::string> faults;
  // What mends them; none when nothing is wrong.
  std::optional<std::string> remedy;
  // "USERSELE.BBS: 32 records of 251 bytes (the size from the file's length)"
  std::string summary;
  // Whether --repair --trim can bring it in step: it holds whole records of a known size.
  bool Trimmable() const {
    return layout.fault == ExtensionFault::kNone || layout.fault == ExtensionFault::kMoreThanUsers;
  }
  bool InStep() const { return !present || faults.empty(); }
};

// `directory` is the base's host directory; the file's name is matched in any letter case.
// `variable` is MERLAN_USERSELE_SIZE's text, if it is set.
ExtensionFindings CheckExtensionFile(const std::string& directory, std::int64_t users,
                                     const std::optional<std::string>& variable);

// Gives USERSELE.BBS one record per user: blank (zero) records for the users without one,
// as EleBBS's own sign-up makes a record its script does not fill, or cut to the users'
// number. Says what it does (or would do) on `out`. Only for findings that are Trimmable.
void TrimExtensionFile(const ExtensionFindings& findings, std::int64_t users, bool dryRun,
                       std::ostream& out);

}  // namespace merlan
