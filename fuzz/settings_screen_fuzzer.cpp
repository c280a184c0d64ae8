// The settings screen and its read-back. The input's first 128 bytes are the record, the
// rest keys (see FuzzKeys), then Esc until the screen is left. Afterwards the record holds
// only what the screen can store: texts within their maxima, a site number from 1 to 80
// when it is editable and as it was otherwise, a date order of 0 or 1 unless the stored
// one was kept, and the reserved fields, signature and editable mark as they were.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/build_info.h"
#include "common/network_constants.h"
#include "common/settings_record.h"
#include "common/shared_library.h"
#include "editor/key_codes.h"
#include "editor/settings_form.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_keys.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace merlan {
namespace {

using fuzzing::Require;

// Bytes the screen has no field for.
bool SameOutsideTheFields(const SettingsBytes& before, const SettingsBytes& after) {
  namespace off = settings_offset;
  const auto same = [&](std::size_t from, std::size_t to) {
    return std::equal(before.begin() + static_cast<std::ptrdiff_t>(from),
                      before.begin() + static_cast<std::ptrdiff_t>(to),
                      after.begin() + static_cast<std::ptrdiff_t>(from));
  };
  return same(off::ReservedLong, off::LogPath) && same(off::ReservedByte, kSettingsRecordSize);
}

}  // namespace
}  // namespace merlan

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merlan;
  if (size < kSettingsRecordSize) return 0;
  static const DecodedBuildInfo build = DecodeBuildInfo(BuildInfo());
  static const FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  InitSharedLibrary(clock);
  ResetConsole();

  SettingsBytes stored{};
  std::copy_n(data, kSettingsRecordSize, stored.begin());
  const SettingsRecord before = DecodeSettings(stored);
  SettingsRecord settings = before;
  fuzzing::FuzzKeys keys(std::span(data + kSettingsRecordSize, size - kSettingsRecordSize),
                         [] { return key_code::kEscape; });
  try {
    SettingsScreen(keys, settings, build);
  } catch (const ScriptExhausted&) {
    Require(false, "the settings screen was not left with Esc");
  }

  const SettingsBytes after = EncodeSettings(settings);
  Require(after[settings_offset::LogPath] <= 39 && after[settings_offset::KoraDatabasePath] <= 39,
          "a path is longer than 39 characters");
  if (before.SiteNumberEditable != 0) {
    Require(IsKnownSite(settings.SiteNumber), "an editable site number outside 1 to 80");
  } else {
    Require(settings.SiteNumber == before.SiteNumber, "a site number that is not editable changed");
  }
  Require(settings.DateFormat <= 1 || settings.DateFormat == before.DateFormat,
          "a date order other than 0 or 1 was stored");
  Require(SameOutsideTheFields(stored, after), "a byte the screen has no field for changed");
  return 0;
}
