#pragma once

// The life of MERLAN.JNL (its format: common/journal_format.h). RunJournal is the one
// owner of a journal's header: its named transitions are the only code that writes the
// state, each from the one state it follows; the invariants it keeps are numbered in
// converter/run_commit.h.
//
//   Begin ──> running ──Complete──> complete ──Undoing──> undoing ──Undone──> undone
//                │                      │
//                └──RolledBack──> rolled back      (a run that changes nothing leaves the
//                                                   journal before it as it was)

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/journal_format.h"
#include "platform/record_file.h"

namespace merlan {

// Entries as they are made, written to a journal in pieces of about a mebibyte, so that
// a large journal is never held whole.
class JournalEntryWriter {
 public:
  JournalEntryWriter(RecordFile& file, std::int64_t from) : file_(file), at_(from) {}
  void Add(UserFile file, std::int64_t offset, std::span<const JournalRange> ranges);
  // Entries made already, one after the other.
  void AddMade(std::span<const std::uint8_t> entries);
  // Writes what is held.
  void Flush();
  std::int64_t count() const { return count_; }
  std::int64_t bytes() const { return bytes_; }

 private:
  RecordFile& file_;
  std::int64_t at_ = 0;
  std::vector<std::uint8_t> piece_;
  std::int64_t count_ = 0;
  std::int64_t bytes_ = 0;
};

// Where a run's journal is made, and what is done to each new one before it is written
// (to give it the owner of the base).
struct JournalPlace {
  std::string path;
  std::string temporaryPath;
  std::function<void(RecordFile&)> prepare;
};

// Gives the writer the journal's entries.
using JournalFill = std::function<void(JournalEntryWriter&)>;

// A journal open for its transitions: the one a run makes, or the one of the run before.
// Nothing here writes a user file.
class RunJournal {
 public:
  // Makes the journal of `header`, running, as a staged file (platform/staged_file.h)
  // under the temporary name of `place`, with the entries that `fill` gives its writer
  // (`entryBytes` of them, reserved at once), puts it on the disk, renames it to the
  // place's path and makes the rename durable. A journal that does not fit the disk is
  // removed again and reported by its error number (ENOSPC, EDQUOT) instead of a fatal
  // failure. Fatal on any other failure. Keeps 2.
  int Begin(const JournalPlace& place, const JournalHeader& header, std::int64_t entryBytes,
            const JournalFill& fill);
  // While running: the journal made anew in the same way with another header (new
  // append start, more entries, or no appends) and all its entries, renamed over the one
  // before, so that a named journal's bytes 0-127 are never written. Fatal when it cannot
  // be made. Keeps 1 and 2.
  void Restate(const JournalHeader& header, std::int64_t entryBytes, const JournalFill& fill);

  // Opens the journal of the run before at `path` (not through a symbolic link); the
  // error number, or 0. Its header is then read with ReadHeader.
  [[nodiscard]] int OpenPrevious(const std::string& path);
  JournalProblem ReadHeader();
  // Reads and checks its entries, the header read first.
  JournalProblem ReadEntries(JournalContents& contents);

  // running -> complete, with where the run's own bytes end; after the user files are on
  // the disk. Keeps 4 and 7.
  void Complete(const FileLengths& after);
  // running -> rolled back, after the run was taken back and the files are on the disk.
  // Keeps 5 and 7.
  void RolledBack();
  // complete -> undoing, before the undo's first write. Keeps 6 and 7.
  void Undoing();
  // undoing -> undone, after the undo and the files on the disk. Keeps 5 and 7.
  void Undone();

  bool IsOpen() const { return file_.IsOpen(); }
  const JournalHeader& header() const { return header_; }
  RecordFile& file() { return file_; }
  void Close() { file_.Close(); }
  void CloseInBackground() { file_.CloseInBackground(); }

 private:
  // Writes the state and the lengths after the run (bytes 128-168), durably.
  void MarkState(JournalState state, const FileLengths& after);

  JournalPlace place_;
  RecordFile file_;
  JournalHeader header_;
};

}  // namespace merlan
