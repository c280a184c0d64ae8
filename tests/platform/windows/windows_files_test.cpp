/*
 * Runs the system call table on real Windows files and holds it to the behavior its callers know
 * from Linux. Tests open through OpenOrFail, work through Sys(), and judge the outcome by the
 * file's status or by its bytes read back. Win32 is called directly where a test needs a second
 * name for a file or a handle such as another program would hold.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_status.h"
#include "platform/system_calls.h"
#include "platform/windows/wide_text.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

constexpr OpenIntent kReadWrite = OpenIntent::kReadWrite;

// Folds both outcomes into one number: a descriptor is zero or above, a failure is the negated
// errno, such as -ENOENT. Clearing errno first keeps an earlier call's error from being reported
// as this one's.
int OpenOrFail(const std::string& path, OpenIntent intent) {
  errno = 0;
  const int fd = Sys().open(path.c_str(), intent, 0644);
  return fd >= 0 ? fd : -errno;
}

// Every file is binary: a line end is the one byte written, as on Linux.
TEST(WindowsFiles, AWriteKeepsItsBytesAsTheyAre) {
  const TempDir dir;
  const int fd = OpenOrFail(dir / "MERLAN.LOG", kReadWrite | OpenIntent::kCreate);
  ASSERT_GE(fd, 0);
  // In text mode the line end would be stored as CR LF, making four bytes instead of three.
  ASSERT_EQ(Sys().pwrite(fd, "a\nb", 3, 0), 3);
  FileStatus status;
  ASSERT_EQ(Sys().fstat(fd, &status), 0);
  EXPECT_EQ(status.size, 3);
  EXPECT_EQ(status.kind, FileKind::kRegular);
  char back[4] = {};
  // Asks for one byte more than there is. The fourth stays zero and ends the string for the
  // comparison below.
  EXPECT_EQ(Sys().pread(fd, back, 4, 0), 3);
  EXPECT_STREQ(back, "a\nb");
  EXPECT_EQ(Sys().pread(fd, back, 4, 10), 0);  // past the end: the end, not a failure
  EXPECT_EQ(Sys().close(fd), 0);
}

TEST(WindowsFiles, OpensFailAsOnLinux) {
  const TempDir dir;
  testing::WriteBytes(dir / "USERS.BBS", {1, 2});
  const struct {
    std::string path;
    OpenIntent intent;
    int error;
  } cases[] = {
      {dir / "NONE.BBS", OpenIntent::kRead, ENOENT},
      {dir / "NO/USERS.BBS", OpenIntent::kRead, ENOENT},
      {dir / "USERS.BBS", kReadWrite | kCreateNew, EEXIST},
      {dir.path().string(), OpenIntent::kRead, EISDIR},
      {dir / "USERS.BBS", OpenIntent::kRead | OpenIntent::kDirectory, ENOTDIR},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenOrFail(c.path, c.intent), -c.error) << c.path;
}

TEST(WindowsFiles, TheIdentityIsTheFileNotTheName) {
  const TempDir dir;
  testing::WriteBytes(dir / "A", {1});
  testing::WriteBytes(dir / "COPY", {1});
  // A and B are two names of one file, while COPY is another file with the same content, so
  // neither the path nor the bytes can serve as the identity.
  ASSERT_TRUE(
      CreateHardLinkW(WideFromUtf8(dir / "B").c_str(), WideFromUtf8(dir / "A").c_str(), nullptr));
  FileStatus a;
  FileStatus b;
  FileStatus copy;
  ASSERT_EQ(StatusOf(dir / "A", a), 0);
  ASSERT_EQ(StatusOf(dir / "B", b), 0);
  ASSERT_EQ(StatusOf(dir / "COPY", copy), 0);
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_NE(a.identity, copy.identity);
  // Owner and permission bits are left empty here, so callers must cope without them.
  EXPECT_FALSE(a.owner.has_value());
  EXPECT_FALSE(a.permissions.has_value());
}

// A board opens the user files sharing reading, writing and deleting; so does the
// program, and a file it holds open can be replaced by name.
TEST(WindowsFiles, AnOpenFileIsSharedAndCanBeReplaced) {
  const TempDir dir;
  testing::WriteBytes(dir / "USERS.BBS", {1});
  testing::WriteBytes(dir / "USERS.NEW", {2, 2});
  const int ours = OpenOrFail(dir / "USERS.NEW", kReadWrite);
  ASSERT_GE(ours, 0);
  // Windows checks sharing both ways: this open succeeds only if ours shares reading and writing,
  // and it must itself share the access ours already has.
  const HANDLE board = CreateFileW(
      WideFromUtf8(dir / "USERS.NEW").c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  CloseHandle(board);
  // Our descriptor is still open on the file being renamed, which Windows allows only because that
  // open shares deleting.
  EXPECT_EQ(Sys().rename((dir / "USERS.NEW").c_str(), (dir / "USERS.BBS").c_str()), 0);
  EXPECT_EQ(testing::ReadBytes(dir / "USERS.BBS"), (std::vector<std::uint8_t>{2, 2}));
  EXPECT_EQ(Sys().close(ours), 0);
}

// Two opens conflict on the same record as two programs do; the record beside it, and
// the lock on the whole file, stay free.
TEST(WindowsFiles, ARecordLockHoldsOffAnotherOpenOnThoseBytesOnly) {
  const TempDir dir;
  // Three records of 1016 bytes, starting at 0, 1016 and 2032 and ending at 3048.
  testing::WriteBytes(dir / "USERS.BBS", std::vector<std::uint8_t>(1016 * 3, 0));
  const int node = OpenOrFail(dir / "USERS.BBS", kReadWrite);
  const int run = OpenOrFail(dir / "USERS.BBS", kReadWrite);
  ASSERT_GE(node, 0);
  ASSERT_GE(run, 0);
  ASSERT_EQ(Sys().lock(node, {RangeLockKind::kWrite, 1016, 1016}), 0);
  errno = 0;
  // Fails at once instead of waiting for the node to let go.
  EXPECT_EQ(Sys().lock(run, {RangeLockKind::kWrite, 1016, 1016}), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(Sys().lock(run, {RangeLockKind::kWrite, 2032, 1016}), 0);
  // Granted although the node holds the middle record and this descriptor the last one: record
  // locks and the whole-file lock must not meet.
  EXPECT_EQ(Sys().flock(run, FileLockOperation::kExclusive), 0);
  errno = 0;
  EXPECT_EQ(Sys().flock(node, FileLockOperation::kShared), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(Sys().flock(run, FileLockOperation::kRelease), 0);
  EXPECT_EQ(Sys().lock(node, {RangeLockKind::kRelease, 1016, 1016}), 0);
  EXPECT_EQ(Sys().lock(run, {RangeLockKind::kWrite, 1016, 1016}), 0);
  // A lock to past any end keeps clear of the whole-file lock.
  EXPECT_EQ(Sys().lock(node, {RangeLockKind::kWrite, 3048, 0}), 0);
  // The node still holds its open-ended lock from 3048 on. Windows refuses an exclusive lock that
  // overlaps a locked range even through the same handle, so the whole-file lock must lie outside
  // that range.
  EXPECT_EQ(Sys().flock(node, FileLockOperation::kExclusive), 0);
  EXPECT_EQ(Sys().close(node), 0);
  EXPECT_EQ(Sys().close(run), 0);
}

TEST(WindowsFiles, TheEndAndTheReservationAreSetByHandle) {
  const TempDir dir;
  const int fd = OpenOrFail(dir / "USERSXI.BBS", kReadWrite | OpenIntent::kCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Sys().ftruncate(fd, 1000), 0);
  // A host that cannot reserve says so; the run goes on without the reservation.
  EXPECT_FALSE(IsNoSpace(Sys().fallocate(fd, 1000, 1 << 20)));
  FileStatus status;
  ASSERT_EQ(Sys().fstat(fd, &status), 0);
  // Reserving space beyond byte 1000 must not move the end of the file.
  EXPECT_EQ(status.size, 1000);
  EXPECT_GE(status.allocatedBytes, 1000);
  EXPECT_EQ(Sys().ftruncate(fd, 10), 0);
  ASSERT_EQ(Sys().fstat(fd, &status), 0);
  EXPECT_EQ(status.size, 10);
  EXPECT_EQ(Sys().fdatasync(fd), 0);
  EXPECT_EQ(Sys().close(fd), 0);
}

TEST(WindowsFiles, AnAppendWritesAtTheEnd) {
  const TempDir dir;
  testing::WriteBytes(dir / "MERLAN.LOG", {'a'});
  const int fd = OpenOrFail(dir / "MERLAN.LOG", OpenIntent::kWrite | OpenIntent::kAppend);
  ASSERT_GE(fd, 0);
  // The offset 0 is ignored because of kAppend, as Linux does for a file opened to append;
  // otherwise 'b' would replace 'a'.
  EXPECT_EQ(Sys().pwrite(fd, "b", 1, 0), 1);
  EXPECT_EQ(Sys().close(fd), 0);
  EXPECT_EQ(testing::ReadBytes(dir / "MERLAN.LOG"), (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(WindowsFiles, AMappingStartsAtTheByteAskedFor) {
  const TempDir dir;
  std::vector<std::uint8_t> bytes(200000);
  // The period of 251 does not divide 65536, so bytes a multiple of 64 KiB apart differ: 70000
  // holds 222, but 4464, which is 65536 less, holds 197. A period of 256 would give both the same
  // value.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i % 251);
  testing::WriteBytes(dir / "USERS.BBS", bytes);
  const int fd = OpenOrFail(dir / "USERS.BBS", kReadWrite);
  ASSERT_GE(fd, 0);
  // Windows maps views only from multiples of its allocation granularity, usually 65536. The view
  // then has to start there, with the returned pointer 4464 bytes into it.
  void* mapped = Sys().mmap(1016, fd, 70000);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::memcmp(mapped, bytes.data() + 70000, 1016), 0);
  static_cast<std::uint8_t*>(mapped)[0] = 0xEE;
  // Gets the pointer handed out, not the start of the view, so the call has to find that start
  // again.
  EXPECT_EQ(Sys().munmap(mapped, 1016), 0);
  EXPECT_EQ(Sys().close(fd), 0);
  // The store through the mapping must reach the file itself; 0xEE is 238, not the 222 that was
  // there.
  EXPECT_EQ(testing::ReadBytes(dir / "USERS.BBS")[70000], 0xEE);
}

TEST(WindowsFiles, TheFreeSpaceAndItsUnitAreKnown) {
  const TempDir dir;
  SpaceStatus space;
  ASSERT_EQ(Sys().statvfs(dir.path().string().c_str(), &space), 0);
  EXPECT_GT(space.freeBytes, 0);
  EXPECT_GT(space.unit, 0);
}

// A directory sync is taken as one the file system cannot make, which SyncDirectory lets
// pass: the replace was written through.
TEST(WindowsFiles, ADirectoryOpensForItsEntriesAndSaysItCannotBeSynced) {
  const TempDir dir;
  // kDirectory is what lets a directory be opened; without it the same open gives EISDIR.
  const int fd = OpenOrFail(dir.path().string(), OpenIntent::kRead | OpenIntent::kDirectory);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(Sys().fsync(fd), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Sys().close(fd), 0);
}

}  // namespace
}  // namespace merlan
