/*
 * Compares the length of USERSELE.BBS with the number of users and, on request, changes the length
 * to match. CheckExtensionFile reads only the file's status, lets ChooseExtensionLayout settle the
 * record size and turns the outcome into messages. TrimExtensionFile then works from those
 * findings without measuring the file again, so it needs the same user count that the check was
 * given.
 */
#include "tools/user_extension_check.h"

#include "common/upcase_rules.h"
#include "platform/dos_path.h"
#include "platform/fatal_error.h"
#include "platform/file_status.h"
#include "platform/record_file.h"

namespace merlan {
namespace {

std::string Records(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

ExtensionFindings CheckExtensionFile(const std::string& directory, std::int64_t users,
                                     const std::optional<std::string>& variable) {
  ExtensionFindings found;
  found.path = HostPathIn(directory, kEleBbsUserFileName);
  FileStatus status;
  // Anything but a regular file under this name counts as absent: `present` stays false, no fault
  // is added, and InStep() holds.
  if (StatusOf(found.path, status) != 0 || status.kind != FileKind::kRegular) return found;
  found.present = true;
  found.bytes = status.size;
  // The assignment yields found.layout itself, so `layout` refers to the stored member and not to
  // a temporary.
  const ExtensionLayout& layout = found.layout =
      ChooseExtensionLayout(users, found.bytes, variable);
  const std::string name = kEleBbsUserFileName;
  const std::string size = std::to_string(layout.recordSize);
  const std::string setSize = std::string("set ") + kUserExtensionSizeVariable +
                              " to the record size of EleBBS's usrsup script";
  switch (layout.fault) {
    case ExtensionFault::kBadVariable:
      found.faults.push_back(std::string(kUserExtensionSizeVariable) +
                             " is not a record size from 1 to " +
                             std::to_string(kLargestExtensionSize));
      found.remedy = setSize;
      // Leaves before the summary is built, since a bad variable gives no record size to state
      // there.
      return found;
    case ExtensionFault::kPartRecord:
      found.faults.push_back(name + " is " + std::to_string(found.bytes) +
                             " bytes, not a whole number of " + size + "-byte records (" +
                             SourceText(layout.source) + ")");
      found.remedy = setSize;
      break;
    case ExtensionFault::kMoreThanUsers:
      found.faults.push_back(name + " holds " + Records(layout.records) + ", USERS.BBS " +
                             std::to_string(users));
      found.remedy = "merlanls --repair --trim cuts " + name + " to " + Records(users) +
                     ", as many as USERS.BBS holds users";
      break;
    case ExtensionFault::kNone:
      // Too few records has no ExtensionFault of its own, so the file stays Trimmable(). With 30
      // records for 32 users the message names user 31, the first one without a record.
      if (layout.missing > 0) {
        found.faults.push_back(name + " holds " + Records(layout.records) + ", USERS.BBS " +
                               std::to_string(users) +
                               ": EleBBS's next sign-up would take the record of user " +
                               std::to_string(layout.records + 1));
        found.remedy = "merlanls --repair --trim, or the next merlan run, gives the " +
                       std::to_string(layout.missing) + " users without a record in " + name +
                       " blank ones";
      }
      break;
  }
  found.summary = name + ": " + Records(layout.records) + " of " + size + " bytes (the size from " +
                  SourceText(layout.source) + ")";
  return found;
}

void TrimExtensionFile(const ExtensionFindings& findings, std::int64_t users, bool dryRun,
                       std::ostream& out) {
  const ExtensionLayout& layout = findings.layout;
  // Matching counts end here without a line on `out`, so a repeated run is silent.
  if (!findings.present || !findings.Trimmable() || layout.records == users) return;
  const bool longer = layout.records > users;
  out << kEleBbsUserFileName << (dryRun ? " would be " : " ") << (longer ? "cut" : "extended")
      << " from " << Records(layout.records) << " to " << Records(users) << " of "
      << layout.recordSize << " bytes"
      << (longer ? ", as many as USERS.BBS holds users" : " with blank records") << "\n";
  // The dry run stops after the message and before the file is opened.
  if (dryRun) return;
  RecordFile file;
  if (const int error = file.OpenExisting(findings.path, 1); error != 0) {
    throw FatalError(error, "cannot open " + findings.path);
  }
  // One call serves both directions: for 32 users and 251-byte records the length becomes 8032
  // bytes, whether the file held 40 records or 30.
  file.TruncateToByte(users * static_cast<std::int64_t>(layout.recordSize));
  file.Sync();
  file.CloseChecked();
}

}  // namespace merlan
