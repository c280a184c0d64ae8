/*
 * Words the detail lines that go under a refusal, each built from text pieces with the host path
 * as a piece of its own. The callers hand in what they already found, such as an error number, a
 * size or a header, and the functions choose the wording by it. System error texts joined in here
 * are first turned into code page 437.
 */
#include "converter/refusal_details.h"

#include <utility>

#include "common/build_info.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "platform/code_page_437.h"
#include "platform/directory.h"
#include "platform/error_text.h"

namespace merlan {
namespace {

constexpr const char* kElision = "...";
// Header texts of a foreign database may be anything; this much of one is shown.
constexpr std::size_t kShownFoundText = 20;

// A header text as found, shown as the screen's own characters and kept short.
std::string Found(std::string_view text) {
  // Twenty bytes are shown whole; a text of 21 is cut to its first 20 and gets the dots, 23 in
  // all.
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
  // A directory that already ends in "/", as the root does, must not get a second one;
  // SettingsFailureDetail also compares the result whole with kSystemSettingsDirectory.
  return directory.ends_with('/') ? directory : directory + '/';
}

}  // namespace

RefusalDetail SettingsFailureDetail(const std::string& hostPath, int error, bool named) {
  // The order matters: a missing file named by the variable is told by its own path, any other
  // missing file by the directory searched, and what remains is a file that would not open.
  if (IsNoSuchFile(error) && named) {
    return {TextPiece("MERLAN.CFG: "), PathPiece(hostPath),
            TextPiece(", named by MERLAN_CFG: " + HostTextToCp437(SystemErrorText(error)))};
  }
  if (IsNoSuchFile(error)) {
    const std::string directory = DirectoryOf(AbsolutePathText(hostPath));
    if (directory.empty()) return {TextPiece("MERLAN.CFG: not found in the current directory")};
    // Only a package puts the converter where its settings are looked for there.
    if (directory == kSystemSettingsDirectory) {
      return {TextPiece("MERLAN.CFG: not found in "), PathPiece(directory),
              TextPiece("; make it with merlancfg " + directory + kSettingsFileName + ", or set " +
                        kSettingsPathVariable + " to the settings file")};
    }
    return {TextPiece("MERLAN.CFG: not found in "), PathPiece(directory)};
  }
  return {TextPiece("MERLAN.CFG: "), PathPiece(hostPath),
          TextPiece(" exists but cannot be opened: " + HostTextToCp437(SystemErrorText(error)))};
}

RefusalDetail UserCountDetail(std::string_view name, const std::string& hostPath,
                              std::int64_t bytes, std::size_t recordSize) {
  // Made signed so that the division and remainder below stay in signed arithmetic; the record
  // size must not be zero.
  const std::int64_t size = static_cast<std::int64_t>(recordSize);
  const std::int64_t users = bytes / size;
  std::string count = ": " + std::to_string(users) + (users == 1 ? " user" : " users");
  // With records of 100 bytes, a file of 250 gives "2 users and 50 bytes of a part record (250
  // bytes)".
  if (bytes % size != 0) {
    count += " and " + std::to_string(bytes % size) + " bytes of a part record (" +
             std::to_string(bytes) + " bytes)";
  }
  return {TextPiece(std::string(name) + ": "), PathPiece(hostPath), TextPiece(count)};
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
      why = NotAMemberDatabaseText(header.cutRecord);
      break;
    case KoraFault::kOtherKind:
      why =
          "wrong kind tag " + Quoted(header.found) + ", MERLAN.CFG expects " + Quoted(expectedKind);
      break;
    case KoraFault::kOtherBuild:
      why = "made for build " + Found(header.found) + " while this build is " + BuildDateText();
      break;
    case KoraFault::kNone:
      // The header is in order here, so the fault lies in the members: with 4 whole ones the cut
      // is in member 5. A whole database leaves the reason empty, so this is only for a check that
      // failed.
      if (!framing.whole) {
        why = "cut short at byte " + std::to_string(fileSize) + ", in member " +
              std::to_string(framing.wholeMembers + 1);
      }
      break;
  }
  return {TextPiece(std::string(kMemberDatabaseName) + ": "), PathPiece(hostPath),
          TextPiece(": " + why)};
}

}  // namespace merlan
