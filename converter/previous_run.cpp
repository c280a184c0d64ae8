/*
 * Settles or undoes the run before by its journal. Both entry points first read only the journal's
 * header and branch on its state; a second pass then reads and checks the entries before TakeBack
 * changes a user file. After TakeBack the journal is marked with its end state, and the notices
 * and the log entry follow. The journal stays open in the RunState between the passes.
 */
#include "converter/previous_run.h"

#include <string>

#include "common/journal_format.h"
#include "converter/journal_restore.h"
#include "converter/refusal_details.h"
#include "converter/run_journal.h"
#include "converter/run_log.h"
#include "converter/run_notices.h"
#include "converter/run_screen.h"
#include "converter/user_base.h"
#include "platform/error_text.h"
#include "platform/record_file.h"

namespace merlan {
namespace {

Refusal DamagedJournal(const RunState& run, const std::string& what) {
  return Line("ERROR: MERLAN.JNL is damaged: " + what, kLightRed,
              {PathDetail("MERLAN.JNL: ", run.paths.journal),
               TextDetail("Check the user files with merlanls, then move MERLAN.JNL aside.")});
}

// The journal of the run before, when there is one: its header read, and with `entries`
// every entry checked and the journal found to belong to this base.
Step OpenPreviousJournal(RunState& run, bool entries, bool& found, JournalContents& contents) {
  RunJournal& journal = run.previousJournal;
  // The callers come here twice, first without and then with `entries`; the second time the
  // journal is already open and only the reading is done again.
  if (!journal.IsOpen()) {
    if (const int error = journal.OpenPrevious(run.paths.journal); error != 0) {
      found = false;
      // A missing journal is no error: `found` goes false and no refusal is returned, so a caller
      // must test `found` before it trusts the state in `contents`.
      if (IsNoSuchFile(error)) return std::nullopt;
      if (RefusedAsSymbolicLink(error)) {
        return Line("ERROR: MERLAN.JNL is a symbolic link, which MERLAN does not follow");
      }
      return Line("ERROR: MERLAN.JNL cannot be opened", kLightRed,
                  OwnerDetails(run, kJournalFileName, run.paths.journal, error));
    }
  }
  found = true;
  if (const JournalProblem problem = journal.ReadHeader()) {
    // The journal an earlier version left after a whole run holds nothing to take back.
    if (problem.damage == JournalDamage::kSignature && IsSettledEarlierJournal(journal.file())) {
      found = false;
      return std::nullopt;
    }
    return DamagedJournal(run, DamageText(problem));
  }
  contents.header = journal.header();
  if (!entries) return std::nullopt;
  if (const JournalProblem problem = journal.ReadEntries(contents)) {
    return DamagedJournal(run, DamageText(problem));
  }
  UserBase base = BaseOf(run);
  // A base shorter than the journal says it was before the run cannot be the one it describes. A
  // longer one passes, since an interrupted run may have appended users; users added after a
  // completed run are left to CanUndo.
  const FileLengths now = UserFileLengths(base);
  bool shorter = false;
  for (std::size_t file = 0; file < kUserFileCount; ++file)
    shorter = shorter || now[file] < contents.header.before[file];
  // The extension counts only when the journal recorded one and the base has one now.
  if (contents.header.extension.recordSize > 0 && base.extension != nullptr) {
    shorter = shorter || ExtensionLength(base) < contents.header.extension.before;
  }
  if (contents.header.base != BaseTag(run.paths.users) || shorter) {
    return Line("ERROR: MERLAN.JNL belongs to another user base", kLightRed,
                {PathDetail("MERLAN.JNL: ", run.paths.journal),
                 TextDetail("Check the user files with merlanls, then move MERLAN.JNL aside.")});
  }
  return std::nullopt;
}

// The entry of a run taken back. `doneDetail`: the line that says the restore stands when
// the log cannot be written, which then fails the run; none: the failure is left to the
// run's own entry to tell.
Step LogRestore(RunState& run, const Clock& clock, RestoreKind kind, const std::string& when,
                const RestoreReport& report, const char* doneDetail) {
  std::vector<std::string> shown;
  const char* failure = WriteRestoreLog(
      run.settings,
      RestoreLogEntry(clock.Now(), kind, when, report.restored,
                      static_cast<std::int32_t>(report.kept.size()), report.removed),
      run.environment, run.baseOwner, &shown, doneDetail);
  // Without `doneDetail` a log failure ends here unreported, as SettlePreviousRun wants; with it
  // the failure becomes the step's refusal although the restore stands.
  if (failure == nullptr || doneDetail == nullptr) return std::nullopt;
  Refusal refusal = Line(failure);
  for (const std::string& detail : shown)
    refusal.details.push_back(TextDetail(detail));
  // WriteRestoreLog has shown it, with its details.
  refusal.onScreen = true;
  return refusal;
}

}  // namespace

Step SettlePreviousRun(RunState& run, const Clock& clock) {
  bool found = false;
  JournalContents contents;
  if (Step refusal = OpenPreviousJournal(run, false, found, contents)) return refusal;
  const JournalState state = contents.header.state;
  const bool interrupted = state == JournalState::kRunning;
  // A completed run's journal is only what --undo takes back, and the next run that
  // changes something replaces it: damaged entries do not stop a run, but are told.
  if (found && state == JournalState::kComplete) {
    if (const JournalProblem problem = run.previousJournal.ReadEntries(contents)) {
      ShowNotice("MERLAN.JNL is damaged: " + DamageText(problem) + "; the run of " +
                 JournalStartText(contents.header.start) + " can no longer be undone.");
    }
  }
  // Past this point the state is either running or undoing; a completed, rolled back or undone
  // journal lets the run go on.
  if (!found || (!interrupted && state != JournalState::kUndoing)) return std::nullopt;
  const std::string when = JournalStartText(contents.header.start);
  // Taking back would write to the user files, which a dry run must not do, so it stops and names
  // the command instead.
  if (run.options.dryRun) {
    return Line(interrupted
                    ? "ERROR: The run of " + when + " was interrupted; merlan --undo rolls it back"
                    : "ERROR: An undo was interrupted; merlan --undo finishes it");
  }
  // The entries are checked in full here, so that a damaged or foreign journal refuses while the
  // base is still as it was found.
  if (Step refusal = OpenPreviousJournal(run, true, found, contents)) return refusal;
  UserBase base = BaseOf(run);
  run.previousTakenBack = true;
  const RestoreReport report = TakeBack(base, contents);
  if (interrupted) {
    // Marked only once TakeBack has returned: a kill before this leaves the state at running, and
    // the next start takes the run back again.
    run.previousJournal.RolledBack();
    ShowNotice("The interrupted run of " + when + " was rolled back.");
  } else {
    run.previousJournal.Undone();
    ShowNotice("The interrupted undo of the run of " + when + " was finished.");
  }
  ShowKeptLines(report.kept);
  return LogRestore(run, clock, interrupted ? RestoreKind::kRollback : RestoreKind::kFinishedUndo,
                    when, report, nullptr);
}

Step UndoLastRun(RunState& run, const Clock& clock) {
  bool found = false;
  JournalContents contents;
  if (Step refusal = OpenPreviousJournal(run, false, found, contents)) return refusal;
  const JournalState state = contents.header.state;
  if (!found || state == JournalState::kRolledBack || state == JournalState::kUndone) {
    return Line("Nothing to undo", kLightGrey);
  }
  if (Step refusal = OpenPreviousJournal(run, true, found, contents)) return refusal;
  // A run that changed nothing leaves nothing to take back either.
  const ExtensionLengths& extension = contents.header.extension;
  // Records appended to the extension count as a change even when no user entry was journalled.
  const bool extended =
      extension.recordSize > 0 && ExtensionLengthAfter(contents.header) > extension.appendStart;
  // Only a completed run can be dismissed as empty; a running or undoing journal goes on even
  // without entries, so that its state gets settled.
  if (state == JournalState::kComplete && contents.header.entryCount == 0 &&
      contents.header.appended == 0 && !extended) {
    return Line("Nothing to undo", kLightGrey);
  }
  UserBase base = BaseOf(run);
  // Asked before Undoing marks the journal, so that a refused undo leaves both the journal and the
  // base untouched.
  if (state == JournalState::kComplete && !CanUndo(base, contents.header)) {
    const std::string when = JournalStartText(contents.header.start);
    return Line(
        "ERROR: users were added after the last run; undo would remove them", kLightRed,
        {UserCountDetail(kUsersFileName, run.paths.users,
                         UserFileLengths(base)[IndexOf(UserFile::kUsers)], kUserRecordSize),
         TextDetail("The run of " + when + " left " +
                    std::to_string(contents.header.after[IndexOf(UserFile::kUsers)] /
                                   static_cast<std::int64_t>(kUserRecordSize)) +
                    " users; mend what it changed by hand instead (the report of a run with "
                    "--report names each change, merlanls lists the users), or put back the "
                    "user files from a copy made before it.")});
  }
  RestoreReport report;
  const RestoreKind kind = state == JournalState::kRunning   ? RestoreKind::kRollback
                           : state == JournalState::kUndoing ? RestoreKind::kFinishedUndo
                                                             : RestoreKind::kUndo;
  if (state == JournalState::kRunning) {
    report = TakeBack(base, contents);
    run.previousJournal.RolledBack();
    ShowNotice("The interrupted run of " + JournalStartText(contents.header.start) +
               " was rolled back.");
  } else {
    // Marked before the first byte is restored: a kill during TakeBack then leaves the state at
    // undoing, which SettlePreviousRun or another undo finishes. Left at complete, a half restored
    // base would look like a whole run. A journal already at undoing needs no second mark.
    if (state == JournalState::kComplete) run.previousJournal.Undoing();
    report = TakeBack(base, contents);
    run.previousJournal.Undone();
  }
  ShowRestoreLines(report.restored, report.kept, report.removed);
  // With kUndoDoneDetail given, a log that cannot be written fails the step, though the files are
  // already restored and the journal marked.
  return LogRestore(run, clock, kind, JournalStartText(contents.header.start), report,
                    kUndoDoneDetail);
}

}  // namespace merlan
