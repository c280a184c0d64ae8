#include "tools/index_repair.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_lock_file.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "common/user_base_step.h"
#include "common/user_file_mending.h"
#include "platform/code_page_437.h"
#include "platform/dos_path.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/run_lock.h"
#include "platform/staged_file.h"
#include "tools/journal_status.h"
#include "tools/user_extension_check.h"

namespace merlan {
namespace {

constexpr const char* kProgram = "merlanls";
constexpr std::size_t kUsers = IndexOf(UserFile::kUsers), kIndex = IndexOf(UserFile::kIndex),
                      kUserXi = IndexOf(UserFile::kUserXi),
                      kLastRead = IndexOf(UserFile::kLastRead);
// Users read at once: about 64 KiB of USERS.BBS a call.
constexpr std::int64_t kUsersPerBlock = 64;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string RuleText(UpcaseRule rule) {
  return std::string(RuleName(rule)) + " rule";
}

struct UserNames {
  std::string name;  // code page 437
  std::string handle;
};

// The names and handles of users `first` up to the end, read in large blocks.
std::vector<UserNames> ReadNames(RecordFile& users, std::int64_t first, std::int64_t end) {
  std::vector<UserNames> names;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kUsersPerBlock) * kUserRecordSize);
  RaUserRecord user;
  users.Seek(first);
  for (std::int64_t at = first; at < end; at += kUsersPerBlock) {
    const auto count = static_cast<std::size_t>(std::min(kUsersPerBlock, end - at));
    users.Read(std::span(block).first(count * kUserRecordSize));
    for (std::size_t i = 0; i < count; ++i) {
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(i * kUserRecordSize), kUserRecordSize,
                  user.bytes.begin());
      names.push_back({user.Name().str(), user.Handle().str()});
    }
  }
  return names;
}

std::vector<RaIndexRecord> ReadEntries(RecordFile& index) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(index.SizeInRecords()) *
                                  kIndexRecordSize);
  index.Seek(0);
  index.Read(bytes);
  std::vector<RaIndexRecord> entries;
  for (std::size_t at = 0; at < bytes.size(); at += kIndexRecordSize) {
    entries.push_back(RaIndexRecord::Decode(
        std::span<const std::uint8_t, kIndexRecordSize>(bytes.data() + at, kIndexRecordSize)));
  }
  return entries;
}

// The rule of the base: of the entries whose names the rules tell apart, those that
// match one rule count for it; stale entries match neither and tell nothing.
UpcaseRule BaseRule(const std::vector<UserNames>& users, const std::vector<RaIndexRecord>& entries,
                    UpcaseRule untold) {
  UpcaseRules rules;
  rules.untold = untold;
  const std::size_t count = std::min(users.size(), entries.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = users[i].name;
    if (!RulesDiffer(name)) continue;
    if (entries[i].NameCrc == NameCrc(name, UpcaseRule::kAToZ)) ++rules.aToZEntries;
    if (entries[i].NameCrc == NameCrc(name, UpcaseRule::kAccented)) ++rules.accentedEntries;
  }
  return rules.NewEntryRule();
}

std::string RecordsText(const RecordFile& file) {
  const std::int64_t records = file.SizeInRecords();
  std::string text = std::to_string(records);
  text += records == 1 ? " record" : " records";
  const std::int64_t part = file.SizeInBytes() % static_cast<std::int64_t>(file.recordSize());
  if (part != 0) {
    text += " and ";
    text += std::to_string(part);
    text += " bytes";
  }
  return text;
}

// What the repair says of a change: done, or in a dry run what it would do.
std::string Said(bool dryRun, const std::string& done, const std::string& would) {
  return dryRun ? would : done;
}

// Brings the files in step without removing a user: a part record at the end of
// USERS.BBS is no user and goes; USERSXI.BBS and LASTREAD.BBS get as many records as
// USERS.BBS holds users, a shorter one extended with zeroed records as the converter
// does before an append, a longer one cut. The index is rebuilt afterwards.
void Trim(std::array<RecordFile, kUserFileCount>& files, bool dryRun, std::ostream& out) {
  const std::int64_t users = files[kUsers].SizeInRecords();
  for (const std::size_t i : {kUsers, kUserXi, kLastRead}) {
    RecordFile& file = files[i];
    const std::int64_t wanted = users * static_cast<std::int64_t>(file.recordSize());
    if (file.SizeInBytes() == wanted) continue;
    const bool longer = file.SizeInBytes() > wanted;
    std::string line = kUserFiles[i].name;
    line += dryRun ? " would be " : " ";
    line += longer ? "cut" : "extended";
    line += " from ";
    line += RecordsText(file);
    line += " to ";
    line += std::to_string(users);
    line += users == 1 ? " record" : " records";
    if (i == kUsers) {
      line += ": the part record at its end is no user";
    } else if (longer) {
      line += ", as many as ";
      line += kUsersFileName;
      line += " holds users";
    } else {
      line += " with zeroed records";
    }
    out << line << "\n";
    if (!dryRun) file.Truncate(users);
  }
}

