#include "converter/converter_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/date_text.h"
#include "common/settings_record.h"
#include "common/shared_library.h"
#include "converter/base_checks.h"
#include "converter/converter_banner.h"
#include "converter/member_database.h"
#include "converter/member_merge.h"
#include "converter/name_index.h"
#include "converter/previous_run.h"
#include "converter/progress_bar.h"
#include "converter/run_commit.h"
#include "converter/run_log.h"
#include "converter/run_report.h"
#include "converter/run_screen.h"
#include "converter/run_start.h"
#include "converter/run_state.h"
#include "converter/run_step.h"
#include "converter/user_base.h"
#include "platform/clock.h"
#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/staged_file.h"
#include "platform/stop_signals.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

// The first row below the progress bars, where the summary goes.
constexpr int kSummaryRow = 17;
// Closes every file, ignoring failures and files that were never opened.
// The account of a run that noted changes only keeps the plan and USERS.BBS, which it
// reads its users' names and values from.
void KeepForAccount(RunState& run, RunResult& result) {
  if (result.changes.changesOnly() && run.usersFile.IsOpen()) {
    result.changes.TakeValuesFrom(std::move(run.plan), std::move(run.usersFile));
  }
}

void CloseAll(RunState& run) {
  run.journal.Close();
  run.previousJournal.Close();
  run.koraFile.Close();
  run.usersFile.Close();
  run.indexFile.Close();
  run.userXiFile.Close();
  run.lastReadFile.Close();
  run.extensionFile.Close();
  run.settingsFile.Close();
  run.runLock.Release();
  run.onlineFile.Close();
}

// The node that has the user, by its record as it reads now, on line as USERON.BBS last
// said; 0 for none.
std::int32_t OnLine(const RunState& run, const RaUserRecord& user) {
  return NodeOnLine(run.online, user.Name().view(), user.Handle().view(), run.rules);
}

// Whether the run has anything to write: the plan's changes, or blank records for users
// that have none in USERSELE.BBS.
bool NothingToWrite(const RunState& run) {
  return run.plan.Empty() && run.extension.missing == 0;
}

// The whole merge into the run's plan; no file is written.
void Plan(RunState& run, const Clock& clock, RunResult& result) {
  result.planned = true;
  ShowProgressFrames();
  NameIndex index;
  NameIndex handles;
  ProgressBar indexBar{13};
  index.Load(
      run.indexFile, run.host.freeMemory,
      [&indexBar](std::int64_t position, std::int64_t total) {
        DrawProgress(indexBar, position, total);
      },
      &handles, run.membersOnFile);
  run.plan.Begin(static_cast<std::int32_t>(run.usersFile.SizeInRecords()),
                 NewUserRecord(run.settings), run.rules.NewEntryRule());
  run.userCounts.Begin(run.plan.usersOnFile());
  PlannedUsers users{run.usersFile, run.plan};
  const std::function<std::int32_t(const RaUserRecord&)> onLine = [&run](const RaUserRecord& user) {
    return OnLine(run, user);
  };
  // The changes are kept only for the listing and the report, which show them all.
  const bool accounted = run.options.dryRun || !run.options.reportPath.empty();
  // A dry run writes nothing, so its plan and the file tell the rest when it is listed.
  if (run.options.dryRun) result.changes.NoteChangesOnly();
  MergeContext context{.settings = run.settings,
                       .siteAddend = run.siteAddend,
                       .today = DateNumberToSortable(TodayNumber(clock)),
                       .index = index,
                       .base = users,
                       .counters = result.counters,
                       .rules = run.rules,
                       .changes = accounted ? &result.changes : nullptr,
                       .handles = &handles,
                       .clashes = &result.clashes,
                       .untoldNames = run.ruleGuessed ? &result.untoldNames : nullptr,
                       .userCounts = &run.userCounts,
                       .onLine = &onLine,
                       .left = &result.left};
  ProgressBar mergeBar{15};
  std::int32_t mergePosition = 0;
  MemberTrailer trailer;
  // One record at a time; each read replaces the texts of the one before.
  KoraUserRecord record;
  KoraStream& kora = *run.kora;
  while (!kora.Eof()) {
    DrawProgress(mergeBar, mergePosition, run.memberCount);
    ThrowIfStopped();
    run.plan.BeginMember(kora.Position());
    // The framing was checked whole before the merge, so only a file changed since ends early.
    if (!ReadKoraRecord(kora, record, trailer.bytes)) {
      throw FatalError(kErrorReadPastEnd, "read past the end of " + run.koraFile.path());
    }
    ++mergePosition;
    MergeMember(context, KoraRecordText(record, 1), trailer);
  }
}

