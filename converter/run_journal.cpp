#include "converter/run_journal.h"

#include <cassert>

#include "platform/fatal_error.h"
#include "platform/staged_file.h"

namespace merlan {
namespace {

namespace at = journal_layout;

// The entries go out in pieces of this size.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

// Seeks anew for each piece, so it doesn't depend on where the file stood. Entries of 2.5 MiB go
// out at 0, 1 and 2 MiB past `from`, the last piece holding the half left over.
void WriteEntries(RecordFile& file, std::int64_t from, std::span<const std::uint8_t> entries) {
  for (std::size_t done = 0; done < entries.size(); done += kWritePiece) {
    file.SeekToByte(from + static_cast<std::int64_t>(done));
    file.Write(entries.subspan(done, std::min(kWritePiece, entries.size() - done)));
  }
}

// Makes a journal of `header` as a staged file under the place's temporary name and
// publishes it to its path: the only code that writes a journal's header whole, into a
// file no name but the temporary one names yet. 0, or the error (ENOSPC) of a journal the
// disk cannot take; `made` is then left as it was.
int MakeJournal(const JournalPlace& place, JournalHeader& header, std::int64_t entryBytes,
                const JournalFill& fill, RecordFile& made) {
  StagedFile staged;
  // One that a run killed while it made its journal left behind goes first; the run's
  // lock says that no other run is making one.
  staged.CreateUnder(place.path, place.temporaryPath);
  if (const int error = staged.Reserve(static_cast<std::int64_t>(at::kHeaderSize) + entryBytes);
      error != 0) {
    return error;
  }
  RecordFile& file = staged.file();
  if (place.prepare) place.prepare(file);
  JournalEntryWriter writer(file, static_cast<std::int64_t>(at::kHeaderSize));
  fill(writer);
  writer.Flush();
  // The count of entries is known once they are written; the header follows them.
  header.entryCount = writer.count();
  header.entryBytes = writer.bytes();
  file.SeekToByte(0);
  file.Write(EncodeJournalHeader(header));
  // Whole on the disk before it takes the name that the next run looks for; the state
  // marks are written into it in place later.
  made = staged.PublishAndRelease();
  return 0;
}

}  // namespace

void JournalEntryWriter::Add(UserFile file, std::int64_t offset,
                             std::span<const JournalRange> ranges) {
  // Room for a piece and the entry that fills it, so that the piece is never moved.
  if (piece_.capacity() == 0) piece_.reserve(kWritePiece + kWritePiece / 8);
  const std::size_t before = piece_.size();
  AppendJournalEntry(piece_, file, offset, ranges);
  ++count_;
  bytes_ += static_cast<std::int64_t>(piece_.size() - before);
  if (piece_.size() >= kWritePiece) Flush();
}

void JournalEntryWriter::AddMade(std::span<const std::uint8_t> entries) {
  count_ += CountJournalEntries(entries);
  bytes_ += static_cast<std::int64_t>(entries.size());
  // A few entries join the piece; many go out as they are.
  if (piece_.size() + entries.size() <= kWritePiece) {
    piece_.insert(piece_.end(), entries.begin(), entries.end());
    return;
  }
  Flush();
  WriteEntries(file_, at_, entries);
  at_ += static_cast<std::int64_t>(entries.size());
}

void JournalEntryWriter::Flush() {
  if (piece_.empty()) return;
  file_.SeekToByte(at_);
  file_.Write(piece_);
  at_ += static_cast<std::int64_t>(piece_.size());
  // Clearing keeps the capacity, so Add reserves its room just once.
  piece_.clear();
}

int RunJournal::Begin(const JournalPlace& place, const JournalHeader& header,
                      std::int64_t entryBytes, const JournalFill& fill) {
  place_ = place;
  header_ = header;
  header_.state = JournalState::kRunning;
  header_.after = {};
  return MakeJournal(place_, header_, entryBytes, fill, file_);
}

void RunJournal::Restate(const JournalHeader& header, std::int64_t entryBytes,
                         const JournalFill& fill) {
  assert(header_.state == JournalState::kRunning);
  JournalHeader next = header;
  next.state = JournalState::kRunning;
  next.after = {};
  RecordFile made;
  if (const int error = MakeJournal(place_, next, entryBytes, fill, made); error != 0) {
    ThrowFileError(error, "cannot write", place_.temporaryPath);
  }
  // The journal before has lost its name; the new one holds all it held.
  file_.Close();
  file_ = std::move(made);
  header_ = next;
}

int RunJournal::OpenPrevious(const std::string& path) {
  return file_.OpenExistingNoFollow(path, 1);
}

JournalProblem RunJournal::ReadHeader() {
  return ReadJournalHeader(file_, header_);
}

JournalProblem RunJournal::ReadEntries(JournalContents& contents) {
  contents.header = header_;
  return ReadJournalEntries(file_, contents);
}

void RunJournal::Complete(const FileLengths& after) {
  assert(header_.state == JournalState::kRunning);
  MarkState(JournalState::kComplete, after);
}

void RunJournal::RolledBack() {
  assert(header_.state == JournalState::kRunning);
  MarkState(JournalState::kRolledBack, header_.after);
}

void RunJournal::Undoing() {
  assert(header_.state == JournalState::kComplete);
  MarkState(JournalState::kUndoing, header_.after);
}

void RunJournal::Undone() {
  assert(header_.state == JournalState::kUndoing);
  MarkState(JournalState::kUndone, header_.after);
}

void RunJournal::MarkState(JournalState state, const FileLengths& after) {
  JournalHeader next = header_;
  next.state = state;
  next.after = after;
  const auto bytes = EncodeJournalHeader(next);
  file_.SeekToByte(static_cast<std::int64_t>(at::kAfter));
  file_.Write(std::span(bytes).subspan(at::kAfter, at::kState + 1 - at::kAfter));
  file_.Sync();
  // Only a state that reached the disk is the journal's: a failed mark leaves the one
  // before, from which the failure is taken back.
  header_ = next;
}

}  // namespace merlan