// The leftovers of a killed repair beside USERSIDX.BBS, removed while the lock is held.
void RemoveLeftovers(const std::string& indexPath, bool dryRun, std::ostream& out) {
  for (const std::string& leftover : StagedLeftoversOf(indexPath)) {
    out << Said(dryRun, "removed ", "would remove ") << leftover
        << ", left by a repair that was stopped\n";
    if (!dryRun) RemoveIfPresent(leftover);
  }
}

FileLengths LengthsOf(const std::array<RecordFile, kUserFileCount>& files) {
  FileLengths lengths{};
  for (std::size_t i = 0; i < kUserFileCount; ++i)
    lengths[i] = files[i].SizeInBytes();
  return lengths;
}

// Why the base cannot be repaired without cutting or extending it: a fault of the in-step
// rule that rebuilding the index does not mend.
bool OutOfStep(const std::array<RecordFile, kUserFileCount>& files) {
  return CheckStep(LengthsOf(files)).FaultBesideIndex();
}

// Whether trimming would change anything: a file other than the index departs from the
// rule, by a fault or a note.
bool Uneven(const std::array<RecordFile, kUserFileCount>& files) {
  const StepCheck step = CheckStep(LengthsOf(files));
  return std::any_of(step.departures.begin(), step.departures.end(),
                     [](const Departure& departure) { return departure.file != UserFile::kIndex; });
}

std::string StepAdvice(const std::array<RecordFile, kUserFileCount>& files) {
  const FileLengths bytes = LengthsOf(files);
  return merlan::StepAdvice(bytes);
}

