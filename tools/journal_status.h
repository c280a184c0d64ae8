#pragma once

#include <optional>
#include <string>

namespace merlan {

// What the converter's journal beside the user files tells a tool: whether a run (or an
// undo) was interrupted, which the next merlan run takes back before anything else.
struct JournalStatus {
  bool interruptedRun = false;
  bool interruptedUndo = false;
  std::string start;  // the run's start, "DD-MM-YYYY HH:MM"
};

// Reads only MERLAN.JNL's signature, start and state in the host directory `directory`
// (its name in any letter case); nothing when there is no journal or it is not one of the
// converter's, which is the converter's to judge.
std::optional<JournalStatus> ReadJournalStatus(const std::string& directory);

// The sentence that says so, without a full stop: "the run of 24-12-2026 04:15 was
// interrupted; the next merlan run rolls it back".
std::string JournalStatusText(const JournalStatus& status);

}  // namespace merlan
