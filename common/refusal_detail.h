#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/drive_map.h"
#include "common/remote_access_location.h"

namespace merlan {

// A row that filled all 80 columns would leave an empty row behind it.
inline constexpr std::size_t kDetailRowWidth = 79;

// A refusal keeps the one line that sysops know; the lines below it say which file was
// meant, the host path that was tried and why it would not do. The converter shows them
// under its refusals and the tools under theirs.

// A piece of a detail line, in code page 437; `path` marks a host path, shown whole.
struct DetailPiece {
  std::string text;
  bool path = false;
  bool operator==(const DetailPiece&) const = default;
};
using RefusalDetail = std::vector<DetailPiece>;

// A piece of plain text, in code page 437.
DetailPiece TextPiece(std::string text);

// A host path as a piece; a relative one is shown as the whole host path it became.
DetailPiece PathPiece(std::string_view hostPath);

// A host path in a command that an advice line gives: the whole path, as one shell word,
// shown as PathPiece shows a path.
DetailPiece ShellPathPiece(std::string_view hostPath);

// The detail lines as screen rows of at most `width` characters: each line, which begins
// with two blanks, is folded at a blank or after a path separator, never inside a word
// that fits a row, and goes on in the next rows indented by four blanks.
std::vector<std::string> FoldRefusalDetails(std::span<const RefusalDetail> details,
                                            std::size_t width = kDetailRowWidth);

// The whole line of a detail, two blanks first, its paths as they are.
std::string DetailLine(const RefusalDetail& detail);

// The whole line of a detail as UTF-8, for a stream off the screen.
std::string DetailLineText(const RefusalDetail& detail);

// A data file that would not open: its name, the host path tried and the system's reason.
RefusalDetail OpenFailureDetail(std::string_view name, const std::string& hostPath, int error);

// CONFIG.RA: what RA holds, the host path tried and the system's reason, or what to set
// RA to when it is not set; and the drive of RA's DOS path when it is not mapped.
std::vector<RefusalDetail> RemoteAccessFailureDetails(const RemoteAccessLookup& lookup,
                                                      const EnvironmentLookup& environment);

// When the DOS path starts with a drive that no MERLAN_DRIVE_ variable maps, the line
// that says which variable maps it; otherwise nothing.
std::optional<RefusalDetail> UnmappedDriveDetail(std::string_view dosPath,
                                                 const EnvironmentLookup& environment);

}  // namespace merlan
