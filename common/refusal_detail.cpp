/*
 * Builds the explanatory lines that stand below a refusal and lays them out. Host text is
 * converted to code page 437 as it becomes a piece, pieces are gathered into details, and
 * DetailLine joins them behind the indent. From there FoldRefusalDetails cuts the lines into
 * screen rows, while DetailLineText keeps each line whole and converts it to UTF-8. Folding sees
 * only the joined text, so a long path may be broken after its separators.
 */
#include "common/refusal_detail.h"

#include <algorithm>
#include <utility>

#include "common/settings_location.h"
#include "common/shell_word.h"
#include "platform/code_page_437.h"
#include "platform/error_text.h"

namespace merlan {
namespace {

constexpr const char* kIndent = "  ";
// Where a folded line goes on.
constexpr const char* kContinuation = "    ";

bool IsPathSeparator(char character) {
  return character == '/' || character == '\\';
}

// Where the first row of `text` ends: before a blank or after a separator, as late as
// the row allows; without either, where the row is full. `earliest` keeps an indent whole.
std::size_t RowEnd(std::string_view text, std::size_t room, std::size_t earliest) {
  // Reads text[room], so the text must be longer than the room, which the loop in FoldInto
  // ensures. For "  ab/cd ef", a room of 7 ends the row before the blank, giving "  ab/cd"; a room
  // of 6 falls back to 5, giving "  ab/".
  for (std::size_t end = room; end > earliest; --end) {
    if (text[end] == ' ' || IsPathSeparator(text[end - 1])) return end;
  }
  return room;
}

void FoldInto(std::string_view line, std::size_t width, std::vector<std::string>& rows) {
  std::string_view rest = line;
  std::string indent;
  std::size_t earliest = std::string_view(kIndent).size();
  while (indent.size() + rest.size() > width) {
    // The width must exceed the four blanks of a continued row; otherwise the room would be zero
    // or wrap around and the loop could not move on.
    const std::size_t room = width - indent.size();
    const std::size_t end = RowEnd(rest, room, earliest);
    std::string row = indent + std::string(rest.substr(0, end));
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(std::move(row));
    rest.remove_prefix(end);
    // Blanks at the break are dropped so that the next row starts exactly at its indent.
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
    indent = kContinuation;
    // The rest no longer carries the line's own indent, so a break may come as early as after its
    // first character.
    earliest = 0;
  }
  // Nothing is left when only blanks followed the last break, and then no blank row is added.
  if (!rest.empty() || rows.empty()) rows.push_back(indent + std::string(rest));
}

}  // namespace

DetailPiece TextPiece(std::string text) {
  return {std::move(text), false};
}

DetailPiece ShellPathPiece(std::string_view hostPath) {
  // The path is made whole before it becomes a shell word, so that the word covers all of it;
  // conversion comes last, so both steps work on host text.
  return {HostTextToCp437(ShellWord(AbsolutePathText(std::string(hostPath)))), true};
}

DetailPiece PathPiece(std::string_view hostPath) {
  return {HostTextToCp437(AbsolutePathText(std::string(hostPath))), true};
}

std::vector<std::string> FoldRefusalDetails(std::span<const RefusalDetail> details,
                                            std::size_t width) {
  std::vector<std::string> rows;
  for (const RefusalDetail& detail : details)
    FoldInto(DetailLine(detail), width, rows);
  return rows;
}

std::string DetailLine(const RefusalDetail& detail) {
  std::string line = kIndent;
  for (const DetailPiece& piece : detail)
    line += piece.text;
  return line;
}

std::string DetailLineText(const RefusalDetail& detail) {
  return Cp437ToUtf8(DetailLine(detail));
}

RefusalDetail OpenFailureDetail(std::string_view name, const std::string& hostPath, int error) {
  return {TextPiece(std::string(name) + ": "), PathPiece(hostPath),
          TextPiece(": " + HostTextToCp437(SystemErrorText(error)))};
}

std::vector<RefusalDetail> RemoteAccessFailureDetails(const RemoteAccessLookup& lookup,
                                                      const EnvironmentLookup& environment) {
  // An RA that is set but empty is treated as not set.
  if (!lookup.variable || lookup.variable->empty()) {
    return {
        {TextPiece("RA is not set: set it to the directory that holds CONFIG.RA, as for "
                   "Remote Access itself")}};
  }
  // RA is a DOS path as often as a host one; it is shown as given.
  RefusalDetail detail = {TextPiece("RA is " + HostTextToCp437(*lookup.variable) + "; ")};
  const RefusalDetail open = OpenFailureDetail("CONFIG.RA", lookup.configPath, lookup.openError);
  // The open failure joins the same detail, so that RA's value, the path tried and the reason read
  // as one line.
  detail.insert(detail.end(), open.begin(), open.end());
  std::vector<RefusalDetail> details = {detail};
  if (auto drive = UnmappedDriveDetail(*lookup.variable, environment)) {
    details.push_back(std::move(*drive));
  }
  return details;
}

std::optional<RefusalDetail> UnmappedDriveDetail(std::string_view dosPath,
                                                 const EnvironmentLookup& environment) {
  const std::optional<char> drive = DriveLetter(dosPath);
  // A path without a drive letter needs no mapping, nor does any path on a host that has drive
  // letters itself.
  if (!drive || HostHasDriveLetters()) return std::nullopt;
  const std::string variable = std::string(kDriveVariablePrefix) + *drive;
  // With no lookup function, or with a variable that is set but empty, the drive counts as not
  // mapped. For "D:\RA" the variable asked for is MERLAN_DRIVE_D.
  const std::optional<std::string> mapped = environment ? environment(variable) : std::nullopt;
  if (mapped && !mapped->empty()) return std::nullopt;
  return RefusalDetail{
      TextPiece(std::string(1, *drive) + ": is not mapped; set " + variable + " to its directory")};
}

}  // namespace merlan