Refusal NoSpace(const RunState& run, std::int64_t needed) {
  const std::int64_t free = FreeBytesIn(run.paths.userFileDirectory);
  return Line("ERROR: Not enough disk space in " + run.paths.userFileDirectory +
              ": the run needs " + std::to_string(needed) + " bytes, " +
              std::to_string(std::max<std::int64_t>(0, free)) + " are free");
}

// What the commit needs and a dry run promises: the directory takes the journal, and the
// disk the files' growth.
Step CheckPlan(RunState& run) {
  if (NothingToWrite(run)) return std::nullopt;
  if (const int error = DirectoryWriteError(run.paths.userFileDirectory); error != 0) {
    return Line("ERROR: Cannot write in the directory of the user files", kLightRed,
                {PathDetail("", run.paths.userFileDirectory, ": " + Reason(error))});
  }
  UserBase base = BaseOf(run);
  // A dry run changes nothing, not even that: it may find less room than the run after it.
  if (!run.options.dryRun) GiveBackLeftReservations(base);
  const std::int64_t needed = CommitBytes(base, run.plan, SpaceUnitIn(run.paths.userFileDirectory));
  const std::int64_t free = FreeBytesIn(run.paths.userFileDirectory);
  if (free >= 0 && free < needed) return NoSpace(run, needed);
  return std::nullopt;
}

// Reads the member record `skip` records after the one at `offset` again.
void ReadMemberAgain(RunState& run, const MemberPlace& place, KoraUserRecord& record,
                     MemberTrailer& trailer) {
  KoraStream& kora = *run.kora;
  kora.Seek(place.offset);
  for (std::uint32_t i = 0; i <= place.skip; ++i) {
    if (!ReadKoraRecord(kora, record, trailer.bytes)) {
      throw FatalError(kErrorReadPastEnd, "read past the end of " + run.koraFile.path());
    }
  }
}

