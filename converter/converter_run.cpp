#include "converter/converter_run.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/index_check.h"
#include "common/network_constants.h"
#include "common/remote_access_location.h"
#include "common/scrambler.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "common/shared_library.h"
#include "converter/converter_banner.h"
#include "converter/journal_restore.h"
#include "converter/member_database.h"
#include "converter/member_merge.h"
#include "converter/name_index.h"
#include "converter/program_directory.h"
#include "converter/progress_bar.h"
#include "converter/refusal_details.h"
#include "converter/run_journal.h"
#include "converter/run_log.h"
#include "converter/run_notices.h"
#include "converter/run_report.h"
#include "converter/run_state.h"
#include "converter/site_addend.h"
#include "converter/user_base.h"
#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/staged_file.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

void WriteLine(const std::string& text) {
  WriteText(text);
  WriteLn();
}

// The refusal's own line in its colour, then in light grey what was wrong, fitted into the
// rows below it so that the refusal stays on the screen.
void WriteRefusal(const std::string& text, int colour, std::span<const RefusalDetail> details) {
  TextColor(colour);
  WriteLine(text);
  TextColor(kLightGrey);
  for (const std::string& line : FoldRefusalDetails(details))
    WriteLine(line);
  // Where no screen bounds them the details stay one line each.
  Notice(text);
  for (const RefusalDetail& detail : details)
    Notice(DetailLine(detail));
}

// Shows why the run goes no further, as WriteRefusal does, and keeps it for the report.
int Refuse(RunResult& result, const std::string& text, int colour = kLightRed,
           std::span<const RefusalDetail> details = {}) {
  WriteRefusal(text, colour, details);
  result.message = text;
  return kExitRefused;
}

// A line in yellow that says what the run did before its own work.
void WriteNotice(const std::string& text) {
  TextColor(kYellow);
  WriteLine(text);
  TextColor(kLightGrey);
  Notice(text);
}

void ShowSiteBar(int siteNumber) {
  TextColor(kGreen);
  WriteText(std::string(kScreenColumns, static_cast<char>(219)));
  GotoXY(1, WhereY() - 1);
  TextBackground(kGreen);
  TextColor(kWhite);
  const std::string site = "Site #" + std::to_string(siteNumber);
  WriteLine(std::string((kScreenColumns - site.size()) / 2, ' ') + site);
  TextBackground(kBlack);
  TextColor(kLightGrey);
}

void ShowWindowsLine(std::uint16_t version) {
  const int major = version & 0xFF;
  const int minor = version >> 8;
  if (major == 0x00 || major == 0x80) return;
  WriteText("Running under MS-Windows ");
  WriteNumber(major);
  WriteText(".");
  WriteNumber(minor);
  WriteLn();
}

std::string InDirectory(const std::string& directory, const char* name) {
  return directory + "\\" + name;
}

// Closes every file, ignoring failures and files that were never opened.
void CloseAll(RunState& run) {
  run.journal.Close();
  run.previousJournal.Close();
  run.koraFile.Close();
  run.usersFile.Close();
  run.indexFile.Close();
  run.userXiFile.Close();
  run.lastReadFile.Close();
  run.settingsFile.Close();
}

