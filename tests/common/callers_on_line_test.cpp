#include "common/callers_on_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Puts a length byte and the text at a literal offset of the file's bytes.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::string& text) {
  bytes[offset] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

std::vector<std::string> Names(const CallersOnLine& online) {
  std::vector<std::string> names;
  for (const CallerOnLine& caller : online.callers)
    names.push_back(std::to_string(caller.node) + ":" + caller.name.str() + "/" +
                    caller.handle.str());
  return names;
}

class CallersOnLineTest : public ::testing::Test {
 protected:
  CallersOnLine Read(const std::vector<std::string>& paths) { return ReadCallersOnLine(paths); }
  std::string At(const std::string& name) const { return dir / name; }
  TempDir dir;
};

TEST_F(CallersOnLineTest, ReadsTheNameAndHandleOfEveryNodeFromTheirOffsets) {
  // Records of 214 bytes: the name at 0 and the handle at 36, each a length byte and up to
  // 35 characters; the node's number, speed and the rest follow from 72 on.
  std::vector<std::uint8_t> bytes(4 * 214 + 100, 0);
  PutText(bytes, 214 + 0, "Ann Lee");
  PutText(bytes, 214 + 36, "Annie");
  std::fill(bytes.begin() + 214 + 72, bytes.begin() + 2 * 214, 0xEE);
  PutText(bytes, 3 * 214 + 36, "Only A Handle");
  // A part record at the end is no node's.
  PutText(bytes, 4 * 214, "Cut Short");
  WriteBytes(At("USERON.BBS"), bytes);

  const CallersOnLine online = Read({At("USERON.BBS")});
  EXPECT_TRUE(online.readable());
  EXPECT_EQ(online.path, At("USERON.BBS"));
  EXPECT_EQ(Names(online), (std::vector<std::string>{"2:Ann Lee/Annie", "4:/Only A Handle"}));
}

TEST_F(CallersOnLineTest, ALengthAboveTheFieldIsCutToItsThirtyFiveCharacters) {
  std::vector<std::uint8_t> bytes(214, 'x');
  bytes[0] = 200;
  bytes[36] = 0;
  WriteBytes(At("USERON.BBS"), bytes);
  const CallersOnLine online = Read({At("USERON.BBS")});
  ASSERT_EQ(online.callers.size(), 1u);
  EXPECT_EQ(online.callers[0].name.view(), std::string(35, 'x'));
  EXPECT_TRUE(online.callers[0].handle.empty());
}

TEST_F(CallersOnLineTest, AFileLongerThanOneReadIsReadToItsEnd) {
  std::vector<std::uint8_t> bytes(300 * 214, 0);
  PutText(bytes, 63 * 214, "Node Sixty Four");
  PutText(bytes, 64 * 214 + 36, "Node Sixty Five");
  PutText(bytes, 299 * 214, "Last Node");
  WriteBytes(At("USERON.BBS"), bytes);
  EXPECT_EQ(
      Names(Read({At("USERON.BBS")})),
      (std::vector<std::string>{"64:Node Sixty Four/", "65:/Node Sixty Five", "300:Last Node/"}));
}

TEST_F(CallersOnLineTest, NobodyIsOnLineWithoutAFileOrWithLessThanARecord) {
  const CallersOnLine none = Read({At("USERON.BBS"), At("nowhere/USERON.BBS")});
  EXPECT_TRUE(none.readable());
  EXPECT_TRUE(none.path.empty());
  EXPECT_TRUE(none.callers.empty());

  std::vector<std::uint8_t> bytes(213, 0);
  PutText(bytes, 0, "Almost A Record");
  WriteBytes(At("USERON.BBS"), bytes);
  const CallersOnLine short_ = Read({At("USERON.BBS")});
  EXPECT_TRUE(short_.readable());
  EXPECT_TRUE(short_.callers.empty());

  WriteBytes(At("USERON.BBS"), {});
  EXPECT_TRUE(Read({At("USERON.BBS")}).callers.empty());
}

