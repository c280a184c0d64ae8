/*
 * Pins the byte layout of the 128-byte settings record by encoding known records and decoding
 * known bytes. Integers are little-endian, and a text is a length byte followed by its characters
 * in a field of fixed size. Encoding must give back exactly the bytes that were decoded, even
 * those without meaning, so that saving a record changes nothing but the fields that were set.
 */
#include "common/settings_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/network_constants.h"
#include "common/scrambler.h"
#include "tests/support/record_bytes.h"

namespace merlan {
namespace {

using testing::TextBytes;

// Values differ between neighbouring fields, and the larger positive integers also between their
// bytes, so swapped fields or a reversed byte order show up. The negative numbers and the 0xF3 in
// the signature would expose a lost sign or a mangled high character.
SettingsRecord DistinctRecord() {
  SettingsRecord settings;
  settings.Credit = 0x04030201;
  settings.Pending = -2;
  settings.ReservedLong = 0x0C0B0A09;
  settings.LogPath.Assign("C:\\LOG");
  settings.KoraDatabasePath.Assign("D:\\KORA\\DB");
  settings.Flags = {0x11, 0x22, 0x33, 0x44};
  settings.ScreenLength = 0x6162;
  settings.BasicSecurity = 0x7172;
  settings.Group = 0x8182;
  settings.Attribute = 0x91;
  settings.Attribute2 = 0x92;
  settings.DateFormat = 1;
  settings.Language = 0xA5;
  settings.DefaultProtocol = 'Z';
  settings.SiteNumber = -3;
  settings.ReservedByte = 0xB6;
  settings.ReservedTail = {1, 2, 3, 4, 5, 6, 7, 8};
  settings.Signature.Assign("\x01\x02\xF3");
  settings.SiteNumberEditable = 0xC7;
  return settings;
}

TEST(CommonSettingsRecord, EveryFieldAtItsOffset) {
  struct Field {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // LogPath runs from byte 12 to byte 51, length byte included, so it holds at most 39 characters
  // before KoraDatabasePath starts at 52.
  const std::vector<Field> fields = {
      {"Credit", 0, {0x01, 0x02, 0x03, 0x04}},
      {"Pending", 4, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"ReservedLong", 8, {0x09, 0x0A, 0x0B, 0x0C}},
      {"LogPath", 12, TextBytes("C:\\LOG")},
      {"KoraDatabasePath", 52, TextBytes("D:\\KORA\\DB")},
      {"Flags", 92, {0x11, 0x22, 0x33, 0x44}},
      {"ScreenLength", 96, {0x62, 0x61}},
      {"BasicSecurity", 98, {0x72, 0x71}},
      {"Group", 100, {0x82, 0x81}},
      {"Attribute", 102, {0x91}},
      {"Attribute2", 103, {0x92}},
      {"DateFormat", 104, {0x01}},
      {"Language", 105, {0xA5}},
      {"DefaultProtocol", 106, {'Z'}},
      {"SiteNumber", 107, {0xFD, 0xFF}},
      {"ReservedByte", 109, {0xB6}},
      {"ReservedTail", 110, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"Signature", 118, {3, 0x01, 0x02, 0xF3}},
      {"SiteNumberEditable", 127, {0xC7}},
  };
  const SettingsRecord settings = DistinctRecord();
  const SettingsBytes bytes = EncodeSettings(settings);
  std::vector<bool> covered(kSettingsRecordSize, false);
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    for (std::size_t i = 0; i < field.bytes.size(); ++i) {
      EXPECT_EQ(bytes[field.offset + i], field.bytes[i]) << "byte " << field.offset + i;
      // Marked bytes are left out of the zero check below, which therefore covers the unused ends
      // of the text fields.
      covered[field.offset + i] = true;
    }
  }
  // Bytes behind the texts of a fresh record are zero.
  for (std::size_t i = 0; i < kSettingsRecordSize; ++i) {
    if (!covered[i]) {
      EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
  }
  EXPECT_EQ(DecodeSettings(bytes), settings);
}

TEST(CommonSettingsRecord, NewFileBytes) {
  for (const std::string& signature : {ScrambleTextWithKey(kKindTag, 1),
                                       ScrambleTextWithKey(kKindTag, 9), ScrambleText(kKindTag)}) {
    const SettingsBytes bytes = EncodeSettings(NewSettingsRecord(signature));
    ASSERT_EQ(bytes.size(), 128u);
    ASSERT_EQ(signature.size(), 4u);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "byte " << i);
      // Besides the four signature characters and their length at 118, a new record has two bytes
      // that are not zero: 64, the code of '@', as DefaultProtocol and 1 as SiteNumberEditable.
      if (i == 106) {
        EXPECT_EQ(bytes[i], 64);
      } else if (i == 127) {
        EXPECT_EQ(bytes[i], 1);
      } else if (i == 118) {
        EXPECT_EQ(bytes[i], 4);
      } else if (i >= 119 && i <= 122) {
        EXPECT_EQ(bytes[i], static_cast<std::uint8_t>(signature[i - 119]));
      } else {
        EXPECT_EQ(bytes[i], 0);
      }
    }
    EXPECT_EQ(UnscrambleText(DecodeSettings(bytes).Signature.view()), "S/W");
  }
}

TEST(CommonSettingsRecord, ArbitraryBytesRoundTripUnchanged) {
  // Length bytes above a field's capacity and bytes behind a text must survive as read.
  std::vector<SettingsBytes> patterns(4);
  for (std::size_t i = 0; i < kSettingsRecordSize; ++i) {
    // Puts (12 * 37 + 11) modulo 256 = 199 into the length byte of LogPath, far above its 39
    // places.
    patterns[0][i] = static_cast<std::uint8_t>(i * 37 + 11);
    patterns[1][i] = 0xFF;
    patterns[2][i] = static_cast<std::uint8_t>(255 - i);
    patterns[3][i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x80 : i);
  }
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    EXPECT_EQ(EncodeSettings(DecodeSettings(patterns[p])), patterns[p]) << "pattern " << p;
  }
}