// Carries out the plan; a run that changes nothing leaves the journal of the run before
// as what --undo takes back.
Step Commit(RunState& run, const Clock& clock, RunResult& result) {
  if (NothingToWrite(run)) return std::nullopt;
  ThrowIfStopped();
  // The run's journal takes the name of the one before, which Windows refuses to replace
  // while it is open; elsewhere it is closed after the commit, without the run waiting.
  if (!ReplacesOpenFiles()) run.previousJournal.Close();
  result.committing = true;
  // A record that the board changed since the plan read it has its members merged again
  // on it as it reads then, counted and noted anew, so that what the merge decides from
  // a record (a new password with a new level) is decided on the record as it is.
  NameIndex noLookUps;
  PlannedUsers users{run.usersFile, run.plan};
  const bool accounted = run.options.dryRun || !run.options.reportPath.empty();
  MergeContext again{.settings = run.settings,
                     .siteAddend = run.siteAddend,
                     .today = DateNumberToSortable(TodayNumber(clock)),
                     .index = noLookUps,
                     .base = users,
                     .counters = result.counters,
                     .rules = run.rules,
                     .changes = accounted ? &result.changes : nullptr,
                     .userCounts = &run.userCounts};
  std::vector<MemberPlace> members;
  KoraUserRecord member;
  MemberTrailer trailer;
  LiveBoard live;
  live.waiter = run.waiter;
  live.plan = &run.plan;
  live.mergeAgain = [&](std::int32_t position, RaUserRecord& record) {
    run.plan.MembersOf(position, members);
    if (members.empty()) return MergedAgain::kAsPlanned;
    run.userCounts.TakeOff(position, result.counters);
    result.changes.Drop(position);
    for (const MemberPlace& place : members) {
      ReadMemberAgain(run, place, member, trailer);
      if (!MergeMemberAgain(again, KoraRecordText(member, 1), trailer, position, record)) {
        return MergedAgain::kNotTheirs;
      }
    }
    return MergedAgain::kMerged;
  };
  live.onlyChangedBytes = !run.online.callers.empty();
  live.lookAgain = [&run, &live] {
    if (run.onlineFile.IsOpen() && RereadCallersOnLine(run.onlineFile, run.online) != 0) {
      throw FatalError(run.online.error, "cannot read " + run.online.path);
    }
    if (!run.online.callers.empty()) live.onlyChangedBytes = true;
  };
  live.onLine = [&run](const RaUserRecord& user) { return OnLine(run, user) != 0; };
  CommitTarget target{BaseOf(run),
                      run.paths.users,
                      run.paths.journal,
                      run.paths.journalTemporary,
                      run.baseOwner,
                      run.start,
                      &live};
  const std::int64_t needed =
      CommitBytes(target.base, run.plan, SpaceUnitIn(run.paths.userFileDirectory));
  const CommitResult committed =
      CommitPlan(target, run.plan, run.journal, [](const std::string& reason) {
        ShowRefusal(Line("The run was rolled back: " + HostTextToCp437(reason) + "."));
      });
  if (committed.outcome == CommitOutcome::kNoSpace) return NoSpace(run, needed);
  // The users left as they were count in none of the counters and are named instead.
  for (const std::int32_t position : committed.left) {
    run.userCounts.TakeOff(position, result.counters);
    result.changes.Drop(position);
    RaUserRecord user;
    run.usersFile.SeekToByte(static_cast<std::int64_t>(position - 1) *
                             static_cast<std::int64_t>(kUserRecordSize));
    run.usersFile.ReadUnbuffered(user.bytes);
    result.left.push_back({position, user.Name().str(), OnLine(run, user)});
  }
  std::sort(result.left.begin(), result.left.end(),
            [](const LeftUser& a, const LeftUser& b) { return a.position < b.position; });
  if (committed.appendsLeft) {
    result.counters.AddedCount = 0;
    for (std::int32_t position = run.plan.usersOnFile() + 1;
         position <= run.plan.usersOnFile() + run.plan.addedCount(); ++position)
      result.changes.Drop(position);
    result.appendsLeft = true;
  }
  // Freeing a large journal of the run before takes a while; the run need not wait.
  run.previousJournal.CloseInBackground();
  return std::nullopt;
}

// The log entry, after the commit: a log that cannot be written fails the run for cron,
// but the merge stays committed.
Step WriteLog(RunState& run, const Clock& clock, RunResult& result) {
  const EnvironmentLookup& environment = run.environment;
  try {
    if (const char* failure = WriteRunLog(run.settings, result.counters, clock, environment,
                                          run.baseOwner, &result.details)) {
      // WriteRunLog has shown it, with its details.
      Refusal shown = Line(failure);
      shown.onScreen = true;
      return shown;
    }
  } catch (const FatalError& failure) {
    const int error = failure.code();
    const std::string reason =
        error == kErrorShortWrite ? std::string("short write") : Reason(error);
    std::vector<RefusalDetail> details =
        OwnerDetails(run, kLogFileName, RunLogPath(run.settings, environment), error);
    details.push_back(TextDetail(kMergeDoneDetail));
    return Line("ERROR: cannot append to MERLAN.LOG: " + reason, kLightRed, std::move(details));
  }
  return std::nullopt;
}