// Writes the new index beside the old one and renames it into place, with the old one's
// permissions and owner, so that the board's programs can go on writing it.
void ReplaceIndex(const std::string& path, const std::vector<RaIndexRecord>& entries) {
  StagedFile staged;
  staged.CreateInPlaceOf(path, ReplacementOwner::kReplaced);
  std::string bytes;
  bytes.reserve(entries.size() * kIndexRecordSize);
  for (const RaIndexRecord& entry : entries) {
    const auto record = entry.Encode();
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  staged.Write(bytes);
  staged.PublishClosed();
}

int Repair(const UserBasePaths& base, const RepairOptions& options, std::ostream& out,
           std::ostream& errors) {
  std::array<RecordFile, kUserFileCount> files;
  for (std::size_t i = 0; i < kUserFileCount; ++i) {
    const int error = options.dryRun
                          ? files[i].OpenReadOnly(base.files[i], kUserFiles[i].recordSize)
                          : files[i].OpenExisting(base.files[i], kUserFiles[i].recordSize);
    if (error != 0) {
      errors << kProgram << ": " << base.files[i] << ": " << SystemErrorText(error) << "\n";
      return 2;
    }
  }
  // The converter's own lock: no run changes the base while it is mended. A look alone
  // makes no lock file.
  RunLock lock;
  const std::string lockPath = HostPathIn(base.directory, kRunLockFileName);
  const RunLock::Result locked = lock.Take(lockPath, !options.dryRun);
  if (locked.outcome == RunLock::Outcome::kHeld) {
    errors << kProgram << ": " << lockPath
           << " is locked by a merlan run; try again when it has ended\n";
    return 2;
  }
  if (locked.outcome != RunLock::Outcome::kTaken) {
    errors << kProgram << ": " << lockPath << ": "
           << (locked.error != 0 ? SystemErrorText(locked.error) : "not a regular file") << "\n";
    return 2;
  }
  // A run cut short left the files as they were part way through; only its rollback
  // puts them back.
  if (const std::optional<JournalStatus> journal = ReadJournalStatus(base.directory, true);
      journal && journal->RollbackPending()) {
    errors << kProgram << ": " << JournalStatusText(*journal) << "; nothing was changed\n";
    return 1;
  }
  for (RecordFile& file : files)
    file.RefreshSize();
  if (options.dryRun) out << "Dry run: nothing is written. merlanls --repair would do this:\n";
  RemoveLeftovers(files[kIndex].path(), options.dryRun, out);

  const ExtensionFindings extension =
      CheckExtensionFile(base.directory, files[kUsers].SizeInRecords(), options.extensionSize);
  // A record size that cannot be told leaves no way to extend or cut the file.
  if (extension.present && !extension.Trimmable()) {
    for (const std::string& fault : extension.faults)
      errors << kProgram << ": " << fault << "\n";
    errors << kProgram << ": nothing was changed (" << *extension.remedy << ")\n";
    return 1;
  }
  const bool extensionLonger =
      extension.present && extension.layout.fault == ExtensionFault::kMoreThanUsers;
  if ((Uneven(files) || !extension.InStep()) && options.trim) {
    Trim(files, options.dryRun, out);
    TrimExtensionFile(extension, files[kUsers].SizeInRecords(), options.dryRun, out);
  } else if (OutOfStep(files) || extensionLonger) {
    for (std::size_t i = 0; i < kUserFileCount; ++i)
      errors << kProgram << ": " << kUserFiles[i].name << " holds " << RecordsText(files[i])
             << "\n";
    if (extensionLonger) errors << kProgram << ": " << extension.faults.front() << "\n";
    errors << kProgram << ": the files do not hold the same number of records; nothing was "
           << "changed (" << (OutOfStep(files) ? StepAdvice(files) : *extension.remedy) << ")\n";
    return 1;
  }

  const std::int64_t userCount = files[kUsers].SizeInRecords();
  const std::vector<UserNames> users = ReadNames(files[kUsers], 0, userCount);
  const std::vector<RaIndexRecord> old = ReadEntries(files[kIndex]);
  const UpcaseRule rule = options.rule.value_or(BaseRule(users, old, options.untold));

  std::vector<RaIndexRecord> entries;
  entries.reserve(users.size());
  std::vector<std::string> changes;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const RaIndexRecord entry{NameCrc(users[i].name, rule), NameCrc(users[i].handle, rule)};
    entries.push_back(entry);
    const auto position = static_cast<std::int64_t>(i) + 1;
    std::string change = "position " + std::to_string(position) + " (" +
                         Cp437ToUtf8(users[i].name) + "): new entry: name checksum " +
                         Hex(entry.NameCrc) + ", handle checksum " + Hex(entry.HandleCrc);
    if (i >= old.size()) {
      changes.push_back(change + " (there was none)");
    } else if (old[i].NameCrc != entry.NameCrc || old[i].HandleCrc != entry.HandleCrc) {
      changes.push_back(change + " (was " + Hex(old[i].NameCrc) + ", " + Hex(old[i].HandleCrc) +
                        ")");
    }
  }
  for (std::size_t i = users.size(); i < old.size(); ++i) {
    changes.push_back("position " + std::to_string(i + 1) + ": entry removed (" + kUsersFileName +
                      " holds " + std::to_string(users.size()) + " users)");
  }
  const bool whole =
      files[kIndex].SizeInBytes() == userCount * static_cast<std::int64_t>(kIndexRecordSize);
  // A USERSELE.BBS left short stays so without --trim: a fault the repair did not mend.
  const bool extensionShort = !options.trim && !extension.InStep();
  const int code = extensionShort ? 1 : 0;
  if (extensionShort) {
    errors << kProgram << ": " << extension.faults.front() << "\n"
           << kProgram << ": " << *extension.remedy << "\n";
  }
  if (changes.empty() && whole) {
    out << kIndexFileName << " holds every user's entry under the " << RuleText(rule)
        << Said(options.dryRun, "; nothing was written\n", "; it would not be written\n");
    return code;
  }
  if (!options.dryRun) ReplaceIndex(files[kIndex].path(), entries);
  for (const std::string& change : changes)
    out << change << "\n";
  out << kIndexFileName << Said(options.dryRun, " rebuilt", " would be rebuilt") << " under the "
      << RuleText(rule) << ": " << changes.size()
      << (changes.size() == 1 ? " position" : " positions")
      << Said(options.dryRun, " changed, ", " would change, ") << users.size()
      << (users.size() == 1 ? " user\n" : " users\n");
  return code;
}

}  // namespace

int RepairUserBase(const UserBasePaths& base, const RepairOptions& options, std::ostream& out,
                   std::ostream& errors) {
  try {
    const int code = Repair(base, options, out, errors);
    out.flush();
    return code;
  } catch (const FatalError& failure) {
    out.flush();
    errors << kProgram << ": " << failure.what() << "\n";
    return 2;
  }
}

}  // namespace merlan
