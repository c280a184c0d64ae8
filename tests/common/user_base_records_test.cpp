/*
 * Checks the byte layout of the user and index records in both directions. Each table row is
 * written through the record's own code and compared with raw bytes; then those bytes are planted
 * in a fresh record and read back. A writer and a reader that agree with each other on a wrong
 * offset therefore still fail.
 */
#include "common/user_base_records.h"
#include "tests/support/record_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace merlan {
namespace {

using testing::TextBytes;

// Every byte of the record but those from `offset` on must still be zero.
void ExpectOnlyTheseBytes(const std::uint8_t* record, std::size_t size, std::size_t offset,
                          const std::vector<std::uint8_t>& expected) {
  for (std::size_t i = 0; i < size; ++i) {
    // The range test has to guard the lookup below: `i - offset` is unsigned and would wrap for
    // bytes before the field.
    const bool inField = i >= offset && i < offset + expected.size();
    EXPECT_EQ(record[i], inField ? expected[i - offset] : 0) << "byte " << i;
  }
}

// The texts are longer than their fields, so that a field written too wide shows.
const std::string kLongName = "Abcdefghijklmnopqrstuvwxyz012345678+extra";
// Both texts have 35 characters before the plus sign, what a 36-byte field holds behind its length
// byte.
const std::string kLongHandle = "zyxwvutsrqponmlkjihgfedcbaZYXWVUTSR+extra";

TEST(CommonUserRecord, EveryFieldAtItsOffset) {
  struct Field {
    const char* name;
    std::size_t offset;
    // Stated apart from `bytes`, so a mistyped expectation stops the test before any record is
    // compared.
    std::size_t width;
    std::vector<std::uint8_t> bytes;
    std::function<void(RaUserRecord&)> write;
    std::function<bool(const RaUserRecord&)> readsBack;
  };
  // Numbers are expected low byte first: 0xA1B2C3D4 is stored as D4 C3 B2 A1. The date takes nine
  // bytes, its length and eight characters.
  const std::vector<Field> fields = {
      {"Name", 0, 36, TextBytes(kLongName.substr(0, 35)),
       [](RaUserRecord& user) { user.SetName(kLongName); },
       [](const RaUserRecord& user) { return user.Name().view() == kLongName.substr(0, 35); }},
      {"Handle", 266, 36, TextBytes(kLongHandle.substr(0, 35)),
       [](RaUserRecord& user) { user.SetHandle(kLongHandle); },
       [](const RaUserRecord& user) { return user.Handle().view() == kLongHandle.substr(0, 35); }},
      {"PasswordCrc",
       383,
       4,
       {0xD4, 0xC3, 0xB2, 0xA1},
       [](RaUserRecord& user) { user.SetPasswordCrc(0xA1B2C3D4); },
       [](const RaUserRecord& user) { return user.PasswordCrc() == 0xA1B2C3D4; }},
      {"Attribute",
       434,
       1,
       {0x91},
       [](RaUserRecord& user) { user.Attribute() = 0x91; },
       [](const RaUserRecord& user) { return user.Attribute() == 0x91; }},
      {"Security",
       450,
       2,
       {0x72, 0x71},
       [](RaUserRecord& user) { user.SetSecurity(0x7172); },
       [](const RaUserRecord& user) { return user.Security() == 0x7172; }},
      {"SubscriptionDate", 905, 9, TextBytes("12-31-27"),
       [](RaUserRecord& user) { user.SetSubscriptionDate("12-31-27+extra"); },
       [](const RaUserRecord& user) { return user.SubscriptionDate().view() == "12-31-27"; }},
  };
  // The offsets below count on this size; the last field ends at 905 + 9 = 914, so the copy into
  // `placed` stays inside the record.
  ASSERT_EQ(sizeof(RaUserRecord::bytes), 1016u);
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    ASSERT_EQ(field.bytes.size(), field.width);
    RaUserRecord written;
    field.write(written);
    ExpectOnlyTheseBytes(written.bytes.data(), written.bytes.size(), field.offset, field.bytes);

    // A second record, so that the getter sees only the planted bytes and nothing the setter left.
    RaUserRecord placed;
    std::copy(field.bytes.begin(), field.bytes.end(), placed.bytes.begin() + field.offset);
    EXPECT_TRUE(field.readsBack(placed));
  }
}

TEST(CommonIndexRecord, EveryFieldAtItsOffset) {
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
    // Serves as the input to Encode and as the result expected from Decode. The other checksum is
    // zero, so swapped fields show.
    RaIndexRecord record;
  };
  const Field fields[] = {
      {"NameCrc", 0, 4, {0xA1B2C3D4, 0}},
      {"HandleCrc", 4, 4, {0, 0xA1B2C3D4}},
  };
  const std::vector<std::uint8_t> crcBytes = {0xD4, 0xC3, 0xB2, 0xA1};
  ASSERT_EQ(kIndexRecordSize, 8u);
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    ASSERT_EQ(crcBytes.size(), field.width);
    const auto encoded = field.record.Encode();
    ExpectOnlyTheseBytes(encoded.data(), encoded.size(), field.offset, crcBytes);

    // The braces zero the four bytes that the copy leaves alone; the checks below compare that
    // checksum too.
    std::array<std::uint8_t, 8> placed{};
    std::copy(crcBytes.begin(), crcBytes.end(), placed.begin() + field.offset);
    const RaIndexRecord decoded = RaIndexRecord::Decode(placed);
    EXPECT_EQ(decoded.NameCrc, field.record.NameCrc);
    EXPECT_EQ(decoded.HandleCrc, field.record.HandleCrc);
  }
}

}  // namespace
}  // namespace merlan