// What keeps the user base from being merged into safely, or nothing. An append would
// overwrite a part record at the end of USERS.BBS, and when USERSIDX.BBS is not as long
// as USERS.BBS its positions name the wrong users, so every rewrite and every new user
// would land on someone else's record. A USERSXI.BBS or LASTREAD.BBS longer than USERS.BBS
// would give new users the records of others; a shorter one is extended by the first append.
std::optional<std::string> UserBaseProblem(const RunState& run) {
  if (run.usersFile.SizeInBytes() % static_cast<std::int64_t>(kUserRecordSize) != 0) {
    return "ERROR: USERS.BBS ends inside a user record";
  }
  const std::int64_t users = run.usersFile.SizeInRecords();
  if (users != run.indexFile.SizeInRecords()) {
    return "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users";
  }
  for (const RecordFile* file : {&run.userXiFile, &run.lastReadFile}) {
    if (file->SizeInRecords() > users) {
      const char* name = file == &run.userXiFile ? kUserXiFileName : kLastReadFileName;
      return std::string("ERROR: ") + name + " holds " + std::to_string(file->SizeInRecords()) +
             " users but USERS.BBS holds " + std::to_string(users);
    }
  }
  return std::nullopt;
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

UserBase BaseOf(RunState& run) {
  return UserBase{run.usersFile, run.indexFile, run.userXiFile, run.lastReadFile};
}

constexpr const char* kOpenError =
    "ERROR: While trying opening one of Remote Access files, or MERLAN database file";

int LockUserBase(RunState& run, RunResult& result) {
  // Two runs at once would both append the same new users.
  if (!run.usersFile.TryLockExclusive()) {
    return Refuse(result, "ERROR: Another MERLAN is already running");
  }
  // The lengths read at opening may be older than the lock.
  for (RecordFile* file : {&run.usersFile, &run.indexFile, &run.userXiFile, &run.lastReadFile})
    file->RefreshSize();
  return kExitCompleted;
}

enum class JournalFound { kNone, kRead, kRefused };

int RefuseDamagedJournal(RunResult& result) {
  return Refuse(result, "ERROR: MERLAN.JNL is damaged; see merlan --undo");
}

// The journal in the directory of the user files, when there is one, and its header.
JournalFound OpenJournal(const RunState& run, const EnvironmentLookup& environment,
                         RecordFile& journal, JournalContents& contents, RunResult& result) {
  const std::string path = UserFilePath(run.userFileDirectory, kJournalFileName, environment);
  const int error = journal.OpenExistingNoFollow(path, 1);
  if (IsNoSuchFile(error)) return JournalFound::kNone;
  if (RefusedAsSymbolicLink(error)) {
    Refuse(result, "ERROR: MERLAN.JNL is a symbolic link, which MERLAN does not follow");
    return JournalFound::kRefused;
  }
  if (error != 0) ThrowFileError(error, "cannot open", path);
  if (!ReadJournalHeader(journal, contents)) {
    RefuseDamagedJournal(result);
    return JournalFound::kRefused;
  }
  return JournalFound::kRead;
}

// Takes back what an interrupted run left, or finishes an interrupted undo, before the
// files are checked: a run killed part way leaves them out of step.
int SettleJournal(RunState& run, const EnvironmentLookup& environment, RunResult& result) {
  RecordFile& journal = run.previousJournal;
  JournalContents contents;
  const JournalFound found = OpenJournal(run, environment, journal, contents, result);
  if (found != JournalFound::kRead) {
    return found == JournalFound::kNone ? kExitCompleted : kExitRefused;
  }
  const bool interrupted = contents.state == JournalState::kRunning;
  if (!interrupted && contents.state != JournalState::kUndoing) return kExitCompleted;
  const std::string when = JournalStartText(contents.start);
  if (run.options.dryRun) {
    return Refuse(
        result, interrupted
                    ? "ERROR: The run of " + when + " was interrupted; merlan --undo rolls it back"
                    : "ERROR: An undo was interrupted; merlan --undo finishes it");
  }
  if (!ReadJournalEntries(journal, contents)) return RefuseDamagedJournal(result);
  UserBase base = BaseOf(run);
  if (interrupted) {
    RollBack(base, journal, contents);
    WriteNotice("The interrupted run of " + when + " was rolled back.");
  } else {
    Undo(base, journal, contents);
    WriteNotice("The interrupted undo of the run of " + when + " was finished.");
  }
  return kExitCompleted;
}

int OpenAndCheck(RunState& run, const EnvironmentLookup& environment, RunResult& result) {
  const std::string kora =
      run.settings.KoraDatabasePath.empty()
          ? std::string(kMemberDatabaseName)
          : InDirectory(run.settings.KoraDatabasePath.str(), kMemberDatabaseName);
  const auto path = [&](const char* name) {
    return UserFilePath(run.userFileDirectory, name, environment);
  };
  const struct {
    RecordFile& file;
    const char* name;
    std::string path;
    std::size_t recordSize;
    bool readOnly;
  } opens[] = {
      // The member database is only read, and may well be read-only to the board's user.
      {run.koraFile, kMemberDatabaseName, HostPath(kora, environment), 1, true},
      {run.usersFile, kUsersFileName, path(kUsersFileName), kUserRecordSize, false},
      {run.indexFile, kIndexFileName, path(kIndexFileName), kIndexRecordSize, false},
      {run.userXiFile, kUserXiFileName, path(kUserXiFileName), kUserXiRecordSize, false},
      {run.lastReadFile, kLastReadFileName, path(kLastReadFileName), kLastReadRecordSize, false},
  };
  // All five are opened before the one test, as a failure of any of them is one message.
  std::vector<RefusalDetail> failures;
  std::vector<std::string> drives;  // the DOS paths of the files that would not open
  for (const auto& open : opens) {
    const int error = open.readOnly ? open.file.OpenReadOnly(open.path, open.recordSize)
                                    : open.file.OpenExisting(open.path, open.recordSize);
    if (error != 0) {
      failures.push_back(OpenFailureDetail(open.name, open.path, error));
      const bool members = &open.file == &run.koraFile;
      drives.emplace_back(members ? run.settings.KoraDatabasePath.str() : run.userFileDirectory);
    }
  }
  for (const std::string& dosPath : drives)
    AddUnmappedDrive(failures, dosPath, environment);
  if (!failures.empty()) return Refuse(result, kOpenError, kLightRed, failures);
  if (const int code = LockUserBase(run, result); code != kExitCompleted) return code;
  if (const int code = SettleJournal(run, environment, result); code != kExitCompleted) {
    return code;
  }
  if (const auto problem = UserBaseProblem(run)) {
    return Refuse(result, *problem);
  }
  // An entry that does not hold its user's checksum would send members to the wrong users.
  const IndexCheck check = CheckNameIndex(run.usersFile, run.indexFile);
  if (check.mismatchPosition != 0) {
    return Refuse(result, "ERROR: USERSIDX.BBS does not match USERS.BBS at user " +
                              std::to_string(check.mismatchPosition) + " (" + check.mismatchName +
                              "); rebuild it with merlanls --repair");
  }
  run.rules = check.rules;
  RecordFile eleBbsFile;
  const bool eleBbs = eleBbsFile.OpenReadOnly(path(kEleBbsUserFileName), kUserRecordSize) == 0;
  eleBbsFile.Close();
  run.rules.untold = UntoldRule(run.options.rule, run.namedRule, eleBbs);

  KoraStream& stream = run.kora.emplace(run.koraFile);
  const std::string_view signature = run.settings.Signature.view();
  const KoraHeader header = ValidateKoraHeader(stream, signature);
  // The date the database was made for, as far as its header tells it.
  if (header.accepted) {
    result.databaseBuildDate = BuildDateText();
  } else if (header.fault == KoraFault::kOtherBuild) {
    result.databaseBuildDate = header.found;
  }
  // A database cut short is refused before anything is changed.
  const MemberFraming framing = header.accepted ? CheckMemberFraming(stream) : MemberFraming{};
  if (!header.accepted || !framing.whole) {
    const RefusalDetail detail[] = {MemberDatabaseDetail(run.koraFile.path(), header, framing,
                                                         stream.Size(), UnscrambleText(signature))};
    return Refuse(result, "Incorrect MERLAN database file", kLightGrey, detail);
  }
  run.memberCount = header.memberCount;
  return kExitCompleted;
}

void WriteMemoryLine(const char* label, std::int64_t bytes) {
  TextColor(kLightCyan);
  WriteText(label);
  TextColor(kLightGrey);
  WriteNumber(bytes);
  WriteText(" Bytes");
  WriteLn();
}

// The index must fit in the free memory, at 8 bytes for every user.
bool CheckMemory(RunState& run, const Host& host, RunResult& result) {
  const std::int64_t required = run.indexFile.SizeInRecords() * NameIndex::kBytesPerEntry;
  WriteMemoryLine("Memory space required: ", required);
  WriteMemoryLine("Memory space available: ", host.FreeMemory());
  if (required >= host.FreeMemory()) {
    TextBackground(kRed);
    TextColor(kWhite);
    WriteLine(" WORNING! Not enough memory ");
    Notice(" WORNING! Not enough memory ");
    TextColor(kLightGrey);
    TextBackground(kBlack);
    result.message = " WORNING! Not enough memory ";
    return false;
  }
  return true;
}

void ShowProgressFrames() {
  const std::string shade(kProgressCells, static_cast<char>(176));
  GotoXY(kProgressColumn, 12);
  WriteText("Reading BBS database:");
  GotoXY(kProgressColumn, 13);
  WriteText(shade);
  GotoXY(kProgressColumn, 14);
  WriteText("Convering KORA into BBS users database:");
  GotoXY(kProgressColumn, 15);
  WriteText(shade);
}

void ShowSummary(const RunCounters& counters) {
  GotoXY(1, 17);
  const std::pair<std::int32_t, const char*> lines[] = {
      {counters.AddedCount, " New users were added to database."},
      {counters.UpdatedCount, " Users were updated."},
      {counters.MovedCount, " Users were moved to Basic Security."},
      {counters.DeletedCount, " Users were deleted."},
  };
  for (const auto& [count, text] : lines) {
    const std::string line = std::to_string(count) + text;
    WriteLine(line);
    Notice(line);
  }
}

// The exit code of the run: a completed merge whose log entry could not be written is a
// failed run for cron all the same.
int MergeAll(RunState& run, const Host& host, const Clock& clock,
             const EnvironmentLookup& environment, RunResult& result) {
  ShowProgressFrames();
  NameIndex index;
  NameIndex handles;
  ProgressBar indexBar{13};
  index.Load(
      run.indexFile, host.FreeMemory(),
      [&indexBar](std::int64_t position, std::int64_t total) {
        DrawProgress(indexBar, position, total);
      },
      &handles);

  RunCounters& counters = result.counters;
  // The changes are kept only for the listing and the report, which show them all.
  const bool accounted = run.options.dryRun || !run.options.reportPath.empty();
  // A dry run's writes stay here; later members see them as they would see the files.
  PendingWrites pending;
  UserBase base = BaseOf(run);
  if (run.options.dryRun) {
    base.pending = &pending;
  } else {
    const auto path = [&](const char* name) {
      return UserFilePath(run.userFileDirectory, name, environment);
    };
    run.journal.Create(path(kJournalFileName), path(kJournalTemporaryName), run.start,
                       UserFileLengths(base));
    // Freeing a large journal of the run before takes a while; the merge need not wait.
    run.previousJournal.CloseInBackground();
    base.journal = &run.journal;
  }
  MergeContext context{run.settings,
                       run.siteAddend,
                       DateNumberToSortable(TodayNumber(clock)),
                       index,
                       base,
                       counters,
                       run.rules,
                       accounted ? &result.changes : nullptr,
                       &handles,
                       &result.clashes};
  ProgressBar mergeBar{15};
  std::int32_t mergePosition = 0;
  MemberTrailer trailer;
  // One record at a time; each read replaces the texts of the one before.
  KoraUserRecord record;
  KoraStream& kora = *run.kora;
  while (!kora.Eof()) {
    DrawProgress(mergeBar, mergePosition, run.memberCount);
    // The framing was checked whole before the merge, so only a file changed since ends early.
    if (!ReadKoraRecord(kora, record, trailer.bytes)) {
      throw FatalError(kErrorReadPastEnd, "read past the end of " + run.koraFile.path());
    }
    ++mergePosition;
    MergeMember(context, KoraRecordText(record, 1), trailer);
  }

  FlushUserBase(base);
  ShowSummary(counters);
  // The users are made all the same: the sysop decides which of the two to rename.
  for (const NameClash& clash : result.clashes)
    WriteNotice(ClashLine(clash));
  result.merged = true;
  // A dry run leaves no trace, not even a log entry.
  if (!run.options.dryRun) {
    if (const char* failure = WriteRunLog(run.settings, counters, clock, environment)) {
      result.message = failure;
    }
  }
  // Even without its log entry the merge is whole: it becomes the run that --undo takes back.
  CompleteJournal(base);
  index.Clear();
  return result.message.empty() ? kExitCompleted : kExitRefused;
}

void ShowUndoReport(const RestoreReport& report) {
  std::vector<std::string> lines;
  for (const std::string& user : report.kept)
    lines.push_back("Kept, changed since the run: " + user);
  lines.push_back(std::to_string(report.restored) + " Users were restored.");
  lines.push_back(std::to_string(report.kept.size()) +
                  " Users were kept because they changed since the run.");
  lines.push_back(std::to_string(report.removed) + " Users were removed.");
  for (const std::string& line : lines) {
    WriteLine(line);
    Notice(line);
  }
}

// merlan --undo: the last run taken back from its journal, under the same lock as a run.
int UndoLastRun(RunState& run, const EnvironmentLookup& environment, RunResult& result) {
  const struct {
    RecordFile& file;
    const char* name;
    std::size_t recordSize;
  } opens[] = {
      {run.usersFile, kUsersFileName, kUserRecordSize},
      {run.indexFile, kIndexFileName, kIndexRecordSize},
      {run.userXiFile, kUserXiFileName, kUserXiRecordSize},
      {run.lastReadFile, kLastReadFileName, kLastReadRecordSize},
  };
  std::vector<RefusalDetail> failures;
  for (const auto& open : opens) {
    const std::string path = UserFilePath(run.userFileDirectory, open.name, environment);
    if (const int error = open.file.OpenExisting(path, open.recordSize); error != 0) {
      failures.push_back(OpenFailureDetail(open.name, path, error));
    }
  }
  if (!failures.empty()) AddUnmappedDrive(failures, run.userFileDirectory, environment);
  if (!failures.empty()) return Refuse(result, kOpenError, kLightRed, failures);
  if (const int code = LockUserBase(run, result); code != kExitCompleted) return code;
  RecordFile journal;
  JournalContents contents;
  const JournalFound found = OpenJournal(run, environment, journal, contents, result);
  if (found == JournalFound::kRefused) return kExitRefused;
  const bool taken =
      contents.state == JournalState::kRolledBack || contents.state == JournalState::kUndone;
  if (found == JournalFound::kNone || taken) return Refuse(result, "Nothing to undo", kLightGrey);
  if (!ReadJournalEntries(journal, contents)) return RefuseDamagedJournal(result);
  // A run that changed nothing leaves nothing to take back either.
  if (contents.state == JournalState::kComplete && contents.records.empty() &&
      contents.after == contents.before) {
    return Refuse(result, "Nothing to undo", kLightGrey);
  }
  UserBase base = BaseOf(run);
  RestoreReport report;
  if (contents.state == JournalState::kRunning) {
    report = RollBack(base, journal, contents);
    WriteNotice("The interrupted run of " + JournalStartText(contents.start) + " was rolled back.");
  } else {
    if (contents.state == JournalState::kComplete && !CanUndo(base, contents)) {
      return Refuse(result, "ERROR: users were added after the last run; undo would remove them");
    }
    report = Undo(base, journal, contents);
  }
  ShowUndoReport(report);
  return kExitCompleted;
}

}  // namespace