// Shows a refusal and keeps it for the report; the run's exit code.
int Refused(const Refusal& refusal, RunResult& result) {
  ShowRefusal(refusal);
  result.message = refusal.text;
  if (result.details.empty()) {
    for (const RefusalDetail& detail : refusal.details)
      result.details.push_back(DetailLine(detail).substr(2));
  }
  return kExitRefused;
}

// The steps of a run from the opening of the files on.
Step MergeSteps(RunState& run, const Clock& clock, RunResult& result) {
  if (Step refusal = OpenFiles(run, true)) return refusal;
  if (Step refusal = LockBase(run)) return refusal;
  Step settled = SettlePreviousRun(run, clock);
  result.previousTakenBack = run.previousTakenBack;
  if (settled) return settled;
  if (Step refusal = CheckUserFiles(run)) return refusal;
  if (Step refusal = CheckMemberDatabase(run, result)) return refusal;
  if (Step refusal = CheckMemory(run)) return refusal;
  if (Step refusal = ReadCallers(run)) return refusal;
  Plan(run, clock, result);
  // What follows the merge begins below its progress bars, where the summary goes.
  GotoXY(1, kSummaryRow);
  if (Step refusal = CheckPlan(run)) return refusal;
  // A dry run leaves no trace, not even a log entry.
  if (!run.options.dryRun) {
    if (Step refusal = Commit(run, clock, result)) return refusal;
  }
  ShowSummary(result.counters, result.left.size());
  // Below the summary, which is drawn over the lines the commit began at.
  if (result.appendsLeft) {
    ShowNotice("New users are left for the next run: the ends of the user files stayed locked.");
  } else {
    for (const std::string& note : run.extensionNotes)
      ShowNotice(note);
  }
  // Which node has each caller on line, once a node: one that went down with a caller on
  // line names that caller every night until its record is cleared.
  std::vector<std::int32_t> nodes;
  for (const LeftUser& user : result.left) {
    if (user.node == 0 || std::find(nodes.begin(), nodes.end(), user.node) != nodes.end()) continue;
    nodes.push_back(user.node);
    ShowNotice("USERON.BBS: node " + std::to_string(user.node) + " has " + user.name + " on line.");
  }
  // The users are made all the same: the sysop decides which of the two to rename.
  for (const NameClash& clash : result.clashes)
    ShowNotice(ClashLine(clash));
  if (!result.untoldNames.empty() && !result.appendsLeft) {
    ShowNotice(GuessedRuleLine(result.untoldNames));
  }
  result.merged = true;
  if (run.options.dryRun) return std::nullopt;
  return WriteLog(run, clock, result);
}

int Run(RunState& run, const Clock& clock, RunResult& result) {
  SetBreakCheck(false);
  ClrScr();
  ShowConverterBanner();
  TextColor(kLightGrey);
  TextBackground(kBlack);
  GotoXY(1, 7);
  if (Step refusal = ReadSettings(run)) return Refused(*refusal, result);
  if (Step refusal = LocateBase(run)) return Refused(*refusal, result);
  ShowSiteBar(run.settings.SiteNumber);
  ShowWindowsLine(run.host.windowsVersion);
  Step refusal;
  if (run.options.undo) {
    refusal = OpenFiles(run, false);
    if (!refusal) refusal = LockBase(run);
    if (!refusal) refusal = UndoLastRun(run, clock);
  } else {
    refusal = MergeSteps(run, clock, result);
  }
  result.baseOwner = run.baseOwner;
  return refusal ? Refused(*refusal, result) : kExitCompleted;
}

}  // namespace

