// The settings record codec. The input's first 128 bytes are a MERLAN.CFG record: it
// decodes whatever it holds, every text within its maximum, and encodes back to the same
// bytes, so a program that reads and writes the record keeps what it does not change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/network_constants.h"
#include "common/settings_record.h"
#include "converter/site_addend.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merlan;
  if (size < kSettingsRecordSize) return 0;
  const std::span<const std::uint8_t, kSettingsRecordSize> stored(data, kSettingsRecordSize);
  const SettingsRecord settings = DecodeSettings(stored);
  fuzzing::Require(settings.LogPath.view().size() <= 39 &&
                       settings.KoraDatabasePath.view().size() <= 39 &&
                       settings.Signature.view().size() <= 8,
                   "a decoded text is longer than its field");
  const SettingsBytes encoded = EncodeSettings(settings);
  fuzzing::Require(std::equal(encoded.begin(), encoded.end(), stored.begin()),
                   "encoding the decoded record changed its bytes");
  fuzzing::Require(DecodeSettings(encoded) == settings, "the record does not decode the same");
  // The converter takes the site's addend only for a site it knows.
  const SiteAddendChoice addend = ChooseSiteAddend(settings.SiteNumber, std::nullopt);
  fuzzing::Require(addend.valid == IsKnownSite(settings.SiteNumber),
                   "a site number outside 1 to 80 chose an addend");
  return 0;
}
