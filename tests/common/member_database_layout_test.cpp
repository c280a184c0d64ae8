// The member database's layout pinned at literal offsets: the writer must make these
// bytes and the reader must take these fields from them.

#include "common/member_database_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/member_database_reader.h"
#include "common/member_database_writer.h"
#include "common/scrambler.h"

namespace merlan {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemberTrailer, EveryFieldAtItsOffset) {
  // Stored bytes are the value's bytes, most significant first, each rotated right by 3.
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
    std::vector<std::uint8_t> stored;
    std::int32_t value;
  };
  const Field fields[] = {
      {"MemberNumber", 0, 4, {0x40, 0x30, 0x08, 0xD2}, 42025110},
      {"SecurityLevel", 4, 2, {0x01, 0x80}, 0x0804},
      {"ExpiryDate", 6, 4, {0x01, 0x80, 0x20, 0x02}, 0x08040110},
      {"ActionCode", 10, 1, {0xA0}, 5},
  };
  using Values = std::array<std::int32_t, 4>;
  const auto decoded = [](const MemberTrailer& trailer) {
    return Values{trailer.MemberNumber(), trailer.SecurityLevel(), trailer.ExpiryDate(),
                  trailer.ActionCode()};
  };
  const auto encoded = [](const Values& values) {
    return EncodeMemberTrailer(values[0], static_cast<std::uint16_t>(values[1]), values[2],
                               static_cast<std::uint8_t>(values[3]));
  };
  ASSERT_EQ(kMemberTrailerLength, 11u);
  MemberTrailer whole;
  Values wholeValues{};
  for (std::size_t f = 0; f < std::size(fields); ++f) {
    const Field& field = fields[f];
    SCOPED_TRACE(field.name);
    ASSERT_EQ(field.stored.size(), field.width);
    MemberTrailer alone;
    std::copy(field.stored.begin(), field.stored.end(), alone.bytes.begin() + field.offset);
    std::copy(field.stored.begin(), field.stored.end(), whole.bytes.begin() + field.offset);
    Values values{};
    values[f] = field.value;
    wholeValues[f] = field.value;
    EXPECT_EQ(decoded(alone), values);
    EXPECT_EQ(encoded(values), alone.bytes);
  }
  // All together, so that a field read too wide takes in its neighbour's bytes.
  EXPECT_EQ(decoded(whole), wholeValues);
  EXPECT_EQ(encoded(wholeValues), whole.bytes);
}

// Each record is its text count, each text's length and bytes, then its trailer: none for
// the three header records, the 11-byte member trailer for a member.
TEST(MemberDatabaseLayout, RecordsAtTheirOffsets) {
  // "S/W" scrambled with key 2, the empty text with key 9, and "xy" with key 3.
  const Bytes header = {0x01, 0x04, 0x19, 0x95, 0x66, 0xC5,  // kind tag at 0
                        0x01, 0x01, 0x9C,                    // build date at 6
                        0x01, 0x01, '1'};                    // member count at 9, plain
  const Bytes member = {0x03,                                // three texts
                        0x03, 0x99, 0x1F, 0xCF,              // the name at 1
                        0x00,                                // an empty text at 5
                        0x01, 'x',                           // one more at 6
                        0x40, 0x30, 0x08, 0xD2,              // member number at 8
                        0x01, 0x80,                          // security level at 12
                        0x01, 0x80, 0x20, 0x02,              // expiry date at 14
                        0xA0};                               // action at 18
  const KoraMember xy{"xy", 42025110, 0x0804, 0x08040110, 5, {"", "x"}};

  Bytes written;
  AppendKoraHeader(written, "S/W", "", "1", {2, 9, {}});
  EXPECT_EQ(written, header);
  written.clear();
  AppendKoraMember(written, xy, 3);
  EXPECT_EQ(written, member);

  Bytes database = header;
  database.insert(database.end(), member.begin(), member.end());
  KoraStream stream(database);
  KoraUserRecord record;
  const std::array<std::string, 3> plain = {"S/W", "", "1"};
  for (std::size_t index = 0; index < kHeaderRecordCount; ++index) {
    ASSERT_TRUE(ReadKoraRecord(stream, record, {})) << index;
    ASSERT_EQ(record.texts.size(), 1u) << index;
    const std::string text(KoraRecordText(record, 1));
    EXPECT_EQ(index == 2 ? text : UnscrambleText(text), plain[index]) << index;
  }
  EXPECT_EQ(stream.Position(), 12);
  MemberTrailer trailer;
  ASSERT_TRUE(ReadKoraRecord(stream, record, trailer.bytes));
  ASSERT_EQ(record.texts.size(), 3u);
  EXPECT_EQ(UnscrambleText(KoraRecordText(record, 1)), "xy");
  EXPECT_EQ(ScrambleKeyOf(std::string(KoraRecordText(record, 1))), std::optional<std::uint8_t>(3));
  EXPECT_EQ(KoraRecordText(record, 2), "");
  EXPECT_EQ(KoraRecordText(record, 3), "x");
  EXPECT_EQ(trailer.MemberNumber(), xy.memberNumber);
  EXPECT_EQ(trailer.SecurityLevel(), xy.securityLevel);
  EXPECT_EQ(trailer.ExpiryDate(), xy.expiryDate);
  EXPECT_EQ(trailer.ActionCode(), xy.actionCode);
  EXPECT_TRUE(stream.Eof());
}

}  // namespace
}  // namespace merlan