TEST(CommonSettingsRecord, ShorterTextKeepsTheOldBytesBehindIt) {
  SettingsRecord settings;
  settings.LogPath.Assign("ABCDEFGHIJKLMNOPQRST");
  // The round trip brings the twenty characters back as record bytes; assigning five then replaces
  // the length and bytes 13 to 17, while F to T stay in bytes 18 to 32.
  SettingsRecord reread = DecodeSettings(EncodeSettings(settings));
  reread.LogPath.Assign("vwxyz");
  const SettingsBytes bytes = EncodeSettings(reread);
  EXPECT_EQ(bytes[12], 5);
  EXPECT_EQ(std::string(bytes.begin() + 13, bytes.begin() + 18), "vwxyz");
  EXPECT_EQ(std::string(bytes.begin() + 18, bytes.begin() + 33), "FGHIJKLMNOPQRST");
  EXPECT_EQ(DecodeSettings(bytes).LogPath.str(), "vwxyz");
}

TEST(CommonSettingsRecord, SignedFieldsDecodeWithTheirSign) {
  SettingsBytes bytes{};
  for (std::size_t i = 0; i < 4; ++i)
    bytes[i] = 0xFF;
  // Bytes 4 to 7 become 00 00 00 80 and bytes 107 and 108 become 00 80; with the highest byte
  // last, just the sign bit is set in both.
  bytes[7] = 0x80;
  bytes[107] = 0x00;
  bytes[108] = 0x80;
  const SettingsRecord settings = DecodeSettings(bytes);
  EXPECT_EQ(settings.Credit, -1);
  EXPECT_EQ(settings.Pending, INT32_MIN);
  EXPECT_EQ(settings.SiteNumber, INT16_MIN);
}

}  // namespace
}  // namespace merlan
