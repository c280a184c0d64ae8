#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/drive_map.h"
#include "common/short_text.h"
#include "common/upcase_rules.h"
#include "platform/read_only_file.h"

namespace merlan {

// USERON.BBS: one record per node, in node order, naming the caller that the node has on
// line; a node zeroes its record when the caller leaves.
inline constexpr std::size_t kUserOnRecordSize = 214;
inline constexpr const char* kUserOnFileName = "USERON.BBS";
namespace user_on_offset {
inline constexpr std::size_t Name = 0, Handle = 36;
}  // namespace user_on_offset

// The caller of one node, by the name and the handle that its record gives.
struct CallerOnLine {
  std::int32_t node = 0;  // 1 for the file's first record
  ShortText<35> name;
  ShortText<35> handle;
};

// Who was on line when USERON.BBS was read.
struct CallersOnLine {
  std::string path;  // the file read; empty when there was none, so nobody is on line
  int error = 0;     // the OS error number when the file is there but could not be read
  std::vector<CallerOnLine> callers;  // only the records that name someone
  bool readable() const { return error == 0; }
};

// Where USERON.BBS is looked for, in order: the system directory, when CONFIG.RA gave one,
// then beside the user files. Host paths, the drive mapped and the names matched in any case.
std::vector<std::string> UserOnPaths(const std::optional<std::string>& systemDirectory,
                                     const std::string& userFileDirectory,
                                     const EnvironmentLookup& environment);

// Reads the first of the paths that names a file. No file at all, or one shorter than a
// record, means that nobody is on line; a part record at the end is left out.
CallersOnLine ReadCallersOnLine(std::span<const std::string> paths);
// The same, the file kept open for reading again, as a node updates it in place: the open
// file, or a closed one when there was none or it could not be read (the error in `online`).
ReadOnlyFile OpenCallersOnLine(std::span<const std::string> paths, CallersOnLine& online);
// Reads the callers of the file that OpenCallersOnLine kept open again; 0 or the error.
int RereadCallersOnLine(ReadOnlyFile& file, CallersOnLine& online);

// Whether the user with this name and handle is on line: either of them equals, as the
// name lookup compares names under the base's upper-casing rules, the name or the handle
// of a caller. Empty texts match nothing.
bool IsOnLine(const CallersOnLine& online, std::string_view name, std::string_view handle,
              const UpcaseRules& rules);
// The node whose record names that user, the first if more do; 0 for none.
std::int32_t NodeOnLine(const CallersOnLine& online, std::string_view name, std::string_view handle,
                        const UpcaseRules& rules);

}  // namespace merlan
