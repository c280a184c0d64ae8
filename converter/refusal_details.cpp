#include "converter/refusal_details.h"

#include <algorithm>
#include <utility>

#include "common/build_info.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "platform/code_page_437.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

constexpr const char* kIndent = "  ";
// Where a folded line goes on.
constexpr const char* kContinuation = "    ";
constexpr const char* kElision = "...";
// Header texts of a foreign database may be anything; this much of one is shown.
constexpr std::size_t kShownFoundText = 20;

DetailPiece Text(std::string text) {
  return {std::move(text), false};
}

// A relative path is shown as the whole host path it became.
DetailPiece Path(std::string_view hostPath) {
  return {HostTextToCp437(AbsolutePathText(std::string(hostPath))), true};
}

bool IsPathSeparator(char character) {
  return character == '/' || character == '\\';
}

// Where the first row of `text` ends: before a blank or after a separator, as late as
// the row allows; without either, where the row is full. `earliest` keeps an indent whole.
std::size_t RowEnd(std::string_view text, std::size_t room, std::size_t earliest) {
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
    const std::size_t room = width - indent.size();
    const std::size_t end = RowEnd(rest, room, earliest);
    std::string row = indent + std::string(rest.substr(0, end));
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(std::move(row));
    rest.remove_prefix(end);
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
    indent = kContinuation;
    earliest = 0;
  }
  if (!rest.empty() || rows.empty()) rows.push_back(indent + std::string(rest));
}

// A header text as found, shown as the screen's own characters and kept short.
std::string Found(std::string_view text) {
  if (text.size() <= kShownFoundText) return std::string(text);
  return std::string(text.substr(0, kShownFoundText)) + kElision;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += Found(text);
  quoted += '"';
  return quoted;
}

// The directory with its closing "/", or nothing for a bare name.
std::string DirectoryOf(const std::string& hostPath) {
  if (hostPath.find('/') == std::string::npos) return {};
  const std::string directory = ParentDirectory(hostPath);
  return directory.ends_with('/') ? directory : directory + '/';
}

}  // namespace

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

RefusalDetail OpenFailureDetail(std::string_view name, const std::string& hostPath, int error) {
  return {Text(std::string(name) + ": "), Path(hostPath),
          Text(": " + HostTextToCp437(SystemErrorText(error)))};
}

RefusalDetail SettingsFailureDetail(const std::string& hostPath, int error, bool named) {
  if (IsNoSuchFile(error) && named) {
    return {Text("MERLAN.CFG: "), Path(hostPath),
            Text(", named by MERLAN_CFG: " + HostTextToCp437(SystemErrorText(error)))};
  }
  if (IsNoSuchFile(error)) {
    const std::string directory = DirectoryOf(AbsolutePathText(hostPath));
    if (directory.empty()) return {Text("MERLAN.CFG: not found in the current directory")};
    // Only a package puts the converter where its settings are looked for there.
    if (directory == kSystemSettingsDirectory) {
      return {Text("MERLAN.CFG: not found in "), Path(directory),
              Text("; make it with merlancfg " + directory + kSettingsFileName + ", or set " +
                   kSettingsPathVariable + " to the settings file")};
    }
    return {Text("MERLAN.CFG: not found in "), Path(directory)};
  }
  return {Text("MERLAN.CFG: "), Path(hostPath),
          Text(" exists but cannot be opened: " + HostTextToCp437(SystemErrorText(error)))};
}

std::vector<RefusalDetail> RemoteAccessFailureDetails(const RemoteAccessLookup& lookup,
                                                      const EnvironmentLookup& environment) {
  if (!lookup.variable || lookup.variable->empty()) {
    return {
        {Text("RA is not set: set it to the directory that holds CONFIG.RA, as for "
              "Remote Access itself")}};
  }
  // RA is a DOS path as often as a host one; it is shown as given.
  RefusalDetail detail = {Text("RA is " + HostTextToCp437(*lookup.variable) + "; ")};
  const RefusalDetail open = OpenFailureDetail("CONFIG.RA", lookup.configPath, lookup.openError);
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
  if (!drive) return std::nullopt;
  const std::string variable = std::string(kDriveVariablePrefix) + *drive;
  const std::optional<std::string> mapped = environment ? environment(variable) : std::nullopt;
  if (mapped && !mapped->empty()) return std::nullopt;
  return RefusalDetail{
      Text(std::string(1, *drive) + ": is not mapped; set " + variable + " to its directory")};
}

RefusalDetail LogFailureDetail(const std::string& hostPath, int error) {
  return OpenFailureDetail("MERLAN.LOG", hostPath, error);
}

RefusalDetail MemberDatabaseDetail(const std::string& hostPath, const KoraHeader& header,
                                   const MemberFraming& framing, std::int64_t fileSize,
                                   std::string_view expectedKind) {
  std::string why;
  switch (header.fault) {
    case KoraFault::kEmpty:
      why = "empty";
      break;
    case KoraFault::kCutShort:
      why = "cut short at byte " + std::to_string(fileSize) + ", in the header";
      break;
    case KoraFault::kOtherKind:
      why =
          "wrong kind tag " + Quoted(header.found) + ", MERLAN.CFG expects " + Quoted(expectedKind);
      break;
    case KoraFault::kOtherBuild:
      why = "made for build " + Found(header.found) + " while this build is " + BuildDateText();
      break;
    case KoraFault::kNone:
      if (!framing.whole) {
        why = "cut short at byte " + std::to_string(fileSize) + ", in member " +
              std::to_string(framing.wholeMembers + 1);
      }
      break;
  }
  return {Text(std::string(kMemberDatabaseName) + ": "), Path(hostPath), Text(": " + why)};
}

}  // namespace merlan