int RunConverter(const Host& host, const Clock& clock, const RunOptions& options, RunResult& result,
                 std::uint16_t windowsVersion) {
  const EnvironmentLookup environment = [&host](const std::string& name) {
    return host.Environment(name);
  };
  RunState run;
  run.options = options;
  // ConverterMain has taken the start already; a caller of this alone has not.
  if (result.started.year == 0) result.started = clock.Now();
  run.start = result.started;

  SetBreakCheck(false);
  ClrScr();
  ShowConverterBanner();
  TextColor(kLightGrey);
  TextBackground(kBlack);
  GotoXY(1, 7);

  const std::optional<std::string> namedSettings = host.Environment(kSettingsPathVariable);
  const std::string settingsPath =
      SettingsFilePath(namedSettings, ProgramDirectory(host.ProgramPath()));
  if (const int error = run.settingsFile.OpenReadOnly(settingsPath, kSettingsRecordSize);
      error != 0) {
    const bool named = namedSettings && !namedSettings->empty();
    const RefusalDetail detail[] = {SettingsFailureDetail(settingsPath, error, named)};
    return Refuse(result, "ERROR: Can not find MERLAN.CFG", kLightGrey, detail);
  }
  SettingsBytes settingsBytes;
  run.settingsFile.Read(settingsBytes);
  run.settings = DecodeSettings(settingsBytes);

  if (!IsKnownSite(run.settings.SiteNumber)) {
    return Refuse(result, "ERROR: Site number " + std::to_string(run.settings.SiteNumber) +
                              " is not between " + std::to_string(kFirstSite) + " and " +
                              std::to_string(kLastSite) + ", run MERLANCFG");
  }
  const SiteAddendChoice addend =
      ChooseSiteAddend(run.settings.SiteNumber, host.Environment(kSiteAddendVariable));
  if (!addend.valid) {
    return Refuse(result, std::string("ERROR: ") + kSiteAddendVariable +
                              " is not a signed 32-bit decimal number");
  }
  run.siteAddend = addend.addend;
  if (const std::optional<std::string> named = host.Environment(kRuleVariable);
      named && !named->empty()) {
    run.namedRule = RuleNamed(*named);
    if (!run.namedRule) {
      return Refuse(result,
                    std::string("ERROR: ") + kRuleVariable + " is neither a-z nor accented");
    }
  }

  if (const RemoteAccessLookup lookup = LocateRemoteAccess(environment, run.userFileDirectory);
      !lookup.found()) {
    return Refuse(result, "ERROR: SET RA is not defined in your AUTOEXEC.BAT", kLightRed,
                  RemoteAccessFailureDetails(lookup, environment));
  }

  ShowSiteBar(run.settings.SiteNumber);
  ShowWindowsLine(windowsVersion);

  if (options.undo) {
    const int code = UndoLastRun(run, environment, result);
    CloseAll(run);
    return code;
  }
  int code = OpenAndCheck(run, environment, result);
  if (code == kExitCompleted && !CheckMemory(run, host, result)) code = kExitRefused;
  if (code == kExitCompleted) code = MergeAll(run, host, clock, environment, result);
  CloseAll(run);
  return code;
}

