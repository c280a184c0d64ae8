#include "tools/journal_status.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/input_file.h"

namespace merlan {
namespace {

// The header's fields that tell a tool what it needs, at the offsets the converter
// writes them: the signature, the run's start (year in two bytes, then month, day, hour,
// minute) and the state, 0 for a run going on or interrupted, 3 for an undo.
constexpr std::string_view kSignature = "MERLAN JOURNAL 1";
constexpr std::size_t kStart = 16;
constexpr std::size_t kState = 100;
constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kRunning = 0;
constexpr std::uint8_t kUndoing = 3;

}  // namespace

std::optional<JournalStatus> ReadJournalStatus(const std::string& directory) {
  InputFile journal;
  if (journal.Open(HostPathIn(directory, "MERLAN.JNL")) != 0) return std::nullopt;
  std::array<std::uint8_t, kHeaderSize> header{};
  if (!journal.Read(header)) return std::nullopt;
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return std::nullopt;
  JournalStatus status;
  status.interruptedRun = header[kState] == kRunning;
  status.interruptedUndo = header[kState] == kUndoing;
  const std::uint8_t* start = &header[kStart];
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u-%04u %02u:%02u", start[3], start[2],
                static_cast<unsigned>(start[0] | (start[1] << 8)), start[4], start[5]);
  status.start = text;
  return status;
}

std::string JournalStatusText(const JournalStatus& status) {
  if (status.interruptedUndo) {
    return "the undo of the run of " + status.start +
           " was interrupted; the next merlan run finishes it";
  }
  return "the run of " + status.start + " was interrupted; the next merlan run rolls it back";
}

}  // namespace merlan
