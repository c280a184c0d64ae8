/*
 * Drives TextFile against real files in a temporary directory and checks both the bytes that reach
 * the disk and the error each failure gives. The opening calls return an errno value, while
 * failures in Append, WriteLine and CloseChecked are fatal errors, which FatalErrorOf hands back
 * so that their code can be compared. Disk failures are made by putting a replacement function
 * into the table behind Sys(); the fixture puts the host's table back after each test, so no
 * replacement reaches the next one.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/system_calls.h"
#include "tests/support/fatal_error_of.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::FatalErrorOf;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Stand-ins for the host's calls that fail the way a full or broken disk does.
const SystemCalls host = HostSystemCalls();
// Really closes the descriptor before reporting EIO, so a test leaks none. It goes through the
// saved table, since Sys().close is this function while it is installed.
int FailingClose(int fd) {
  host.close(fd);
  errno = EIO;
  return -1;
}
std::int64_t DiskFullPwrite(int, const void*, std::size_t, std::int64_t) {
  errno = ENOSPC;
  return -1;
}

class TextFileTest : public ::testing::Test {
 protected:
  void TearDown() override { Sys() = HostSystemCalls(); }

  TempDir dir;
};

TEST_F(TextFileTest, TextFilesAreWrittenLineByLineWithCrLf) {
  const std::string path = dir / "MERLAN.LOG";
  TextFile log;
  ASSERT_EQ(log.Create(path), 0);
  log.WriteLine("first");
  log.WriteLine("");
  log.CloseChecked();
  EXPECT_FALSE(log.IsOpen());

  ASSERT_EQ(log.OpenRead(path), 0);
  log.Append();
  log.WriteLine("second");
  log.Close();
  const std::string expected = "first\r\n\r\nsecond\r\n";
  EXPECT_EQ(ReadBytes(path), Bytes(expected.begin(), expected.end()));
}

TEST_F(TextFileTest, FailuresAreReturnedOrFatal) {
  TextFile file;
  EXPECT_EQ(file.OpenRead(dir / "MISSING.LOG"), ENOENT);
  // Append does not create a file: on a missing one it is fatal with ENOENT.
  EXPECT_EQ(FatalErrorOf([&] { file.Append(); }).code(), ENOENT);
  EXPECT_EQ(file.Create(dir / "NODIR/MERLAN.LOG"), ENOENT);

  ASSERT_EQ(file.Create(dir / "MERLAN.LOG"), 0);
  Sys().pwrite = DiskFullPwrite;
  const FatalError full = FatalErrorOf([&] { file.WriteLine("text"); });
  EXPECT_EQ(full.code(), ENOSPC);
  EXPECT_EQ(std::string(full.what()),
            "cannot write " + (dir / "MERLAN.LOG") + ": No space left on device");
  Sys().close = FailingClose;
  EXPECT_EQ(FatalErrorOf([&] { file.CloseChecked(); }).code(), EIO);

  // The object can be opened again after a fatal close. FailingClose is still installed for the
  // Close below.
  ASSERT_EQ(file.OpenRead(dir / "MERLAN.LOG"), 0);
  file.Close();  // the same failure, ignored
  EXPECT_FALSE(file.IsOpen());
}

// Alternates between calls: the first stores half the bytes and returns that count, the next fails
// with ENOSPC. A request for 21 bytes stores 10. The flag outlives a test, so an odd number of
// calls would make the next user start with the failure.
std::int64_t HalfThenDiskFull(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  static bool half = true;
  half = !half;
  if (!half) return host.pwrite(fd, buffer, count / 2, offset);
  errno = ENOSPC;
  return -1;
}

TEST_F(TextFileTest, FailedLineLeavesNoPartOfItBehind) {
  const std::string path = dir / "MERLAN.LOG";
  WriteBytes(path, {'o', 'l', 'd', '\r', '\n'});
  const struct {
    const char* what;
    decltype(SystemCalls::pwrite) pwrite;
  } cases[] = {{"nothing taken", DiskFullPwrite}, {"half taken, then full", HalfThenDiskFull}};
  for (const auto& c : cases) {
    TextFile log;
    ASSERT_EQ(log.OpenRead(path), 0);
    log.Append();
    // Installed only after Append, so that the line itself is what meets the failure.
    Sys().pwrite = c.pwrite;
    EXPECT_EQ(FatalErrorOf([&] { log.WriteLine("a line of the entry"); }).code(), ENOSPC) << c.what;
    Sys() = HostSystemCalls();
    // Read while the log is still open: the half line must be cut off by the time the error is
    // raised, not at a later close.
    EXPECT_EQ(ReadBytes(path), Bytes({'o', 'l', 'd', '\r', '\n'})) << c.what;
  }
}

TEST_F(TextFileTest, CreateIfMissingKeepsAnExistingFile) {
  const std::string path = dir / "MERLAN.LOG";
  TextFile log;
  ASSERT_EQ(log.CreateIfMissing(path), 0);
  log.Close();
  EXPECT_EQ(ReadBytes(path), Bytes());
  WriteBytes(path, {'o', 'l', 'd'});
  ASSERT_EQ(log.CreateIfMissing(path), 0);
  log.Append();
  log.WriteLine("new");
  log.CloseChecked();
  // The old text has no line end and none is put in, so the new line joins it directly.
  EXPECT_EQ(ReadBytes(path), Bytes({'o', 'l', 'd', 'n', 'e', 'w', '\r', '\n'}));
  EXPECT_EQ(log.CreateIfMissing(dir / "NODIR/MERLAN.LOG"), ENOENT);
}

TEST_F(TextFileTest, TextFilesAreNeverOpenedThroughASymbolicLink) {
  const std::string target = dir / "TARGET";
  const std::string link = dir / "MERLAN.LOG";
  WriteBytes(target, {'o', 'l', 'd'});
  std::filesystem::create_symlink(target, link);
  const struct {
    const char* what;
    std::function<int(TextFile&)> open;
  } cases[] = {
      {"OpenRead", [&](TextFile& file) { return file.OpenRead(link); }},
      {"Create", [&](TextFile& file) { return file.Create(link); }},
      {"CreateIfMissing", [&](TextFile& file) { return file.CreateIfMissing(link); }},
  };
  for (const auto& c : cases) {
    TextFile file;
    const int error = c.open(file);
    EXPECT_TRUE(RefusedAsSymbolicLink(error)) << c.what << " " << error;
    EXPECT_FALSE(file.IsOpen()) << c.what;
  }
  // A file swapped for a link between the check and the append is refused as well.
  TextFile file;
  std::filesystem::remove(link);
  WriteBytes(link, {});
  // The object now holds the regular file, yet Append below must still notice the link, so it has
  // to look at the name again.
  ASSERT_EQ(file.OpenRead(link), 0);
  std::filesystem::remove(link);
  std::filesystem::create_symlink(target, link);
  EXPECT_TRUE(RefusedAsSymbolicLink(FatalErrorOf([&] { file.Append(); }).code()));
  // Covers the cases above too: a Create that followed the link would have emptied the target.
  EXPECT_EQ(ReadBytes(target), Bytes({'o', 'l', 'd'}));
  EXPECT_FALSE(RefusedAsSymbolicLink(0));
  EXPECT_FALSE(RefusedAsSymbolicLink(ENOENT));
}

}  // namespace
}  // namespace merlan
