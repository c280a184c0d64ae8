#include "platform/read_only_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

// A node rewrites its record in place: the open file reads what the file holds now, at
// any offset, short at its end and empty past it.
TEST(ReadOnlyFile, ReadsWhatTheFileHoldsNowAtAnyOffset) {
  const TempDir dir;
  testing::WriteBytes(dir / "USERON.BBS", {1, 2, 3, 4, 5});
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(dir / "USERON.BBS"), 0);
  ASSERT_TRUE(file.IsOpen());

  std::vector<std::uint8_t> bytes(3);
  std::size_t got = 99;
  ASSERT_EQ(file.ReadAt(1, bytes, got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 3, 4}));
  ASSERT_EQ(file.ReadAt(3, bytes, got), 0);
  EXPECT_EQ(got, 2u);
  ASSERT_EQ(file.ReadAt(5, bytes, got), 0);
  EXPECT_EQ(got, 0u);

  testing::WriteBytes(dir / "USERON.BBS", {9, 8, 7, 6, 5, 4});
  ASSERT_EQ(file.ReadAt(3, bytes, got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 5, 4}));
}

// A pipe in the file's place is refused at once rather than waited on; a directory is
// named as one.
TEST(ReadOnlyFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  const TempDir dir;
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir / "PIPE", EINVAL},
      {dir.path().string(), EISDIR},
      {dir / "NONE", ENOENT},
  };
  for (const auto& c : cases) {
    ReadOnlyFile file;
    EXPECT_EQ(file.Open(c.path), c.error) << c.path;
    EXPECT_FALSE(file.IsOpen()) << c.path;
  }
}

TEST(ReadOnlyFile, AFailedReadIsReturnedAsItsErrorNumber) {
  const TempDir dir;
  testing::WriteBytes(dir / "USERON.BBS", std::vector<std::uint8_t>(400, 1));
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(dir / "USERON.BBS"), 0);
  Sys().pread = [](int, void*, std::size_t, std::int64_t) -> std::int64_t {
    errno = EIO;
    return -1;
  };
  std::vector<std::uint8_t> bytes(214);
  std::size_t got = 0;
  EXPECT_EQ(file.ReadAt(0, bytes, got), EIO);
  Sys() = HostSystemCalls();
}

// Moving the file hands its descriptor over, so that it is closed once only.
TEST(ReadOnlyFile, AMovedFileIsOpenInItsNewPlaceOnly) {
  const TempDir dir;
  testing::WriteBytes(dir / "USERON.BBS", {1, 2});
  ReadOnlyFile first;
  ASSERT_EQ(first.Open(dir / "USERON.BBS"), 0);
  ReadOnlyFile second = std::move(first);
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the move is the test
  ASSERT_TRUE(second.IsOpen());
  std::vector<std::uint8_t> bytes(2);
  std::size_t got = 0;
  ASSERT_EQ(second.ReadAt(0, bytes, got), 0);
  EXPECT_EQ(got, 2u);
}

}  // namespace
}  // namespace merlan