TEST_F(CallersOnLineTest, TheSystemDirectoryComesFirstAndTheUserFilesNext) {
  std::filesystem::create_directories(At("system"));
  std::filesystem::create_directories(At("users"));
  std::vector<std::uint8_t> system(214, 0), beside(214, 0);
  PutText(system, 0, "In System");
  PutText(beside, 0, "Beside Users");
  const std::vector<std::string> paths = {At("system/USERON.BBS"), At("users/USERON.BBS")};

  WriteBytes(At("users/USERON.BBS"), beside);
  EXPECT_EQ(Names(Read(paths)), (std::vector<std::string>{"1:Beside Users/"}));
  EXPECT_EQ(Read(paths).path, At("users/USERON.BBS"));

  WriteBytes(At("system/USERON.BBS"), system);
  EXPECT_EQ(Names(Read(paths)), (std::vector<std::string>{"1:In System/"}));
}

TEST_F(CallersOnLineTest, AFileThatCannotBeReadSaysWhy) {
  std::filesystem::create_directories(At("USERON.BBS"));
  const CallersOnLine online = Read({At("USERON.BBS"), At("other/USERON.BBS")});
  EXPECT_FALSE(online.readable());
  EXPECT_EQ(online.error, EISDIR);
  EXPECT_EQ(online.path, At("USERON.BBS"));
  EXPECT_TRUE(online.callers.empty());
}

TEST_F(CallersOnLineTest, UserOnIsLookedForInTheSystemDirectoryThenBesideTheUserFiles) {
  std::filesystem::create_directories(At("dos-c/ra/users"));
  WriteBytes(At("dos-c/ra/useron.bbs"), {});
  const EnvironmentLookup drives = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "MERLAN_DRIVE_C") return At("dos-c");
    return std::nullopt;
  };
  EXPECT_EQ(UserOnPaths(std::string("C:\\RA"), "C:\\RA\\USERS", drives),
            (std::vector<std::string>{At("dos-c/ra/useron.bbs"), At("dos-c/ra/users/USERON.BBS")}));
  // Without a system directory, or with the user files' own, there is one place to look.
  EXPECT_EQ(UserOnPaths(std::nullopt, "C:\\RA\\USERS", drives),
            (std::vector<std::string>{At("dos-c/ra/users/USERON.BBS")}));
  EXPECT_EQ(UserOnPaths(std::string("C:\\RA\\USERS"), "C:\\RA\\USERS", drives),
            (std::vector<std::string>{At("dos-c/ra/users/USERON.BBS")}));
}

TEST(IsOnLineTest, ANameOrHandleOfTheUserMatchesANameOrHandleOnLine) {
  CallersOnLine online;
  CallerOnLine first, second;
  first.node = 1;
  first.name.Assign("Ann Lee");
  first.handle.Assign("Annie");
  second.node = 2;
  second.name.Assign("Bj\x94rn Moss");  // o with diaeresis, code page 437
  online.callers = {first, second};

  UpcaseRules aToZ;
  UpcaseRules accented;
  accented.accentedEntries = 1;
  const struct {
    const char* name;
    const char* handle;
    const UpcaseRules& rules;
    std::int32_t node;  // that has the user on line, or 0
  } cases[] = {
      {"Ann Lee", "", aToZ, 1},
      {"ANN LEE", "Someone", aToZ, 1},
      {"Someone", "Ann Lee", aToZ, 1},  // handle equal to a caller's name
      {"Annie", "", aToZ, 1},           // name equal to a caller's handle
      {"Other", "annie", aToZ, 1},      // handle equal to a caller's handle
      {"Ann Le", "", aToZ, 0},
      {"Ann Lee ", "", aToZ, 0},       // the lookup does not trim
      {"", "", aToZ, 0},               // empty texts never match
      {"BJ\x94RN MOSS", "", aToZ, 2},  // the same small letter, a-z upper-cased
      {"BJ\x99RN MOSS", "", aToZ, 0},  // its capital counts only with that rule
      {"BJ\x99RN MOSS", "", accented, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOnLine(online, c.name, c.handle, c.rules), c.node != 0)
        << c.name << "/" << c.handle;
    EXPECT_EQ(NodeOnLine(online, c.name, c.handle, c.rules), c.node) << c.name << "/" << c.handle;
  }

  // A zeroed record (a node that the caller has left) names nobody.
  CallersOnLine left;
  left.callers.push_back(CallerOnLine{});
  EXPECT_FALSE(IsOnLine(left, "Ann Lee", "", aToZ));
}

}  // namespace
}  // namespace merlan
