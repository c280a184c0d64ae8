/*
 * Checks what StatusOf and NameTaken report for real files, pipes, directories and links made in a
 * temporary directory. StatusOf returns an error number and fills the status it is given, so the
 * tests require a 0 before they look at kind, size, owner or identity. NameTaken is tested on the
 * awkward answers, where a failed lookup may or may not mean that the name is free.
 */
#include "platform/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

TEST(FileStatus, TellsTheKindSizeAndOwnerOfWhatThePathNames) {
  const TempDir dir;
  testing::WriteBytes(dir / "USERS.BBS", std::vector<std::uint8_t>(1016 * 3, 0));
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  ASSERT_EQ(symlink("USERS.BBS", (dir / "LINK").c_str()), 0);
  const struct {
    std::string path;
    FileKind kind;
  } cases[] = {
      {dir / "USERS.BBS", FileKind::kRegular},
      {dir / "LINK", FileKind::kRegular},  // through the link
      {dir.path().string(), FileKind::kDirectory},
      {dir / "PIPE", FileKind::kOther},
  };
  for (const auto& c : cases) {
    FileStatus status;
    ASSERT_EQ(StatusOf(c.path, status), 0) << c.path;
    EXPECT_EQ(status.kind, c.kind) << c.path;
    ASSERT_TRUE(status.owner.has_value()) << c.path;
    // The test process made all of these itself, so their owner is its effective user.
    EXPECT_EQ(status.owner->user, static_cast<std::uint32_t>(geteuid())) << c.path;
  }
  FileStatus users;
  ASSERT_EQ(StatusOf(dir / "USERS.BBS", users), 0);
  EXPECT_EQ(users.size, 1016 * 3);
}

// Two names of one file are one identity; a copy is another.
TEST(FileStatus, TheIdentityIsTheFileNotTheName) {
  const TempDir dir;
  testing::WriteBytes(dir / "A", {1});
  testing::WriteBytes(dir / "COPY", {1});
  // A hard link gives the same file a second name, unlike COPY, which has equal bytes in a file of
  // its own.
  ASSERT_EQ(link((dir / "A").c_str(), (dir / "B").c_str()), 0);
  FileStatus a;
  FileStatus b;
  FileStatus copy;
  ASSERT_EQ(StatusOf(dir / "A", a), 0);
  ASSERT_EQ(StatusOf(dir / "B", b), 0);
  ASSERT_EQ(StatusOf(dir / "COPY", copy), 0);
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_NE(a.identity, copy.identity);
}

TEST(FileStatus, ANameIsTakenUnlessTheHostSaysNothingHasIt) {
  const TempDir dir;
  testing::WriteBytes(dir / "MERLAN.LCK", {});
  ASSERT_EQ(symlink("NOWHERE", (dir / "DANGLING").c_str()), 0);
  FileStatus status;
  EXPECT_EQ(StatusOf(dir / "NONE", status), ENOENT);
  EXPECT_FALSE(NameTaken(dir / "NONE"));
  EXPECT_TRUE(NameTaken(dir / "MERLAN.LCK"));
  // Below a file, the host says "not a directory": not that nothing has the name.
  EXPECT_TRUE(NameTaken(dir / "MERLAN.LCK/X"));
  // The lookup follows the link to NOWHERE, which does not exist, so the name counts as free
  // although the link itself is there.
  EXPECT_FALSE(NameTaken(dir / "DANGLING"));
}

}  // namespace
}  // namespace merlan
