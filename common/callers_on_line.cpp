/*
 * Finds who is on line by reading fixed-size caller records and comparing their names with a
 * user's. UserOnPaths gives the candidate paths, OpenCallersOnLine reads the first one that
 * exists, and RereadCallersOnLine refreshes the same CallersOnLine through the file kept open.
 * NodeOnLine and IsOnLine then search that snapshot without touching the file. A failed read
 * leaves no callers, just as an idle board does, so check the error before taking "not found" as
 * an answer.
 */
#include "common/callers_on_line.h"

#include <array>

#include "common/name_crc.h"
#include "common/remote_access_location.h"
#include "platform/error_text.h"

namespace merlan {
namespace {

// More nodes than any board runs; a file longer than this is read no further.
constexpr std::size_t kMostRecords = 65535;
constexpr std::size_t kRecordsPerRead = 64;

// Keeps the records of `bytes` that name someone; `firstNode` is the node of the first.
void TakeCallers(std::span<const std::uint8_t> bytes, std::int32_t firstNode,
                 std::vector<CallerOnLine>& callers) {
  for (std::size_t at = 0; at + kUserOnRecordSize <= bytes.size(); at += kUserOnRecordSize) {
    CallerOnLine caller;
    // The node comes from the record's place in the file, so skipped empty records still count:
    // the second read starts at record 64, node 65.
    caller.node = firstNode + static_cast<std::int32_t>(at / kUserOnRecordSize);
    caller.name.Load(bytes.subspan(at + user_on_offset::Name).first<36>());
    caller.handle.Load(bytes.subspan(at + user_on_offset::Handle).first<36>());
    if (!caller.name.empty() || !caller.handle.empty()) callers.push_back(caller);
  }
}

// Reads the records of the open file into `online`; returns 0 or the OS error number.
int ReadRecords(ReadOnlyFile& file, CallersOnLine& online) {
  std::array<std::uint8_t, kRecordsPerRead * kUserOnRecordSize> buffer;
  std::size_t records = 0;
  while (records < kMostRecords) {
    std::size_t filled = 0;
    const auto offset = static_cast<std::int64_t>(records * kUserOnRecordSize);
    if (const int error = file.ReadAt(offset, buffer, filled); error != 0) return error;
    // Only whole records count: 500 bytes hold two of 214, and the 72 left over are dropped.
    const std::size_t whole = filled / kUserOnRecordSize;
    TakeCallers(std::span(buffer).first(whole * kUserOnRecordSize),
                static_cast<std::int32_t>(records + 1), online.callers);
    records += whole;
    // A short read is taken as the end of the file.
    if (filled < buffer.size()) return 0;
  }
  return 0;
}

bool SameUnderRules(std::string_view left, std::string_view right, const UpcaseRules& rules) {
  // Without this, a user with no handle would match every caller with no handle.
  if (left.empty() || right.empty()) return false;
  if (rules.UsesAToZ() && SameName(left, right, UpcaseRule::kAToZ)) return true;
  return rules.UsesAccented() && SameName(left, right, UpcaseRule::kAccented);
}

}  // namespace

std::vector<std::string> UserOnPaths(const std::optional<std::string>& systemDirectory,
                                     const std::string& userFileDirectory,
                                     const EnvironmentLookup& environment) {
  std::vector<std::string> paths;
  if (systemDirectory)
    paths.push_back(UserFilePath(*systemDirectory, kUserOnFileName, environment));
  std::string beside = UserFilePath(userFileDirectory, kUserOnFileName, environment);
  // When both directories give the same path, it is listed once.
  if (paths.empty() || paths.front() != beside) paths.push_back(std::move(beside));
  return paths;
}

CallersOnLine ReadCallersOnLine(std::span<const std::string> paths) {
  CallersOnLine online;
  OpenCallersOnLine(paths, online);
  return online;
}

ReadOnlyFile OpenCallersOnLine(std::span<const std::string> paths, CallersOnLine& online) {
  online = CallersOnLine{};
  for (const std::string& path : paths) {
    ReadOnlyFile file;
    const int error = file.Open(path);
    // Only a missing file passes the search on; one that exists but fails to open or read ends it
    // with the error.
    if (IsNoSuchFile(error)) continue;
    online.path = path;
    online.error = error != 0 ? error : ReadRecords(file, online);
    if (online.error == 0) return file;
    // Batches read before the failure are dropped, so a partial list is never returned.
    online.callers.clear();
    return {};
  }
  return {};
}

int RereadCallersOnLine(ReadOnlyFile& file, CallersOnLine& online) {
  online.callers.clear();
  online.error = ReadRecords(file, online);
  if (online.error != 0) online.callers.clear();
  return online.error;
}

std::int32_t NodeOnLine(const CallersOnLine& online, std::string_view name, std::string_view handle,
                        const UpcaseRules& rules) {
  for (const CallerOnLine& caller : online.callers) {
    // Names and handles are compared crosswise, so a caller's handle can match the user's name.
    for (const std::string_view theirs : {caller.name.view(), caller.handle.view()}) {
      if (SameUnderRules(theirs, name, rules) || SameUnderRules(theirs, handle, rules)) {
        return caller.node;
      }
    }
  }
  return 0;
}

bool IsOnLine(const CallersOnLine& online, std::string_view name, std::string_view handle,
              const UpcaseRules& rules) {
  return NodeOnLine(online, name, handle, rules) != 0;
}

}  // namespace merlan
