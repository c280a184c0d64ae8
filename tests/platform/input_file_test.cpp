/*
 * Checks that InputFile hands out a file's bytes in order, first in records and then as one
 * remainder, and that failures come back as error numbers. A false result from Read is ambiguous
 * by itself, so the tests also ask error(), which is 0 at a plain end of file.
 */
#include "platform/input_file.h"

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

// Records that straddle the reader's 64 KiB blocks come out whole and in order.
TEST(InputFile, ReadsRecordsAcrossBlocksAndTheRestWhole) {
  const TempDir dir;
  std::vector<std::uint8_t> bytes(200 * 1000);
  // i * 7 alone repeats after 256 bytes, which would make all 64 KiB blocks alike; adding i / 251
  // shifts the pattern, so a swapped or repeated block shows.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  testing::WriteBytes(dir / "USERS.BBS", bytes);
  // Without write permission, Open succeeds only if it asks for reading alone.
  chmod((dir / "USERS.BBS").c_str(), 0444);

  InputFile file;
  ASSERT_EQ(file.Open(dir / "USERS.BBS"), 0);
  std::vector<std::uint8_t> record(1016);
  // A hundred records take 101600 bytes and leave 98400 for ReadRest. Record 64 runs from 65024 to
  // 66040, across the block limit at 65536.
  for (std::size_t at = 0; at + record.size() <= 100 * 1016; at += record.size()) {
    ASSERT_TRUE(file.Read(record)) << at;
    ASSERT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + static_cast<long>(at)))
        << at;
  }
  std::string rest;
  ASSERT_EQ(file.ReadRest(rest), 0);
  EXPECT_EQ(rest, std::string(bytes.begin() + 100 * 1016, bytes.end()));
  EXPECT_FALSE(file.Read(record));
  EXPECT_EQ(file.error(), 0);
}

TEST(InputFile, FailuresAreReturnedAsTheirErrorNumbers) {
  const TempDir dir;
  InputFile missing;
  EXPECT_EQ(missing.Open(dir / "NONE"), ENOENT);

  testing::WriteBytes(dir / "USERS.BBS", std::vector<std::uint8_t>(3000, 1));
  InputFile file;
  ASSERT_EQ(file.Open(dir / "USERS.BBS"), 0);
  // Replaced only after the file is open, so the failure falls on the first read.
  Sys().read = [](int, void*, std::size_t) -> std::int64_t {
    errno = EIO;
    return -1;
  };
  std::vector<std::uint8_t> record(1016);
  EXPECT_FALSE(file.Read(record));
  EXPECT_EQ(file.error(), EIO);
  std::string rest;
  EXPECT_EQ(file.ReadRest(rest), EIO);
  // The table is shared by the whole process, so it must be put back for the tests that follow.
  Sys() = HostSystemCalls();
}

}  // namespace
}  // namespace merlan
