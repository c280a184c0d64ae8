#include "tools/user_base_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_tool.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::RunTool;
using testing::TempDir;
using testing::WriteBytes;

struct SampleUser {
  std::string name;  // code page 437
  std::uint16_t security;
  std::uint8_t attribute;
  std::string subscription;
};

const std::vector<SampleUser> kUsers = {
    {"Ann Example", 100, 0x00, "12-31-26"},
    {"J\x81rgen \x99lmann", 65535, 0x03, "02-29-24"},  // deleted, with another bit set
    {"Cy", 20, 0x02, ""},                              // another bit, not deleted
};

struct UserBaseFiles {
  std::vector<std::uint8_t> users, index, userXi, lastRead;
};

UserBaseFiles MakeBase(const std::vector<SampleUser>& sample) {
  UserBaseFiles files;
  for (const SampleUser& user : sample) {
    RaUserRecord record;
    record.bytes.fill(0x6B);  // bytes the listing must not read as fields
    record.SetName(user.name);
    record.SetHandle(user.name);
    record.SetSecurity(user.security);
    record.Attribute() = user.attribute;
    record.SetSubscriptionDate(user.subscription);
    files.users.insert(files.users.end(), record.bytes.begin(), record.bytes.end());
    const auto entry = RaIndexRecord{NameCrc(user.name), NameCrc(user.name)}.Encode();
    files.index.insert(files.index.end(), entry.begin(), entry.end());
    files.userXi.resize(files.userXi.size() + kUserXiRecordSize);
    files.lastRead.resize(files.lastRead.size() + kLastReadRecordSize);
  }
  return files;
}

