/*
 * Supplies tests with a filled settings record and with the encoded bytes of a record. SavedRecord
 * starts from NewSettingsRecord and overwrites fields one by one; BytesOf copies the encoder's
 * array into a vector.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "common/scrambler.h"
#include "common/settings_record.h"

namespace merlan::testing {

// A file this program saved earlier: every field set, the reserved ones too.
inline SettingsRecord SavedRecord() {
  SettingsRecord settings = NewSettingsRecord(ScrambleTextWithKey("S/W", 3));
  settings.Credit = 100;
  settings.Pending = 1200;
  settings.ReservedLong = 0xDEADBEEF;
  settings.LogPath.Assign("C:\\MERLAN\\LOG");
  settings.KoraDatabasePath.Assign("D:\\KORA");
  settings.Flags = {1, 2, 3, 4};
  settings.ScreenLength = 24;
  settings.BasicSecurity = 10;
  settings.Group = 3;
  settings.Attribute = 0x0C;
  settings.Attribute2 = 0x01;
  settings.DateFormat = 0;
  settings.Language = 2;
  settings.DefaultProtocol = 'Z';
  settings.SiteNumber = 7;
  settings.ReservedByte = 0x5A;
  // Eight different values, so a byte that is lost, shifted or swapped shows up in a comparison.
  settings.ReservedTail = {9, 8, 7, 6, 5, 4, 3, 2};
  return settings;
}

inline std::vector<std::uint8_t> BytesOf(const SettingsRecord& settings) {
  const SettingsBytes bytes = EncodeSettings(settings);
  return {bytes.begin(), bytes.end()};
}

}  // namespace merlan::testing
