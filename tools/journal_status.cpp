/*
 * Works out what a stopped or running merlan run left in a directory and puts it into a sentence.
 * StatusOfJournal judges the journal alone, by the present layout first and by the earlier one
 * when the signature does not fit. ReadJournalStatus falls back on the temporary journal and then
 * adds what the run lock tells, and JournalStatusText works from that finished status without
 * touching a file. Both journal files are opened read-only.
 */
#include "tools/journal_status.h"

#include <array>
#include <cstdint>

#include "common/journal_format.h"
#include "common/run_lock_file.h"
#include "platform/dos_path.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/run_lock.h"

namespace merlan {
namespace {

namespace at = journal_layout;

// What the journal at `path` says; nothing when there is none or its run is settled.
std::optional<JournalStatus> StatusOfJournal(const std::string& path) {
  RecordFile journal;
  if (journal.OpenReadOnly(path, 1) != 0) return std::nullopt;
  JournalStatus status;
  try {
    JournalContents contents;
    const JournalProblem problem = ReadJournalHeader(journal, contents.header);
    // A signature that does not fit may only mean the earlier layout, so the file is read again
    // from byte 0. When that decoding fails too, `problem` still holds the signature damage and is
    // reported below.
    if (problem.damage == JournalDamage::kSignature) {
      std::array<std::uint8_t, at::kEarlierHeaderSize> bytes{};
      // A journal shorter than the earlier header is read only to its own end, and the decoder is
      // given just the bytes that came from the file.
      const auto readable = static_cast<std::size_t>(
          std::min<std::int64_t>(journal.SizeInBytes(), static_cast<std::int64_t>(bytes.size())));
      journal.SeekToByte(0);
      journal.ReadUnbuffered(std::span(bytes).first(readable));
      if (const std::optional<EarlierJournal> earlier =
              DecodeEarlierJournal(std::span(bytes).first(readable))) {
        if (earlier->settled()) return std::nullopt;
        status.earlierLayout = true;
        status.start = JournalStartText(earlier->start);
        status.left = earlier->state == static_cast<std::uint8_t>(JournalState::kUndoing)
                          ? RunLeft::kInterruptedUndo
                          : RunLeft::kInterruptedRun;
        return status;
      }
    }
    // The entries are read only when the header passed. Damage is judged before the state, so a
    // journal whose header says it is settled still counts as damaged when its entries fail.
    const JournalProblem damage = problem ? problem : ReadJournalEntries(journal, contents);
    if (damage) {
      status.left = RunLeft::kDamagedJournal;
      status.damage = DamageText(damage);
      return status;
    }
    if (!IsPending(contents.header.state)) return std::nullopt;
    status.start = JournalStartText(contents.header.start);
    status.left = contents.header.state == JournalState::kUndoing ? RunLeft::kInterruptedUndo
                                                                  : RunLeft::kInterruptedRun;
  } catch (const FatalError& failure) {
    // A read that throws becomes a status as well, so the caller hears of a journal that is there
    // but cannot be read.
    status.left = RunLeft::kDamagedJournal;
    status.damage = std::string("it cannot be read: ") + failure.what();
  }
  return status;
}

}  // namespace

std::optional<JournalStatus> ReadJournalStatus(const std::string& directory, bool holdingLock) {
  std::optional<JournalStatus> status = StatusOfJournal(HostPathIn(directory, kJournalFileName));
  // A settled journal gives no status either, so it does not hide a temporary journal beside it.
  if (!status) {
    RecordFile temporary;
    if (temporary.OpenReadOnly(HostPathIn(directory, kJournalTemporaryName), 1) != 0) {
      return std::nullopt;
    }
    status = JournalStatus{};
    status->left = RunLeft::kTemporaryJournal;
  }
  // `left` stays as the files gave it even while a run is going on, which is why JournalStatusText
  // must look at `going` first. A held lock with no journal of either name gives no status, as the
  // return above comes before it.
  status->going = !holdingLock && RunLockHeld(HostPathIn(directory, kRunLockFileName));
  return status;
}

std::string JournalStatusText(const JournalStatus& status) {
  if (status.going) {
    const std::string run =
        status.start.empty() ? "a merlan run" : "a merlan run that started " + status.start;
    return run + " is going on; list the base again when it has ended";
  }
  const std::string theRun = "the run of " + status.start;
  const std::string earlier =
      ", and MERLAN.JNL is of an earlier layout, which this merlan does not take back; the "
      "merlan that wrote it ";
  switch (status.left) {
    case RunLeft::kTemporaryJournal:
      return std::string("a merlan run was stopped while it made its journal, ") +
             kJournalTemporaryName +
             ", before it changed a user file; the next merlan run removes it";
    case RunLeft::kInterruptedUndo:
      return "the undo of " + theRun + " was interrupted" +
             (status.earlierLayout ? earlier + "finishes it" : "; the next merlan run finishes it");
    case RunLeft::kDamagedJournal:
      return "MERLAN.JNL is damaged: " + status.damage +
             "; merlan runs again once it is moved aside, when the user files are mended";
    // Leaves the switch for the return below, so that the function ends in a return whatever the
    // value is.
    case RunLeft::kInterruptedRun:
      break;
  }
  return theRun + " was interrupted" +
         (status.earlierLayout ? earlier + "rolls it back" : "; the next merlan run rolls it back");
}

}  // namespace merlan
