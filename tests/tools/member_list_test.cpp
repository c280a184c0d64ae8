#include "tools/member_list.h"

#include <gtest/gtest.h>

#include <string>

#include "common/date_text.h"

namespace merlan {
namespace {

const std::string kHeader = "name,number,security,expiry,action\n";

struct BadList {
  const char* about;
  std::string csv;
  std::size_t line;
  std::string what;  // part of the message
};

TEST(DatabaseToolCsv, RefusesABadListNamingTheLineOfTheRecord) {
  const BadList cases[] = {
      {"empty file", "", 1, "no rows; the first row must be the header"},
      {"only empty lines", "\n\r\n", 3, "no rows; the first row must be the header"},
      {"header missing a column", "name,number,security,expiry\nAnn,1,2,01-01-2025\n", 1,
       "the first row must be the header name,number,security,expiry,action"},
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
      {"fault after a quoted field with a comma",
       kHeader + "\"Lee, Ann\",1,2,01-01-2025,1\nBob,1,70000,01-01-2025,1\n", 3, "security 70000"},
  };
  for (const BadList& bad : cases) {
    const MemberList list = ParseMemberList(bad.csv);
    ASSERT_TRUE(list.fault) << bad.about;
    EXPECT_EQ(list.fault->line, bad.line) << bad.about;
    EXPECT_NE(list.fault->what.find(bad.what), std::string::npos)
        << bad.about << ": " << list.fault->what;
    EXPECT_TRUE(list.members.empty()) << bad.about;
  }
}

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
         for (int i = 0; i < 254; ++i)
           text += "\xC3\xA9";
         return text;
       }(),
       std::string(254, '\x82')},
  };
  for (const GoodName& good : cases) {
    const MemberList list = ParseMemberList(kHeader + good.field + ",1,2,01-15-2024,3\n");
    ASSERT_FALSE(list.fault) << good.about << ": " << list.fault->what;
    ASSERT_EQ(list.members.size(), 1u) << good.about;
    EXPECT_EQ(list.members[0].name, good.name) << good.about;
  }
}

TEST(DatabaseToolCsv, ReadsEveryColumnOfEveryRow) {
  const std::string csv =
      "\xEF\xBB\xBFname,number,security,expiry,action\r\n"
      "Ann,0,0,01-15-2024,0\r\n"
      "\r\n"
      "\"Bob\",\"-2147483648\",\"65535\",\"12-31-1999\",\"255\"\r\n"
      "Cy,2147483647,100,02-29-2024,5\n"
      "Di,2000007,020,07-04-2000,1";  // no line end after the last row
  const MemberList list = ParseMemberList(csv);
  ASSERT_FALSE(list.fault) << list.fault->what;
  struct Expected {
    const char* name;
    std::int32_t number;
    std::uint16_t security;
    const char* expiry;
    std::uint8_t action;
  };
  const Expected expected[] = {{"Ann", 0, 0, "01-15-2024", 0},
                               {"Bob", -2147483647 - 1, 65535, "12-31-1999", 255},
                               {"Cy", 2147483647, 100, "02-29-2024", 5},
                               {"Di", 2000007, 20, "07-04-2000", 1}};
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
  EXPECT_EQ(list.members[1].expiryDate, 99911321);
  EXPECT_EQ(list.members[3].expiryDate, 24070);
}

TEST(DatabaseToolCsv, AcceptsAHeaderWithoutMembers) {
  for (const std::string csv :
       {"name,number,security,expiry,action", "name,number,security,expiry,action\r\n",
        "\xEF\xBB\xBFname,number,security,expiry,action\n\n"}) {
    const MemberList list = ParseMemberList(csv);
    EXPECT_FALSE(list.fault) << csv;
    EXPECT_TRUE(list.members.empty());
  }
}

}  // namespace
}  // namespace merlan