void WriteBase(const TempDir& dir, const UserBaseFiles& files, bool lowerCaseNames = false) {
  const auto name = [&](std::string text) {
    if (lowerCaseNames) {
      for (char& character : text)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return dir / text;
  };
  WriteBytes(name(kUsersFileName), files.users);
  WriteBytes(name(kIndexFileName), files.index);
  WriteBytes(name(kUserXiFileName), files.userXi);
  WriteBytes(name(kLastReadFileName), files.lastRead);
}

struct Listed {
  int exitCode;
  std::string output;
  std::string errors;
};

Listed List(const std::string& directory) {
  std::ostringstream out, errors;
  const int code = ListUserBase(directory, out, errors);
  return {code, out.str(), errors.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

const std::string kHeaderLine =
    "Position  Name                                 Security  Deleted  Subscription";

TEST(ListingTool, ListsASoundBaseInColumns) {
  const TempDir dir;
  WriteBase(dir, MakeBase(kUsers));
  const Listed listed = List(dir.path().string());
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.errors, "");
  // Names are padded by characters, not by their UTF-8 bytes.
  EXPECT_EQ(listed.output,
            kHeaderLine +
                "\n"
                "       1  Ann Example                               100  no       12-31-26\n"
                "       2  J\xC3\xBCrgen \xC3\x96lmann                           65535  yes      "
                "02-29-24\n"
                "       3  Cy                                         20  no       \n"
                "3 users, index matches (a-z rule), files in step\n");
}

TEST(ListingTool, ShowsNamesOfTheFullWidthAndControlCodesAsGlyphs) {
  const TempDir dir;
  const std::string longest(35, 'W');
  WriteBase(dir, MakeBase({{longest, 1, 0, "01-01-30"},
                           {"A\x01"
                            "B\xDB",
                            2, 1, "01-01-30"}}));
  const auto lines = Lines(List(dir.path().string()).output);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "       1  " + longest + "         1  no       01-01-30");
  EXPECT_EQ(lines[2],
            "       2  A\xE2\x98\xBA"
            "B\xE2\x96\x88" +
                std::string(31, ' ') + "         2  yes      01-01-30");
  EXPECT_EQ(lines[3], "2 users, index matches (a-z rule), files in step");
}

TEST(ListingTool, ListsAnEmptyBaseAndFindsFilesInAnyLetterCase) {
  const struct {
    const char* about;
    std::vector<SampleUser> users;
    bool lowerCaseNames;
    std::string summary;
  } cases[] = {
      {"empty base", {}, false, "0 users, index matches (a-z rule), files in step"},
      {"lower-case file names", kUsers, true, "3 users, index matches (a-z rule), files in step"},
      {"one user", {kUsers[0]}, false, "1 user, index matches (a-z rule), files in step"},
  };
  for (const auto& sound : cases) {
    const TempDir dir;
    WriteBase(dir, MakeBase(sound.users), sound.lowerCaseNames);
    const Listed listed = List(dir.path().string());
    EXPECT_EQ(listed.exitCode, 0) << sound.about;
    const auto lines = Lines(listed.output);
    ASSERT_EQ(lines.size(), sound.users.size() + 2) << sound.about;
    EXPECT_EQ(lines.front(), kHeaderLine) << sound.about;
    EXPECT_EQ(lines.back(), sound.summary) << sound.about;
  }
}

TEST(ListingTool, NamesEachFaultAndTheRuleOfTheIndex) {
  const auto checksumOf = [](const std::string& text) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(NameCrc(text)));
    return std::string(hex);
  };
  const auto corruptEntry = [](UserBaseFiles& files, std::size_t position, std::uint32_t crc) {
    const auto entry = RaIndexRecord{crc, crc}.Encode();
    std::copy(entry.begin(), entry.end(), files.index.begin() + (position - 1) * kIndexRecordSize);
  };
  const struct {
    const char* about;
    std::function<void(UserBaseFiles&)> damage;
    std::size_t listedUsers;
    std::vector<std::string> faults;
    std::string summary;
  } cases[] = {
      {"index entry of another name",
       [&](UserBaseFiles& files) { corruptEntry(files, 2, NameCrc("Someone Else")); },
       3,
       {"fault: position 2: USERSIDX.BBS holds name checksum " + checksumOf("Someone Else") +
        ", the user's name gives " + checksumOf("J\x81rgen \x99lmann")},
       "3 users, 1 index mismatch, files in step"},
      {"two index entries wrong",
       [&](UserBaseFiles& files) {
         corruptEntry(files, 1, 0);
         corruptEntry(files, 3, NameCrc("CY") ^ 1);
       },
       3,
       {"fault: position 1: USERSIDX.BBS holds name checksum 00000000, the user's name gives " +
            checksumOf("Ann Example"),
        "fault: position 3: USERSIDX.BBS holds name checksum " +
            [&] {
              char hex[16];
              std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(NameCrc("CY") ^ 1));
              return std::string(hex);
            }() +
            ", the user's name gives " + checksumOf("Cy")},
       "3 users, 2 index mismatches, files in step"},
      {"an entry of the accented rule",
       [&](UserBaseFiles& files) {
         corruptEntry(files, 2, NameCrc("J\x81rgen \x99lmann", UpcaseRule::kAccented));
       },
       3,
       {},
       "3 users, index matches (accented rule), files in step"},
      {"entries of both rules",
       [&](UserBaseFiles& files) {
         corruptEntry(files, 2, NameCrc("J\x81rgen \x99lmann", UpcaseRule::kAccented));
         const UserBaseFiles more = MakeBase({{"\x86sa", 1, 0, ""}, {"Lena \x84ng", 1, 0, ""}});
         files.users.insert(files.users.end(), more.users.begin(), more.users.end());
         files.index.insert(files.index.end(), more.index.begin(), more.index.end());
         files.userXi.insert(files.userXi.end(), more.userXi.begin(), more.userXi.end());
         files.lastRead.insert(files.lastRead.end(), more.lastRead.begin(), more.lastRead.end());
       },
       5,
       {},
       "5 users, index matches (a-z rule 2 entries, accented rule 1 entry), files in step"},
      {"index one record short",
       [](UserBaseFiles& files) { files.index.resize(2 * kIndexRecordSize); },
       3,
       {"fault: USERSIDX.BBS holds 2 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step"},
      {"extended file one record short",
       [](UserBaseFiles& files) { files.userXi.resize(2 * kUserXiRecordSize); },
       3,
       {"fault: USERSXI.BBS holds 2 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step"},
      {"last-read file one record long",
       [](UserBaseFiles& files) { files.lastRead.resize(4 * kLastReadRecordSize); },
       3,
       {"fault: LASTREAD.BBS holds 4 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step"},
      {"users file one record short",
       [](UserBaseFiles& files) { files.users.resize(2 * kUserRecordSize); },
       2,
       {"fault: USERSIDX.BBS holds 3 records, USERS.BBS 2",
        "fault: USERSXI.BBS holds 3 records, USERS.BBS 2",
        "fault: LASTREAD.BBS holds 3 records, USERS.BBS 2"},
       "2 users, index matches (a-z rule), files out of step"},
      {"users file with half a record more",
       [](UserBaseFiles& files) { files.users.resize(3 * kUserRecordSize + 500); },
       3,
       {"fault: USERS.BBS is 3548 bytes, not a whole number of 1016-byte records"},
       "3 users, index matches (a-z rule), files out of step"},
      {"index with a stray byte",
       [](UserBaseFiles& files) { files.index.push_back(0); },
       3,
       {"fault: USERSIDX.BBS is 25 bytes, not a whole number of 8-byte records"},
       "3 users, index matches (a-z rule), files out of step"},
      {"last-read file one byte short",
       [](UserBaseFiles& files) { files.lastRead.pop_back(); },
       3,
       {"fault: LASTREAD.BBS is 1199 bytes, not a whole number of 400-byte records",
        "fault: LASTREAD.BBS holds 2 records, USERS.BBS 3"},
       "3 users, index matches (a-z rule), files out of step"},
      {"mismatch and files out of step",
       [&](UserBaseFiles& files) {
         corruptEntry(files, 1, 7);
         files.userXi.clear();
       },
       3,
       {"fault: position 1: USERSIDX.BBS holds name checksum 00000007, the user's name gives " +
            checksumOf("Ann Example"),
        "fault: USERSXI.BBS holds 0 records, USERS.BBS 3"},
       "3 users, 1 index mismatch, files out of step"},
  };
  for (const auto& faulty : cases) {
    const TempDir dir;
    UserBaseFiles files = MakeBase(kUsers);
    faulty.damage(files);
    WriteBase(dir, files);
    const Listed listed = List(dir.path().string());
    EXPECT_EQ(listed.exitCode, faulty.faults.empty() ? 0 : 1) << faulty.about;
    EXPECT_EQ(listed.errors, "") << faulty.about;
    const auto lines = Lines(listed.output);
    ASSERT_EQ(lines.size(), 1 + faulty.listedUsers + faulty.faults.size() + 1) << faulty.about;
    EXPECT_EQ(lines.front(), kHeaderLine) << faulty.about;
    const std::vector<std::string> faults(lines.begin() + 1 + faulty.listedUsers, lines.end() - 1);
    EXPECT_EQ(faults, faulty.faults) << faulty.about;
    EXPECT_EQ(lines.back(), faulty.summary) << faulty.about;
  }
}

TEST(ListingTool, NeedsAllFourFiles) {
  for (const char* missing : {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName}) {
    const TempDir dir;
    WriteBase(dir, MakeBase(kUsers));
    std::filesystem::remove(dir / missing);
    const Listed listed = List(dir.path().string());
    EXPECT_EQ(listed.exitCode, 2) << missing;
    EXPECT_EQ(listed.output, "") << missing;
    EXPECT_EQ(listed.errors, "merlanls: " + dir.path().string() + ": no " + missing + "\n");
  }
  const TempDir dir;
  const Listed listed = List(dir / "absent");
  EXPECT_EQ(listed.exitCode, 2);
  EXPECT_EQ(listed.errors, "merlanls: " + (dir / "absent") + ": not a directory\n");
}

TEST(ListingTool, ProgramExitCodesTellSoundFaultyAndUnusable) {
  const TempDir sound, faulty, missing;
  WriteBase(sound, MakeBase(kUsers));
  UserBaseFiles files = MakeBase(kUsers);
  files.userXi.pop_back();
  WriteBase(faulty, files);
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string lastLine;  // of the output, or the start of the errors
    bool onStandardOutput;
  } cases[] = {
      {{sound.path().string()}, 0, "3 users, index matches (a-z rule), files in step", true},
      {{faulty.path().string()}, 1, "3 users, index matches (a-z rule), files out of step", true},
      {{missing.path().string()},
       2,
       "merlanls: " + missing.path().string() + ": no USERS.BBS",
       false},
      {{"--help"}, 0, "Usage: merlanls DIRECTORY", true},
      {{"-h"}, 0, "Usage: merlanls DIRECTORY", true},
      {{}, 2, "Usage: merlanls DIRECTORY", false},
      {{sound.path().string(), faulty.path().string()}, 2, "Usage: merlanls DIRECTORY", false},
      {{"--all", sound.path().string()}, 2, "merlanls: unknown option --all", false},
  };
  for (const auto& run : cases) {
    const auto result = RunTool(MERLANLS_BINARY, run.arguments, sound.path().string());
    EXPECT_EQ(result.exitCode, run.exitCode) << run.lastLine;
    if (run.onStandardOutput) {
      const auto lines = Lines(result.output);
      ASSERT_FALSE(lines.empty()) << run.lastLine;
      const bool help = run.lastLine.starts_with("Usage");
      EXPECT_EQ(help ? lines.front() : lines.back(), run.lastLine);
      EXPECT_EQ(result.errors, "");
    } else {
      EXPECT_TRUE(result.errors.starts_with(run.lastLine)) << result.errors;
      EXPECT_EQ(result.output, "");
    }
  }
}

TEST(ListingTool, ReadsTheBaseWithoutChangingIt) {
  const TempDir dir;
  const UserBaseFiles files = MakeBase(kUsers);
  WriteBase(dir, files);
  ASSERT_EQ(List(dir.path().string()).exitCode, 0);
  EXPECT_EQ(ReadBytes(dir / kUsersFileName), files.users);
  EXPECT_EQ(ReadBytes(dir / kIndexFileName), files.index);
  EXPECT_EQ(ReadBytes(dir / kUserXiFileName), files.userXi);
  EXPECT_EQ(ReadBytes(dir / kLastReadFileName), files.lastRead);
}

}  // namespace
}  // namespace merlan
