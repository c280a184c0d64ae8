#include "converter/refusal_details.h"

#include <algorithm>
#include <utility>

#include "common/build_info.h"
#include "platform/code_page_437.h"
#include "platform/error_text.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

constexpr const char* kIndent = "  ";
constexpr const char* kElision = "...";
// A path is never shortened below this, so that its start and its file name still show.
constexpr std::size_t kShortestPath = 16;
// Header texts of a foreign database may be anything; this much of one is shown.
constexpr std::size_t kShownFoundText = 20;

DetailPiece Text(std::string text) {
  return {std::move(text), false};
}

DetailPiece Path(std::string_view hostPath) {
  return {HostTextToCp437(hostPath), true};
}

std::size_t LineLength(const RefusalDetail& detail) {
  std::size_t length = std::string_view(kIndent).size();
  for (const DetailPiece& piece : detail)
    length += piece.text.size();
  return length;
}

// Keeps the start and the end of the text, `size` characters in all.
void ElideMiddle(std::string& text, std::size_t size) {
  const std::size_t elision = std::string_view(kElision).size();
  const std::size_t kept = size - elision;
  const std::size_t head = kept / 2;
  const std::size_t tail = kept - head;
  text = text.substr(0, head) + kElision + text.substr(text.size() - tail);
}

std::string Fitted(RefusalDetail detail, std::size_t limit) {
  std::size_t length = LineLength(detail);
  while (length > limit) {
    DetailPiece* longest = nullptr;
    for (DetailPiece& piece : detail) {
      if (piece.path && (longest == nullptr || piece.text.size() > longest->text.size())) {
        longest = &piece;
      }
    }
    if (longest == nullptr || longest->text.size() <= kShortestPath) break;
    const std::size_t excess = length - limit;
    const std::size_t size =
        longest->text.size() - std::min(excess, longest->text.size() - kShortestPath);
    length -= longest->text.size() - size;
    ElideMiddle(longest->text, size);
  }
  std::string line = kIndent;
  for (const DetailPiece& piece : detail)
    line += piece.text;
  if (line.size() > limit) line.resize(limit);
  return line;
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

std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
}

}  // namespace

std::vector<std::string> FitRefusalDetails(std::span<const RefusalDetail> details, int rows) {
  std::vector<std::string> lines;
  if (details.empty()) return lines;
  const int share = std::max(1, rows / static_cast<int>(details.size()));
  // A line that filled its last row would leave an empty row behind it.
  const auto limit = static_cast<std::size_t>(share * kScreenColumns - 1);
  for (const RefusalDetail& detail : details)
    lines.push_back(Fitted(detail, limit));
  return lines;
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
    const std::string directory = DirectoryOf(hostPath);
    if (directory.empty()) return {Text("MERLAN.CFG: not found in the current directory")};
    return {Text("MERLAN.CFG: not found in "), Path(directory)};
  }
  return {Text("MERLAN.CFG: "), Path(hostPath),
          Text(" exists but cannot be opened: " + HostTextToCp437(SystemErrorText(error)))};
}

RefusalDetail RemoteAccessFailureDetail(const RemoteAccessLookup& lookup) {
  RefusalDetail detail;
  if (lookup.variable) {
    detail = {Text("RA is "), Path(*lookup.variable), Text("; ")};
  } else {
    detail = {Text("RA is not set; ")};
  }
  const RefusalDetail open = OpenFailureDetail("CONFIG.RA", lookup.configPath, lookup.openError);
  detail.insert(detail.end(), open.begin(), open.end());
  return detail;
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
