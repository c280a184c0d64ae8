#pragma once

// The commit: a run's plan carried out as one transaction on the user base, with
// MERLAN.JNL as its rollback journal (format: common/journal_format.h; life:
// converter/run_journal.h). Whatever instant a run is killed or the power is cut, the
// next run finds either the base as it was, or the run's changes and a journal that
// takes them back, or the run complete. That holds because of these invariants, which
// the functions here and in run_journal.h, journal_restore.h and converter_run.cpp name
// where they keep them:
//
//  1. No byte that a user file held before the run is written unless MERLAN.JNL, named
//     and on the disk, holds its old bytes; no byte past a file's end is written unless
//     the journal holds that end as where the run's appends begin.
//  2. A named journal is whole: its header's bytes 0-127 and 176-207 (USERSELE.BBS) and
//     its entries are written only into the temporary journal, synced before it is
//     renamed to MERLAN.JNL, and the rename is durable before the first write to a user
//     file.
//  3. Taking the run back from its journal (TakeBack) puts the old bytes back wherever
//     they hold the run's bytes, whole or in part, keeps what the board wrote since, and
//     cuts only the run's own appends; interrupted and done again, it does the same.
//  4. The state says complete only once the user files are on the disk with all the run
//     wrote, and with the lengths after the run beside it.
//  5. The state says rolled back or undone only once the files, taken back, are on the
//     disk.
//  6. The state says undoing before the first write of an undo.
//  7. A change of state writes bytes 128-168 of the journal alone, the state last, and
//     syncs: a power cut leaves the state before it or the new one (journal_format.h,
//     "Torn writes"). Nothing else writes a named journal.
//  8. Every transition of the journal and every write of a user file is made while the
//     run holds MERLAN.LCK, so that no two runs' changes or journals interleave.
//  9. A new user's records go to the files' ends in kAppendOrder under region locks on the
//     ends and the flocks of the four files, taken in HeldEnds::kLockOrder and held from
//     the check that the files are in step to the last append, so that a board never
//     finds an index shorter than USERS.BBS; USERSELE.BBS's go before them all, as EleBBS
//     appends to it last.
// 10. A record is changed under a region lock on it and the flock of USERS.BBS, and as read
//     under them, so that what a node wrote there between the plan's read and the write
//     is kept; the flock is held for that read-modify-write alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/run_journal.h"
#include "converter/run_plan.h"
#include "converter/user_base.h"
#include "platform/clock.h"
#include "platform/file_owner.h"
#include "platform/region_lock.h"

namespace merlan {

// What merging a user's members again made of its record.
enum class MergedAgain : std::uint8_t {
  kAsPlanned,  // the record is as the plan read it: the plan's changes go on it
  kMerged,     // the record changed since; it now holds what the members make of it
  kNotTheirs,  // the record changed since and its members no longer name it
};

// What the commit is given to write beside a board that is up.
struct LiveBoard {
  // How long a record that a node holds locked is waited for.
  BackOff backOff;
  // The clock and pause of the back-off; none: the steady clock.
  Waiter* waiter = nullptr;
  // Called right before each write of users' records, so that who is on line is read
  // anew; then `onLine` is asked for each of those users, by its record as it reads now.
  std::function<void()> lookAgain;
  std::function<bool(const RaUserRecord&)> onLine;
  // Only the bytes the run changes are written, each span alone, rather than one span
  // from a record's first changed byte to its last: set once a caller was seen on line,
  // as a board that takes no lock may then write a record between the run's read of it
  // and its write.
  bool onlyChangedBytes = false;
  // Given the whole record of a user that the board changed since the plan read it (its
  // checksum in `plan` is another), as it reads under the lock right before its changes
  // are put on it: merges that user's members again on it. None: the plan's changes go
  // on every record.
  std::function<MergedAgain(std::int32_t position, RaUserRecord& record)> mergeAgain;
  const RunPlan* plan = nullptr;
};

// Where the commit writes and what it makes.
struct CommitTarget {
  UserBase base;
  std::string usersPath;  // host path of USERS.BBS, which the journal is tied to
  std::string journalPath;
  std::string journalTemporaryPath;
  // Who the journal is given to as it is made (a run as root), or nobody.
  std::optional<FileOwner> owner;
  DateTime start;
  // The board's nodes, when the commit is to write beside them; none: nobody is on line
  // and every lock is free at once.
  LiveBoard* live = nullptr;
};

// What the disk must take for the plan to be committed now, in bytes: the growth of the
// four files and the journal, each counted in the whole units of `unit` bytes that the
// file system gives out, as the commit reserves them.
std::int64_t CommitBytes(UserBase& base, const RunPlan& plan, std::int64_t unit);

// Gives back the space a run killed between its reservations and its journal left
// reserved past the ends of the four files; only for a run that holds the run lock, as
// then no other run's reservation is there.
void GiveBackLeftReservations(UserBase& base);

enum class CommitOutcome {
  kCommitted,
  kNoSpace,  // the space could not be reserved; nothing was changed, and none is kept
};

// What the commit made, and what it left for the next run because of a board that is up.
struct CommitResult {
  CommitOutcome outcome = CommitOutcome::kCommitted;
  // Known users left as they are, by position: on line, their record held locked, or
  // merged again into bytes that the journal does not hold.
  std::vector<std::int32_t> left;
  // The new users were not appended: the ends of the files stayed locked.
  bool appendsLeft = false;
};

// Carries out the plan as one transaction: the journal of the bytes it changes and of the
// four lengths is made durable; each changed user gets its ranges on the record as it is
// at that instant, in position order; the new users are appended at the files' ends as
// they are then; the four files are made durable and then the journal is marked
// complete, durably. Any failure or stop signal after the journal is made takes the
// changes back at once; `rolledBack` is told why before the failure goes on. The files'
// growth is reserved on the disk first; whatever of it no append came to fill is given
// back on every way out, refused, failed or with the appends left for the next run.
// Returns the outcome with what was left for the next run beside a board that is up.
// Keeps 1, 3, 4, 5, 9 and 10; the caller holds the lock (8).
CommitResult CommitPlan(CommitTarget& target, const RunPlan& plan, RunJournal& journal,
                        const std::function<void(const std::string& reason)>& rolledBack);

}  // namespace merlan
