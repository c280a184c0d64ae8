/*
 * Builds a small scrambled member database in memory and checks what ReadKoraContents makes of it,
 * whole and cut short. ThreeMembers returns the bytes together with the offset at which each
 * record ends. One test compares every value read, another feeds in each possible prefix and works
 * out the expected result from those offsets, and the last covers header records without texts.
 */
#include "tools/kora_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/scrambler.h"

namespace merlan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::optional<std::uint8_t>;

void Append(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Width follows the field's type: 4 for the 32-bit numbers, 2 for the security level, 1 for the
// action code. Signed values come in as their unsigned bit pattern, so -5 is passed as FFFFFFFB.
template <std::size_t Width>
void AppendNumber(Bytes& bytes, std::uint32_t value) {
  const auto stored = EncodeScrambledNumber<Width>(value);
  bytes.insert(bytes.end(), stored.begin(), stored.end());
}

void AppendTrailer(Bytes& bytes, std::int32_t number, std::uint16_t security, std::int32_t expiry,
                   std::uint8_t action) {
  AppendNumber<4>(bytes, static_cast<std::uint32_t>(number));
  AppendNumber<2>(bytes, security);
  AppendNumber<4>(bytes, static_cast<std::uint32_t>(expiry));
  AppendNumber<1>(bytes, action);
}

// A database laid out byte by byte: where each record ends, so that every cut can be tried.
struct Layout {
  // An end is the offset just past a record's last byte, so a prefix of exactly that length still
  // holds the record whole.
  Bytes bytes;
  std::vector<std::size_t> headerEnds;
  std::vector<std::size_t> memberEnds;
};

Layout ThreeMembers() {
  Layout layout;
  Bytes& b = layout.bytes;
  // A record starts with its number of texts, and each text with its length. A scrambled text's
  // length counts one byte more than its characters, for the key: 4 for the three of S/W.
  b.push_back(1);
  b.push_back(4);
  Append(b, ScrambleTextWithKey("S/W", 2));
  layout.headerEnds.push_back(b.size());
  b.push_back(1);
  b.push_back(11);
  Append(b, ScrambleTextWithKey("12-22-2026", 9));
  layout.headerEnds.push_back(b.size());
  // This text is stored plain, with a length of 2 and no key, which is why no key is checked for
  // the member count.
  b.insert(b.end(), {1, 2, ' ', '3'});
  layout.headerEnds.push_back(b.size());

  b.push_back(1);
  b.push_back(4);
  Append(b, ScrambleTextWithKey("Ann", 3));
  AppendTrailer(b, 1001, 20, 72022221, 2);
  layout.memberEnds.push_back(b.size());
  // Further texts after the name, one of them empty.
  b.push_back(3);
  b.push_back(3);
  Append(b, ScrambleTextWithKey("Bo", 200));
  b.insert(b.end(), {1, 'x', 0});
  // A negative number and the largest 16-bit and 8-bit values would show a lost sign or a field
  // read too narrow.
  AppendTrailer(b, -5, 65535, 99911321, 255);
  layout.memberEnds.push_back(b.size());
  // No texts at all: no name and no key.
  b.push_back(0);
  AppendTrailer(b, 2000007, 0, 0, 5);
  layout.memberEnds.push_back(b.size());
  return layout;
}

TEST(KoraReader, ReadsTheHeaderTextsTheMembersAndTheirKeys) {
  const KoraContents contents = ReadKoraContents(ThreeMembers().bytes);
  ASSERT_TRUE(contents.headerWhole);
  EXPECT_FALSE(contents.fault);
  EXPECT_EQ(contents.kindTag, "S/W");
  EXPECT_EQ(contents.buildDate, "12-22-2026");
  EXPECT_EQ(contents.memberCount, " 3");
  EXPECT_EQ(contents.keys.kindTag, Key(2));
  EXPECT_EQ(contents.keys.buildDate, Key(9));
  // One key per member in file order, with an empty one for the member without a name, so the list
  // stays in step with members.
  EXPECT_EQ(contents.keys.names, (std::vector<Key>{3, 200, std::nullopt}));

  ASSERT_EQ(contents.members.size(), 3u);
  const struct {
    std::string name;
    std::int32_t number;
    std::uint16_t security;
    std::int32_t expiry;
    std::uint8_t action;
    std::vector<std::string> extraTexts;
  } expected[] = {
      {"Ann", 1001, 20, 72022221, 2, {}},
      {"Bo", -5, 65535, 99911321, 255, {"x", ""}},
      {"", 2000007, 0, 0, 5, {}},
  };
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    const KoraMember& member = contents.members[index];
    EXPECT_EQ(member.name, expected[index].name) << index;
    EXPECT_EQ(member.memberNumber, expected[index].number) << index;
    EXPECT_EQ(member.securityLevel, expected[index].security) << index;
    EXPECT_EQ(member.expiryDate, expected[index].expiry) << index;
    EXPECT_EQ(member.actionCode, expected[index].action) << index;
    EXPECT_EQ(member.extraTexts, expected[index].extraTexts) << index;
  }
}

TEST(KoraReader, EveryCutNamesTheRecordItEndsInAndKeepsTheMembersBefore) {
  const Layout layout = ThreeMembers();
  for (std::size_t length = 0; length <= layout.bytes.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "first " << length << " bytes");
    const KoraContents contents =
        ReadKoraContents(std::span(layout.bytes.data(), layout.bytes.size()).first(length));
    std::size_t header = 0;
    while (header < 3 && layout.headerEnds[header] <= length)
      ++header;
    // A cut exactly between two header records is still a fault and names the next one: with only
    // the first record whole, the text says record 2 of 3.
    if (header < 3) {
      EXPECT_FALSE(contents.headerWhole);
      EXPECT_EQ(contents.fault,
                "ends inside header record " + std::to_string(header + 1) + " of 3");
      continue;
    }
    ASSERT_TRUE(contents.headerWhole);
    std::size_t whole = 0;
    while (whole < 3 && layout.memberEnds[whole] <= length)
      ++whole;
    EXPECT_EQ(contents.members.size(), whole);
    EXPECT_EQ(contents.keys.names.size(), whole);
    // A cut right after the header or after a whole member is no fault, even though the header's
    // count still says 3. The reader does not hold the members found against that count.
    const bool atBoundary =
        length == (whole == 0 ? layout.headerEnds[2] : layout.memberEnds[whole - 1]);
    if (atBoundary) {
      EXPECT_FALSE(contents.fault);
    } else {
      EXPECT_EQ(contents.fault, "ends inside the record of member " + std::to_string(whole + 1));
    }
  }
}

TEST(KoraReader, HeaderRecordsWithoutTextsGiveEmptyTextsAndNoKeys) {
  // Each zero is a whole header record that announces no texts, so three bytes make a complete
  // header with no members after it.
  const Bytes bytes = {0, 0, 0};
  const KoraContents contents = ReadKoraContents(bytes);
  ASSERT_TRUE(contents.headerWhole);
  EXPECT_EQ(contents.kindTag, "");
  EXPECT_EQ(contents.buildDate, "");
  EXPECT_EQ(contents.memberCount, "");
  EXPECT_FALSE(contents.keys.kindTag);
  EXPECT_FALSE(contents.keys.buildDate);
  EXPECT_TRUE(contents.members.empty());
  EXPECT_FALSE(contents.fault);
}

}  // namespace
}  // namespace merlan