int RunConverter(const Host& host, const Clock& clock, const RunOptions& options, RunResult& result,
                 Waiter* waiter) {
  RunState run;
  SteadyWaiter steady;
  run.waiter = waiter != nullptr ? waiter : &steady;
  run.options = options;
  run.host = FactsOf(host, RunVariables());
  run.environment = [&facts = run.host](const std::string& name) { return facts.Variable(name); };
  // ConverterMain has taken the start already; a caller of this alone has not.
  if (result.started.year == 0) result.started = clock.Now();
  run.start = result.started;
  HoldStopSignals();
  try {
    const int code = Run(run, clock, result);
    KeepForAccount(run, result);
    CloseAll(run);
    ReleaseStopSignals();
    // One that came after the commit ends the program all the same, the run complete.
    ThrowIfStopped();
    return code;
  } catch (...) {
    KeepForAccount(run, result);
    CloseAll(run);
    ReleaseStopSignals();
    throw;
  }
}

namespace {

// What a stop before the commit leaves, below the progress bars where the summary goes.
void ShowStop(int signal, const RunResult& result) {
  if (result.planned && WhereY() < kSummaryRow) GotoXY(1, kSummaryRow);
  if (WhereX() != 1) WriteLn();
  const std::string stopped = "Stopped by " + SignalName(signal);
  ShowRefusal(Line(result.previousTakenBack
                       ? stopped + " before its own changes; only the rollback above was made."
                       : stopped + " before any change; nothing was changed."));
}

}  // namespace

int ConverterMain(const Host& host, const Clock& clock, const RunOptions& options,
                  std::ostream& out, std::ostream& errors,
                  const std::function<void()>& finishScreen, std::size_t listingColumns,
                  Waiter* waiter) {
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
  int stopSignal = 0;
  // The listing reads USERS.BBS: one that fails there is told once, not listed again.
  bool listed = false;
  FatalOutcome outcome = RunReportingFatal(
      [&] {
        InitSharedLibrary(clock);
        try {
          return RunConverter(host, clock, options, result, waiter);
        } catch (const StopRequest& stop) {
          stopSignal = stop.signal();
          // A stop in the commit has said already that the run was rolled back.
          if (!result.committing) ShowStop(stop.signal(), result);
          return kExitRefused;
        }
      },
      errors,
      [&] {
        finishScreen();
        if (options.dryRun && result.merged && stopSignal == 0 && !listed) {
          listed = true;
          WriteChangeListing(result.changes, out, listingColumns);
          for (const LeftUser& user : result.left) {
            std::string line = "Left for the next run, on line: user " +
                               std::to_string(user.position) + ", " + Cp437ToUtf8(user.name);
            if (user.node != 0) line += " (USERON.BBS, node " + std::to_string(user.node) + ")";
            WriteListingLine(line, out, listingColumns);
          }
          out.flush();
        }
      });
  if (stopSignal != 0) {
    report.Abandon();
    EndBySignal(stopSignal);
  }
  if (!report.IsOpen()) return outcome.code;

  RunEnd end;
  const bool failed = !outcome.report.empty();
  end.outcome = failed          ? RunOutcome::kFailed
                : result.merged ? RunOutcome::kCompleted
                                : RunOutcome::kRefused;
  end.dryRun = options.dryRun;
  end.exitCode = outcome.code;
  end.message = failed ? outcome.report : Cp437ToUtf8(result.message);
  if (!failed) {
    for (const std::string& detail : result.details)
      end.details.push_back(Cp437ToUtf8(detail));
  }
  end.counters = result.counters;
  end.started = result.started;
  end.databaseBuildDate = result.databaseBuildDate;
  end.left = result.left;
  try {
    if (result.baseOwner) (void)report.GiveTo(*result.baseOwner);
    WriteReport(result.changes, end, [&report](std::string_view piece) { report.Write(piece); });
    report.Publish();
    report.CloseChecked();
  } catch (const FatalError& reportFailure) {
    errors << reportFailure.Report() << '\n';
    // A run that failed already keeps its own code; cron learns of the report either way.
    if (!failed) outcome.code = reportFailure.code();
  }
  return outcome.code;
}

}  // namespace merlan
