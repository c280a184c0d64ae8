/*
 * Checks that ReplaceFile puts whole contents in place of a file, keeps that file's mode and
 * clears up after a failure. Each test works in a TempDir of its own and looks at the result on
 * disk. Where leftovers matter it compares the directory's full list of names, in which a stray
 * temporary file would show.
 */
#include "tools/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::NamesIn;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(DatabaseToolReplace, WritesANewFileAndReplacesAnOldOneWhole) {
  const TempDir dir;
  const std::string path = dir / "USERS.KRA";
  const std::vector<std::uint8_t> first = {1, 2, 3, 4, 5};
  const std::vector<std::uint8_t> second = {9};

  // The result is empty on success and otherwise holds the message, hence EXPECT_FALSE for a write
  // that worked.
  EXPECT_FALSE(ReplaceFile(path, first));
  EXPECT_EQ(ReadBytes(path), first);
  // Five bytes, then one, then none: any rest of the longer content would show.
  EXPECT_FALSE(ReplaceFile(path, second));
  EXPECT_EQ(ReadBytes(path), second);
  EXPECT_FALSE(ReplaceFile(path, {}));
  EXPECT_TRUE(ReadBytes(path).empty());
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"USERS.KRA"});
}

TEST(DatabaseToolReplace, KeepsTheModeOfTheFileItReplaces) {
  const TempDir dir;
  const std::string path = dir / "USERS.KRA";
  WriteBytes(path, {7});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_FALSE(ReplaceFile(path, std::vector<std::uint8_t>{8}));
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(DatabaseToolReplace, AFailureLeavesNoTemporaryFileBehind) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "taken");
  // The file inside shows whether a failed rename left the directory's content alone.
  WriteBytes(dir / "taken/inside", {1});
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  const struct {
    const char* about;
    std::string path;
    const char* what;
  } cases[] = {
      {"directory missing", dir / "missing/USERS.KRA", "cannot create a temporary file"},
      {"a directory in the way", dir / "taken", "cannot rename"},
  };
  for (const auto& failing : cases) {
    const auto fault = ReplaceFile(failing.path, bytes);
    ASSERT_TRUE(fault) << failing.about;
    EXPECT_NE(fault->find(failing.what), std::string::npos) << failing.about << ": " << *fault;
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"taken"}) << failing.about;
    EXPECT_EQ(NamesIn(dir / "taken"), std::vector<std::string>{"inside"}) << failing.about;
  }
}

}  // namespace
}  // namespace merlan
