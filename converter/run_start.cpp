#include "converter/run_start.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "common/drive_map.h"
#include "common/remote_access_location.h"
#include "common/run_lock_file.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "common/user_base_records.h"
#include "common/user_extension_file.h"
#include "converter/member_database.h"
#include "converter/program_directory.h"
#include "converter/refusal_details.h"
#include "converter/run_journal.h"
#include "converter/site_addend.h"
#include "platform/directory.h"
#include "platform/dos_path.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/file_status.h"
#include "platform/process.h"

namespace merlan {
namespace {

constexpr const char* kOpenError =
    "ERROR: While trying opening one of Remote Access files, or MERLAN database file";

std::string InDirectory(const std::string& directory, const char* name) {
  return directory + "\\" + name;
}

// Adds the line that says how to map the drive of a DOS path whose file would not open,
// once for each drive.
void AddUnmappedDrive(std::vector<RefusalDetail>& details, std::string_view dosPath,
                      const EnvironmentLookup& environment) {
  std::optional<RefusalDetail> drive = UnmappedDriveDetail(dosPath, environment);
  if (drive && std::find(details.begin(), details.end(), *drive) == details.end()) {
    details.push_back(std::move(*drive));
  }
}

bool CannotMakeFiles(int error) {
  return error == EROFS || error == EACCES;
}

}  // namespace

std::vector<std::string> RunVariables() {
  std::vector<std::string> names = {kSettingsPathVariable, kSiteAddendVariable, kRuleVariable,
                                    kRemoteAccessVariable, kUserExtensionSizeVariable};
  for (char drive = 'A'; drive <= 'Z'; ++drive)
    names.push_back(std::string(kDriveVariablePrefix) + drive);
  return names;
}

Step ReadSettings(RunState& run) {
  const std::optional<std::string> namedSettings = run.host.Variable(kSettingsPathVariable);
  const std::string settingsPath =
      SettingsFilePath(namedSettings, SettingsDirectory(ProgramDirectory(run.host.programPath)));
  if (const int error = run.settingsFile.OpenReadOnly(settingsPath, kSettingsRecordSize);
      error != 0) {
    const bool named = namedSettings && !namedSettings->empty();
    return Line("ERROR: Can not find MERLAN.CFG", kLightGrey,
                {SettingsFailureDetail(settingsPath, error, named)});
  }
  SettingsBytes settingsBytes;
  try {
    run.settingsFile.Read(settingsBytes);
  } catch (const FatalError& failure) {
    if (failure.code() != kErrorReadPastEnd) throw;
    throw FatalError(failure.code(), failure.what(),
                     "MERLAN.CFG is " + std::to_string(run.settingsFile.SizeInBytes()) +
                         " bytes; the settings are " + std::to_string(kSettingsRecordSize) +
                         " bytes: make the settings with merlancfg");
  }
  run.settings = DecodeSettings(settingsBytes);
  return std::nullopt;
}

Step LocateBase(RunState& run) {
  const EnvironmentLookup& environment = run.environment;
  if (!IsKnownSite(run.settings.SiteNumber)) {
    return Line("ERROR: Site number " + std::to_string(run.settings.SiteNumber) +
                " is not between " + std::to_string(kFirstSite) + " and " +
                std::to_string(kLastSite) + ", run MERLANCFG");
  }
  const SiteAddendChoice addend =
      ChooseSiteAddend(run.settings.SiteNumber, run.host.Variable(kSiteAddendVariable));
  if (!addend.valid) {
    return Line(std::string("ERROR: ") + kSiteAddendVariable +
                " is not a signed 32-bit decimal number");
  }
  run.siteAddend = addend.addend;
  if (const std::optional<std::string> named = run.host.Variable(kRuleVariable);
      named && !named->empty()) {
    run.namedRule = RuleNamed(*named);
    if (!run.namedRule) {
      return Line(std::string("ERROR: ") + kRuleVariable + " is neither a-z nor accented");
    }
  }
  const RemoteAccessLookup lookup = LocateRemoteAccess(environment, run.userFileDirectory);
  if (!lookup.found()) {
    return Line("ERROR: SET RA is not defined in your AUTOEXEC.BAT", kLightRed,
                RemoteAccessFailureDetails(lookup, environment));
  }
  // An empty field would send the search for the user files to the root directory.
  if (lookup.userFileDirectoryEmpty) {
    return Line("ERROR: CONFIG.RA names no directory for the user files", kLightRed,
                {PathDetail("CONFIG.RA: ", lookup.configPath,
                            ": the message base path, where the user files are, is empty"),
                 TextDetail("Set it in Remote Access's set-up, then run MERLAN again.")});
  }
  run.systemDirectory = lookup.systemDirectory;
  const std::string kora =
      run.settings.KoraDatabasePath.empty()
          ? std::string(kMemberDatabaseName)
          : InDirectory(run.settings.KoraDatabasePath.str(), kMemberDatabaseName);
  const auto path = [&](const char* name) {
    return UserFilePath(run.userFileDirectory, name, environment);
  };
  RunPaths& paths = run.paths;
  paths.memberDatabase = HostPath(kora, environment);
  paths.users = path(kUsersFileName);
  paths.index = path(kIndexFileName);
  paths.userXi = path(kUserXiFileName);
  paths.lastRead = path(kLastReadFileName);
  paths.journal = path(kJournalFileName);
  paths.journalTemporary = path(kJournalTemporaryName);
  paths.runLock = path(kRunLockFileName);
  paths.eleBbsUsers = path(kEleBbsUserFileName);
  paths.eleBbsConfig = HostPath(lookup.directory + "\\" + kEleBbsConfigFileName, environment);
  paths.userFileDirectory = ParentDirectory(paths.users);
  return std::nullopt;
}

Step OpenFiles(RunState& run, bool withMemberDatabase) {
  const struct {
    RecordFile& file;
    const char* name;
    const std::string& path;
    std::size_t recordSize;
    bool readOnly;
  } opens[] = {
      // The member database is only read, and may well be read-only to the board's user.
      {run.koraFile, kMemberDatabaseName, run.paths.memberDatabase, 1, true},
      {run.usersFile, kUsersFileName, run.paths.users, kUserRecordSize, false},
      {run.indexFile, kIndexFileName, run.paths.index, kIndexRecordSize, false},
      {run.userXiFile, kUserXiFileName, run.paths.userXi, kUserXiRecordSize, false},
      {run.lastReadFile, kLastReadFileName, run.paths.lastRead, kLastReadRecordSize, false},
  };
  // All are opened before the one test, as a failure of any of them is one message.
  std::vector<RefusalDetail> failures;
  std::vector<std::string> drives;  // the DOS paths of the files that would not open
  for (const auto& open : opens) {
    if (!withMemberDatabase && &open.file == &run.koraFile) continue;
    const int error = open.readOnly ? open.file.OpenReadOnly(open.path, open.recordSize)
                                    : open.file.OpenExisting(open.path, open.recordSize);
    if (error != 0) {
      failures.push_back(OpenFailureDetail(open.name, open.path, error));
      const bool members = &open.file == &run.koraFile;
      drives.emplace_back(members ? run.settings.KoraDatabasePath.str() : run.userFileDirectory);
    }
  }
  // EleBBS's file only where the base has it; its record size is told later.
  if (const int error = run.extensionFile.OpenExisting(run.paths.eleBbsUsers, 1);
      error != 0 && !IsNoSuchFile(error)) {
    failures.push_back(OpenFailureDetail(kEleBbsUserFileName, run.paths.eleBbsUsers, error));
    drives.emplace_back(run.userFileDirectory);
  }
  for (const std::string& dosPath : drives)
    AddUnmappedDrive(failures, dosPath, run.environment);
  if (!failures.empty()) return Line(kOpenError, kLightRed, failures);
  if (RunningAsRoot()) run.baseOwner = OwnerOf(run.paths.users);
  return std::nullopt;
}

Step LockBase(RunState& run) {
  // Two runs at once would both append the same new users. A dry run makes no lock file
  // where there is none: then no run is going on.
  RunLock::Result lock = run.runLock.Take(run.paths.runLock, !run.options.dryRun);
  // Where the directory takes no new file, a second run can make no lock file either,
  // and this one cannot commit: its checks refuse any plan there with the reason.
  if (lock.outcome == RunLock::Outcome::kCannotOpen && CannotMakeFiles(lock.error) &&
      !NameTaken(run.paths.runLock)) {
    lock = run.runLock.Take(run.paths.runLock, false);
  }
  switch (lock.outcome) {
    case RunLock::Outcome::kTaken:
      break;
    case RunLock::Outcome::kHeld:
      return Line("ERROR: Another MERLAN is already running", kLightRed,
                  {PathDetail("MERLAN.LCK: ", run.paths.runLock,
                              ": held by another run; wait for it to end")});
    case RunLock::Outcome::kNotARegularFile:
      return Line("ERROR: MERLAN.LCK is not a regular file", kLightRed,
                  {PathDetail("MERLAN.LCK: ", run.paths.runLock)});
    case RunLock::Outcome::kCannotLock:
      throw FatalError(lock.error, "cannot lock " + run.paths.runLock);
    case RunLock::Outcome::kCannotOpen:
      if (RefusedAsSymbolicLink(lock.error)) {
        return Line("ERROR: MERLAN.LCK is a symbolic link, which MERLAN does not follow");
      }
      return Line("ERROR: MERLAN.LCK cannot be opened", kLightRed,
                  OwnerDetails(run, kRunLockFileName, run.paths.runLock, lock.error));
  }
  // Made by a run as root, it must serve the board's user next.
  if (lock.created && run.baseOwner) {
    (void)run.runLock.GiveTo(*run.baseOwner);
  }
  // The lengths read at opening may be older than the lock.
  for (RecordFile* file : {&run.usersFile, &run.indexFile, &run.userXiFile, &run.lastReadFile})
    file->RefreshSize();
  if (run.extensionFile.IsOpen()) run.extensionFile.RefreshSize();
  return std::nullopt;
}

}  // namespace merlan
