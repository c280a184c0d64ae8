/*
 * Feeds CSV texts to ParseMemberList and compares the MemberList it returns: the members, the
 * keys, and the faults with their lines and messages. Tables take one malformed list or one
 * spelling of a name at a time; whole lists then check columns, comment lines and several faults
 * together. One fault leaves the list without members, so half a list cannot pass for a whole one.
 * The last test closes the loop, as the parser must read back what MemberListRow writes. Names are
 * code page 437 in a KoraMember and UTF-8 in the CSV, so expected bytes differ between the two
 * sides.
 */
#include "tools/member_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/date_text.h"

namespace merlan {
namespace {

// A list must spell and order its columns like one of these two headers, letter case included. The
// header also fixes the field count of the rows below it: five here, six with the key column.
const std::string kHeader = "name,number,security,expiry,action\n";
const std::string kKeyedHeader = "name,number,security,expiry,action,key\n";

// One malformed list and the single fault expected of it. The text in what has to occur somewhere
// in the message, so a case can pin the telling part and leave the rest free.
struct BadList {
  const char* about;
  std::string csv;
  std::size_t line;
  std::string what;  // part of the message
};

TEST(DatabaseToolCsv, RefusesABadListNamingTheLineOfTheRecord) {
  // Range cases sit one step outside the limit, such as 65536 for security. For dates the shape is
  // checked apart from the calendar: 1-1-2025 has the wrong shape, while 02-30-2025 has the right
  // one and names no real day. The text -1-15-2025 has ten characters with dashes in the right
  // places, so just the digit check can refuse it. The year 1900 divides by 100 but not by 400 and
  // so has no 29 February.
  const BadList cases[] = {
      {"empty file", "", 1, "no rows; the first row must be the header"},
      {"only empty lines", "\n\r\n", 3, "no rows; the first row must be the header"},
      {"header missing a column", "name,number,security,expiry\nAnn,1,2,01-01-2025\n", 1,
       "the first row must be the header name,number,security,expiry,action or "
       "name,number,security,expiry,action,key"},
      {"key column under another name", "name,number,security,expiry,action,scramble\n", 1,
       "must be the header"},
      {"a column after the key", "name,number,security,expiry,action,key,note\n", 1,
       "must be the header"},
      {"header in other letter case", "Name,Number,Security,Expiry,Action\n", 1,
       "must be the header"},
      {"header with columns swapped", "number,name,security,expiry,action\n", 1,
       "must be the header"},
      {"a member row instead of the header", "Ann,1,2,01-01-2025,1\n", 1, "must be the header"},
      {"quote never closed", kHeader + "Ann,1,2,01-01-2025,1\n\"Bob,1,2,01-01-2025,1\nCy,1,2\n", 3,
       "a quoted field is not closed"},
      {"quote inside a plain field", kHeader + "Jo\"e,1,2,01-01-2025,1\n", 2, "a quote inside"},
      {"text after a closing quote", kHeader + "\"Joe\" Smith,1,2,01-01-2025,1\n", 2,
       "after a closing quote"},
      {"too few fields", kHeader + "Ann,1,2,01-01-2025\n", 2, "expected 5 fields"},
      {"too many fields", kHeader + "Ann,1,2,01-01-2025,1,extra\n", 2, "found 6"},
      {"a comma in a name without quotes", kHeader + "Smith, John,1,2,01-01-2025,1\n", 2,
       "found 6"},
      {"blank but not empty line", kHeader + "   \n", 2, "found 1"},
      {"empty name", kHeader + ",1,2,01-01-2025,1\n", 2, "name is empty"},
      {"name of 255 characters", kHeader + std::string(255, 'a') + ",1,2,01-01-2025,1\n", 2,
       "name is 255 characters in code page 437; at most 254 fit"},
      {"name with a character outside the code page",
       kHeader + "Euro \xE2\x82\xAC,1,2,01-01-2025,1\n", 2,
       "name holds \"\xE2\x82\xAC\" (U+20AC), which code page 437 lacks"},
      {"name that is not UTF-8", kHeader + "J\xFCrgen,1,2,01-01-2025,1\n", 2,
       "name is not valid UTF-8"},
      {"overlong UTF-8", kHeader + "A\xC1\x81,1,2,01-01-2025,1\n", 2, "not valid UTF-8"},
      {"tab in a name", kHeader + "\"Ann\tLee\",1,2,01-01-2025,1\n", 2, "control character U+0009"},
      {"line break in a quoted name", kHeader + "\"Ann\nLee\",1,2,01-01-2025,1\n", 2,
       "control character U+000A"},
      {"number above 32 bits", kHeader + "Ann,2147483648,2,01-01-2025,1\n", 2,
       "number 2147483648 is outside -2147483648 to 2147483647"},
      {"number below 32 bits", kHeader + "Ann,-2147483649,2,01-01-2025,1\n", 2,
       "number -2147483649 is outside"},
      {"number beyond 64 bits", kHeader + "Ann,99999999999999999999,2,01-01-2025,1\n", 2,
       "is outside"},
      {"number with letters", kHeader + "Ann,12a,2,01-01-2025,1\n", 2,
       "number \"12a\" is not a whole decimal number"},
      {"number with a blank", kHeader + "Ann, 12,2,01-01-2025,1\n", 2, "not a whole decimal"},
      {"number with a plus sign", kHeader + "Ann,+12,2,01-01-2025,1\n", 2, "not a whole decimal"},
      {"empty number", kHeader + "Ann,,2,01-01-2025,1\n", 2, "number \"\" is not"},
      {"lone minus", kHeader + "Ann,-,2,01-01-2025,1\n", 2, "number \"-\" is not"},
      {"security above 16 bits", kHeader + "Ann,1,65536,01-01-2025,1\n", 2,
       "security 65536 is outside 0 to 65535"},
      {"negative security", kHeader + "Ann,1,-1,01-01-2025,1\n", 2, "security -1 is outside"},
      {"fractional security", kHeader + "Ann,1,1.5,01-01-2025,1\n", 2,
       "security \"1.5\" is not a whole decimal number"},
      {"action above 255", kHeader + "Ann,1,2,01-01-2025,256\n", 2,
       "action 256 is outside 0 to 255"},
      {"negative action", kHeader + "Ann,1,2,01-01-2025,-1\n", 2, "action -1 is outside"},
      {"action as a word", kHeader + "Ann,1,2,01-01-2025,add\n", 2, "action \"add\" is not"},
      {"30 February", kHeader + "Ann,1,2,02-30-2025,1\n", 2,
       "expiry 02-30-2025 is not a calendar date"},
      {"29 February outside a leap year", kHeader + "Ann,1,2,02-29-2025,1\n", 2, "no day 29"},
      {"29 February of a century that is no leap year", kHeader + "Ann,1,2,02-29-1900,1\n", 2,
       "no day 29"},
      {"31 April", kHeader + "Ann,1,2,04-31-2025,1\n", 2, "no day 31"},
      {"day 0", kHeader + "Ann,1,2,01-00-2025,1\n", 2, "no day 0"},
      {"month 13", kHeader + "Ann,1,2,13-01-2025,1\n", 2, "expiry 13-01-2025 has no month 13"},
      {"month 0", kHeader + "Ann,1,2,00-10-2025,1\n", 2, "has no month 0"},
      {"year before 1000", kHeader + "Ann,1,2,01-01-0999,1\n", 2, "has a year before 1000"},
      {"date year first", kHeader + "Ann,1,2,2025-01-01,1\n", 2,
       "expiry \"2025-01-01\" is not a date MM-DD-YYYY"},
      {"date without leading zeros", kHeader + "Ann,1,2,1-1-2025,1\n", 2, "not a date MM-DD-YYYY"},
      {"date with slashes", kHeader + "Ann,1,2,01/01/2025,1\n", 2, "not a date MM-DD-YYYY"},
      {"dash for a digit", kHeader + "Ann,1,2,-1-15-2025,1\n", 2, "not a date MM-DD-YYYY"},
      {"two-digit year", kHeader + "Ann,1,2,01-01-25,1\n", 2, "not a date MM-DD-YYYY"},
      {"empty expiry", kHeader + "Ann,1,2,,1\n", 2, "not a date MM-DD-YYYY"},
      {"fault after empty lines and CR LF",
       kHeader + "Ann,1,2,01-01-2025,1\r\n\r\n\nBob,1,2,x,1\r\n", 5, "expiry \"x\""},
      {"key above 255", kKeyedHeader + "Ann,1,2,01-01-2025,1,256\n", 2,
       "key 256 is outside 0 to 255"},
      {"negative key", kKeyedHeader + "Ann,1,2,01-01-2025,1,-1\n", 2, "key -1 is outside"},
      {"key as a letter", kKeyedHeader + "Ann,1,2,01-01-2025,1,k\n", 2,
       "key \"k\" is not a whole decimal number"},
      {"key column left out of a row", kKeyedHeader + "Ann,1,2,01-01-2025,1\n", 2,
       "expected 6 fields (name,number,security,expiry,action,key), found 5"},
      {"key column without the header naming it", kHeader + "Ann,1,2,01-01-2025,1,3\n", 2,
       "expected 5 fields (name,number,security,expiry,action), found 6"},
      {"header keys with one key", "# header keys: 3\n" + kHeader, 1,
       "header keys \"3\" are not two numbers 0 to 255"},
      {"header keys with three keys", "# header keys: 3 4 5\n" + kHeader, 1, "not two numbers"},
      {"header key above 255", "#x\n\n# header keys: 3 256\n" + kHeader, 3, "not two numbers"},
      {"header key as a word", "# header keys: 3 four\n" + kHeader, 1, "not two numbers"},
      {"header keys empty", "# header keys:\n" + kHeader, 1, "not two numbers"},
      {"only comments", "# a list\n# header keys: 1 2\n", 3, "no rows"},
      {"fault after a quoted field with a comma",
       kHeader + "\"Lee, Ann\",1,2,01-01-2025,1\nBob,1,70000,01-01-2025,1\n", 3, "security 70000"},
  };
  for (const BadList& bad : cases) {
    const MemberList list = ParseMemberList(bad.csv);
    // ASSERT ends the whole test here, because the checks below index faults[0], which must exist.
    // The count and the kept faults are checked apart, as the parser may count more than it keeps.
    ASSERT_EQ(list.faultCount, 1u) << bad.about;
    ASSERT_EQ(list.faults.size(), 1u) << bad.about;
    EXPECT_EQ(list.faults[0].line, bad.line) << bad.about;
    EXPECT_NE(list.faults[0].what.find(bad.what), std::string::npos)
        << bad.about << ": " << list.faults[0].what;
    // Some cases have a sound row before the bad one, such as Ann before the unknown expiry of
    // Bob; that row must be dropped too.
    EXPECT_TRUE(list.members.empty()) << bad.about;
  }
}

// One name as the CSV spells it and as the member must hold it, which differ in quoting, in
// encoding or in both.
struct GoodName {
  const char* about;
  std::string field;  // as written in the CSV
  std::string name;   // code page 437
};

TEST(DatabaseToolCsv, ReadsNamesThroughQuotingIntoCodePage437) {
  const GoodName cases[] = {
      {"plain", "Ann Lee", "Ann Lee"},
      {"quoted", "\"Ann Lee\"", "Ann Lee"},
      {"comma inside quotes", "\"Lee, Ann\"", "Lee, Ann"},
      {"doubled quotes", "\"Ann \"\"Ace\"\" Lee\"", "Ann \"Ace\" Lee"},
      {"only a quote", "\"\"\"\"", "\""},
      {"German letters", "J\xC3\xBCrgen \xC3\x96lmann", "J\x81rgen \x99lmann"},
      {"box drawing and Greek", "\xE2\x95\x94\xCE\xA9", "\xC9\xEA"},
      {"no-break space maps to 255",
       "A\xC2\xA0"
       "B",
       "A\xFF"
       "B"},
      {"254 characters", std::string(254, 'x'), std::string(254, 'x')},
      // 254 characters, each two bytes in UTF-8 and one in code page 437.
      {"limit counts the code page",
       [] {
         std::string text;
         // 254 times two bytes is 508 bytes of UTF-8, so a limit applied to the CSV bytes would
         // wrongly refuse this name.
         for (int i = 0; i < 254; ++i)
           text += "\xC3\xA9";
         return text;
       }(),
       std::string(254, '\x82')},
  };
  for (const GoodName& good : cases) {
    // The columns after the name are the same sound values for each case, so a fault can come from
    // the name alone.
    const MemberList list = ParseMemberList(kHeader + good.field + ",1,2,01-15-2024,3\n");
    // The message is built only when the assertion fails, and then the fault count is above zero
    // and faults[0] can be read.
    ASSERT_EQ(list.faultCount, 0u) << good.about << ": " << list.faults[0].what;
    ASSERT_EQ(list.members.size(), 1u) << good.about;
    EXPECT_EQ(list.members[0].name, good.name) << good.about;
  }
}

TEST(DatabaseToolCsv, ReadsEveryColumnOfEveryRow) {
  // One list mixes the forms a row may take: a byte order mark, CR LF and plain LF line ends, an
  // empty line that yields no member, quotes around numbers and dates, and a last row ended by the
  // end of the text. The security 020 is decimal 20, not octal 16.
  const std::string csv =
      "\xEF\xBB\xBFname,number,security,expiry,action\r\n"
      "Ann,0,0,01-15-2024,0\r\n"
      "\r\n"
      "\"Bob\",\"-2147483648\",\"65535\",\"12-31-1999\",\"255\"\r\n"
      "Cy,2147483647,100,02-29-2024,5\n"
      "Di,2000007,020,07-04-2000,1";  // no line end after the last row
  const MemberList list = ParseMemberList(csv);
  ASSERT_EQ(list.faultCount, 0u) << list.faults[0].what;
  struct Expected {
    const char* name;
    std::int32_t number;
    std::uint16_t security;
    const char* expiry;
    std::uint8_t action;
  };
  // The lowest 32-bit number is written as -2147483647 - 1 because C++ reads -2147483648 as a
  // minus applied to 2147483648, which does not fit a 32-bit int.
  const Expected expected[] = {{"Ann", 0, 0, "01-15-2024", 0},
                               {"Bob", -2147483647 - 1, 65535, "12-31-1999", 255},
                               {"Cy", 2147483647, 100, "02-29-2024", 5},
                               {"Di", 2000007, 20, "07-04-2000", 1}};
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(list.members.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const KoraMember& member = list.members[i];
    EXPECT_EQ(member.name, expected[i].name);
    EXPECT_EQ(member.memberNumber, expected[i].number) << expected[i].name;
    EXPECT_EQ(member.securityLevel, expected[i].security) << expected[i].name;
    EXPECT_EQ(DateNumberToText(member.expiryDate), expected[i].expiry) << expected[i].name;
    EXPECT_EQ(member.actionCode, expected[i].action) << expected[i].name;
    EXPECT_TRUE(member.extraTexts.empty());
  }
  // The stored form reverses the digits of the date text.
  EXPECT_EQ(list.members[0].expiryDate, 42025110);
  // 12-31-1999 without its dashes is 12311999, and read backwards 99911321.
  EXPECT_EQ(list.members[1].expiryDate, 99911321);
  // 07-04-2000 gives 07042000, backwards 00024070. As a number it loses the leading zeros, so code
  // that turns it back into a date has to pad it to eight digits first.
  EXPECT_EQ(list.members[3].expiryDate, 24070);
}

TEST(DatabaseToolCsv, AcceptsAHeaderWithoutMembers) {
  // The header may end with the text, with CR LF, or with an empty line after it. A list without
  // members is sound, unlike a list without a header.
  for (const std::string csv :
       {"name,number,security,expiry,action", "name,number,security,expiry,action\r\n",
        "\xEF\xBB\xBFname,number,security,expiry,action\n\n"}) {
    const MemberList list = ParseMemberList(csv);
    EXPECT_EQ(list.faultCount, 0u) << csv;
    EXPECT_TRUE(list.members.empty());
  }
}

TEST(DatabaseToolCsv, ReportsEveryBadRowAndKeepsNoMember) {
  const std::string csv = kHeader +
                          "Ann,1,2,01-01-2025,1\n"           // 2
                          ",1,2,01-01-2025,1\n"              // 3 empty name
                          "Bob,1,2,01-01-2025,1\n"           // 4
                          "\"Cy\" Lee,1,2,01-01-2025,1\n"    // 5 text after a quote, skipped to 6
                          "Di,1,2,01-01-2025,1\n"            // 6
                          "\"Ed\nWood\",x,2,01-01-2025,1\n"  // 7 and 8, number
                          "Flo,1,2\n"                        // 9 too few fields
                          "Gus,1,2,01-01-2025,1\n";          // 10
  const MemberList list = ParseMemberList(csv);
  EXPECT_EQ(list.faultCount, 4u);
  std::vector<std::size_t> lines;
  for (const MemberListFault& fault : list.faults)
    lines.push_back(fault.line);
  EXPECT_EQ(lines, (std::vector<std::size_t>{3, 5, 7, 9}));
  // Ann, Bob, Di and Gus are sound rows, yet neither they nor their keys stay in the list.
  EXPECT_TRUE(list.members.empty());
  EXPECT_TRUE(list.keys.names.empty());
}

TEST(DatabaseToolCsv, KeepsTheFirstTwentyFaultsAndCountsTheRest) {
  std::string csv = kHeader;
  for (int row = 0; row < 25; ++row)
    csv += "Ann,1,2,01-01-2025," + std::to_string(300 + row) + "\n";
  const MemberList list = ParseMemberList(csv);
  EXPECT_EQ(list.faultCount, 25u);
  ASSERT_EQ(list.faults.size(), kMostFaultsKept);
  EXPECT_EQ(list.faults.front().line, 2u);
  EXPECT_EQ(list.faults.back().line, 21u);
  EXPECT_EQ(list.faults.back().what, "action 319 is outside 0 to 255");
}

TEST(DatabaseToolCsv, SkipsCommentsBeforeTheHeaderAndReadsTheHeaderKeys) {
  // Comment lines may stand before the header, even right after a byte order mark. The keys line
  // must start with the exact text "# header keys:", while extra blanks around its two numbers do
  // no harm. Were the third line taken for it, the keys would be 1 and 1 instead of 4 and 255.
  const std::string csv =
      "\xEF\xBB\xBF# USERS.KRA: member database for this build (12-22-2026)\r\n"
      "\n"
      "#header keys: 1 1\n"  // not the keys line: no blank after the #
      "# header keys:  4   255 \r\n"
      "# members: 2 stored, 2 counted\n" +
      kKeyedHeader +
      "#1 Fan,5,2,01-01-2025,1,0\n"
      "Bo,6,2,01-01-2025,1,\n";
  const MemberList list = ParseMemberList(csv);
  ASSERT_EQ(list.faultCount, 0u) << list.faults[0].what;
  EXPECT_EQ(list.keys.kindTag, std::optional<std::uint8_t>(4));
  EXPECT_EQ(list.keys.buildDate, std::optional<std::uint8_t>(255));
  ASSERT_EQ(list.members.size(), 2u);
  // A row after the header that starts with # is a member.
  EXPECT_EQ(list.members[0].name, "#1 Fan");
  // There is one entry for each member, in the same order. Key 0 is a real key and must stay
  // distinct from the empty field of Bo, which gives an entry without a value.
  EXPECT_EQ(list.keys.names,
            (std::vector<std::optional<std::uint8_t>>{std::uint8_t{0}, std::nullopt}));

  // Without a key column the list of keys stays empty although there is a member, so code that
  // looks up the key of member i must check the size first.
  const MemberList unkeyed = ParseMemberList(kHeader + "Ann,1,2,01-01-2025,1\n");
  EXPECT_FALSE(unkeyed.keys.kindTag);
  EXPECT_FALSE(unkeyed.keys.buildDate);
  EXPECT_TRUE(unkeyed.keys.names.empty());
}

TEST(DatabaseToolCsv, WritesRowsThatReadBackAsTheSameMember) {
  // The cases cover what a row must change or preserve: a comma brings quotes, a quote inside the
  // name is doubled, code page 437 becomes UTF-8, and a reversed date such as 72022221 becomes
  // 12-22-2027. A missing key is written as an empty last field, so the row still has six.
  const struct {
    KoraMember member;
    std::optional<std::uint8_t> key;
    std::string row;
  } cases[] = {
      {{"Ann Lee", 1001, 20, 72022221, 2, {}}, 7, "Ann Lee,1001,20,12-22-2027,2,7\n"},
      {{"Lee, Ann", -5, 65535, 99911321, 255, {}}, 0, "\"Lee, Ann\",-5,65535,12-31-1999,255,0\n"},
      {{"Ann \"Ace\" Lee", 2000007, 0, 42025110, 0, {}},
       255,
       "\"Ann \"\"Ace\"\" Lee\",2000007,0,01-15-2024,0,255\n"},
      {{"J\x81rgen \x99lmann", 2147483647, 1, 24070, 5, {}},
       std::nullopt,
       "J\xC3\xBCrgen \xC3\x96lmann,2147483647,1,07-04-2000,5,\n"},
      {{"#7 Bo%7%", 2000042, 3, 42025110, 1, {}}, 9, "#7 Bo%7%,2000042,3,01-15-2024,1,9\n"},
  };
  for (const auto& c : cases) {
    const std::string row = MemberListRow(c.member, c.key);
    EXPECT_EQ(row, c.row);
    // The row has six fields and therefore needs the keyed header above it. The header also lets
    // the name #7 Bo%7% pass as a member, since a # starts a comment only before the header.
    const MemberList list = ParseMemberList(kKeyedHeader + row);
    ASSERT_EQ(list.faultCount, 0u) << row << list.faults[0].what;
    ASSERT_EQ(list.members.size(), 1u);
    const KoraMember& back = list.members[0];
    EXPECT_EQ(back.name, c.member.name);
    EXPECT_EQ(back.memberNumber, c.member.memberNumber);
    EXPECT_EQ(back.securityLevel, c.member.securityLevel);
    EXPECT_EQ(back.expiryDate, c.member.expiryDate);
    EXPECT_EQ(back.actionCode, c.member.actionCode);
    // For the case without a key this is a list of one entry without a value, not an empty list.
    EXPECT_EQ(list.keys.names, std::vector<std::optional<std::uint8_t>>{c.key});
  }
}

}  // namespace
}  // namespace merlan