int ConverterMain(const Host& host, const Clock& clock, const RunOptions& options,
                  std::ostream& out, std::ostream& errors,
                  const std::function<void()>& finishScreen, std::uint16_t windowsVersion) {
  RunResult result;
  result.started = clock.Now();
  // Made before anything else, so that a report that cannot be written stops the run
  // before it changes the base.
  StagedFile report;
  if (!options.reportPath.empty()) {
    try {
      report.Create(options.reportPath);
    } catch (const FatalError& failure) {
      errors << failure.Report() << '\n';
      return failure.code();
    }
  }
  std::string failure;
  std::vector<UserChange> changes;
  int code = RunReportingFatal(
      [&] {
        try {
          InitSharedLibrary(clock);
          return RunConverter(host, clock, options, result, windowsVersion);
        } catch (const FatalError& fatal) {
          failure = fatal.Report();
          throw;
        } catch (const std::bad_alloc&) {
          failure = "Runtime error " + std::to_string(kErrorHeapOverflow) + ": out of memory";
          throw;
        }
      },
      errors,
      [&] {
        finishScreen();
        changes = result.changes.TakeByPosition();
        if (options.dryRun && result.merged) {
          WriteChangeListing(changes, out);
          out.flush();
        }
      });
  if (!report.IsOpen()) return code;

  RunEnd end;
  end.outcome = !failure.empty() ? RunOutcome::kFailed
                : result.merged  ? RunOutcome::kCompleted
                                 : RunOutcome::kRefused;
  end.dryRun = options.dryRun;
  end.exitCode = code;
  end.message = failure.empty() ? Cp437ToUtf8(result.message) : failure;
  end.counters = result.counters;
  end.started = result.started;
  end.databaseBuildDate = result.databaseBuildDate;
  try {
    WriteReport(changes, end, [&report](std::string_view piece) { report.Write(piece); });
    report.Publish();
    report.CloseChecked();
  } catch (const FatalError& reportFailure) {
    errors << reportFailure.Report() << '\n';
    // A run that failed already keeps its own code; cron learns of the report either way.
    if (failure.empty()) code = reportFailure.code();
  }
  return code;
}

}  // namespace merlan
