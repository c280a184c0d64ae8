// The whole editor run on a settings file in a temporary directory. The input's first byte
// says whether MERLAN.CFG is missing (bit 0), whether it runs on past its record (bit 1)
// and what the closing keys answer to "Save Changes ?" (bit 2: Yes); the next 128 bytes
// are the record and the rest keys (see FuzzKeys), then Esc until the question, and the
// answer. The run must end normally with the caller's screen back; the bytes past the
// record stay as they were, and a saved record holds only what the editor can store.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/network_constants.h"
#include "common/scrambler.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "editor/editor_run.h"
#include "editor/key_codes.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text_screen.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using fuzzing::Require;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderSize = 1 + kSettingsRecordSize;
// More keys than that only make an input slow, not new.
constexpr std::size_t kMostKeyBytes = 4096;

const testing::TempDir& Dir() {
  // One directory for the session, removed at exit; each input writes the file anew.
  static const testing::TempDir dir;
  return dir;
}

// The question box puts "Save Changes ?" in yellow on red at row 6, from column 32.
bool QuestionShown() {
  constexpr std::string_view kQuestion = "Save Changes ?";
  const TextScreenImage& screen = VideoMemory();
  for (std::size_t i = 0; i < kQuestion.size(); ++i) {
    const auto offset = static_cast<std::size_t>(CellOffset(32 + static_cast<int>(i), 6));
    if (screen[offset] != static_cast<std::uint8_t>(kQuestion[i]) || screen[offset + 1] != 0x4E) {
      return false;
    }
  }
  return true;
}

SettingsRecord Decoded(const Bytes& bytes) {
  return DecodeSettings(
      std::span<const std::uint8_t, kSettingsRecordSize>(bytes.data(), kSettingsRecordSize));
}

// The line after the end names the file and whether the record was written.
void RequireTold(const std::string& told, bool saved, const std::string& path) {
  Require(told == (saved ? "Saved " : "No changes to ") + AbsolutePathText(path) + "\n",
          "the closing line is \"" + told + "\"");
}

// What a record the editor wrote over `before` must hold.
void CheckSaved(const Bytes& before, const Bytes& after) {
  namespace off = settings_offset;
  const SettingsRecord old = Decoded(before);
  const SettingsRecord saved = Decoded(after);
  Require(after[off::LogPath] <= 39 && after[off::KoraDatabasePath] <= 39,
          "a saved path is longer than 39 characters");
  if (old.SiteNumberEditable != 0) {
    Require(IsKnownSite(saved.SiteNumber), "a saved editable site number outside 1 to 80");
  } else {
    Require(saved.SiteNumber == old.SiteNumber, "a site number that is not editable changed");
  }
  Require(saved.DateFormat <= 1 || saved.DateFormat == old.DateFormat,
          "a saved date order other than 0 or 1");
  Require(std::equal(before.begin() + off::ReservedLong, before.begin() + off::LogPath,
                     after.begin() + off::ReservedLong) &&
              std::equal(before.begin() + off::ReservedByte, before.begin() + kSettingsRecordSize,
                         after.begin() + off::ReservedByte),
          "the signature, the editable mark or a reserved byte changed");
}

}  // namespace
}  // namespace merlan

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merlan;
  if (size < kHeaderSize) return 0;
  const bool missing = (data[0] & 1) != 0;
  const bool longer = (data[0] & 2) != 0;
  const bool answerYes = (data[0] & 4) != 0;
  const std::string path = Dir() / kSettingsFileName;
  std::filesystem::remove(path);

  std::optional<Bytes> before;
  if (!missing) {
    before.emplace(data + 1, data + kHeaderSize);
    for (int i = 0; longer && i < 72; ++i)
      before->push_back(static_cast<std::uint8_t>(i * 7 + 3));
    testing::WriteBytes(path, *before);
  }

  ResetConsole();
  const TextScreenImage callerScreen = VideoMemory();
  const std::size_t keyBytes = std::min(size - kHeaderSize, kMostKeyBytes);
  fuzzing::FuzzKeys keys(std::span(data + kHeaderSize, keyBytes), [answerYes] {
    if (QuestionShown()) return answerYes ? key_code::kEnter : key_code::kEscape;
    return key_code::kEscape;
  });
  const FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  std::ostringstream output;
  std::ostringstream errors;
  int code = -1;
  try {
    code = EditorMain(keys, SettingsFilePath(std::nullopt, Dir().path().string()), clock, output,
                      errors, [] {});
  } catch (const ScriptExhausted&) {
    Require(false, "the editor did not end on Esc and an answer");
  }
  Require(code == 0 && errors.str().empty(), "the run failed: " + errors.str());
  Require(VideoMemory() == callerScreen, "the caller's screen was not put back");

  Require(std::filesystem::exists(path), "MERLAN.CFG is gone");
  const Bytes after = testing::ReadBytes(path);
  if (before) {
    Require(after.size() == before->size(), "MERLAN.CFG changed its length");
    Require(std::equal(before->begin() + kSettingsRecordSize, before->end(),
                       after.begin() + kSettingsRecordSize),
            "a byte past the record changed");
    if (after != *before) CheckSaved(*before, after);
    RequireTold(output.str(), after != *before, path);
    return 0;
  }
  Require(after.size() == kSettingsRecordSize, "a new MERLAN.CFG is not one record long");
  const SettingsRecord created = Decoded(after);
  Require(UnscrambleText(created.Signature.view()) == "S/W", "a new file's signature is wrong");
  const SettingsRecord fresh = NewSettingsRecord(created.Signature.view());
  const SettingsBytes freshBytes = EncodeSettings(fresh);
  const Bytes freshFile(freshBytes.begin(), freshBytes.end());
  if (after != freshFile) CheckSaved(freshFile, after);
  RequireTold(output.str(), after != freshFile, path);
  return 0;
}
