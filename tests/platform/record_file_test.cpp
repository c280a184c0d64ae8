#include "platform/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/fatal_error.h"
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

// Stand-ins for the host's calls: they count, or fail the way a full or broken disk does.
const SystemCalls host = HostSystemCalls();
int preadCalls = 0;
int closeCalls = 0;

// The call goes on through the saved copy of the host's table. Through Sys() it would find itself
// again and never return.
std::int64_t CountingPread(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  ++preadCalls;
  return host.pread(fd, buffer, count, offset);
}
int CountingClose(int fd) {
  ++closeCalls;
  return host.close(fd);
}
// The descriptor is really closed first, so the staged failure leaks nothing, and errno is set
// last so that the real close cannot overwrite it.
int FailingClose(int fd) {
  ++closeCalls;
  host.close(fd);
  errno = EIO;
  return -1;
}
int DeniedOpen(const char*, OpenIntent, std::uint32_t) {
  errno = EACCES;
  return -1;
}
int FailingFstat(int, FileStatus*) {
  errno = EOVERFLOW;
  return -1;
}
std::int64_t FailingPread(int, void*, std::size_t, std::int64_t) {
  errno = EIO;
  return -1;
}
std::int64_t DiskFullPwrite(int, const void*, std::size_t, std::int64_t) {
  errno = ENOSPC;
  return -1;
}
// A result of 0 is no failure to the system and sets no errno, so the caller has to notice for
// itself that nothing moves forward.
std::int64_t NothingWrittenPwrite(int, const void*, std::size_t, std::int64_t) {
  return 0;
}
std::int64_t ThreeBytesAtATime(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  return host.pwrite(fd, buffer, std::min<std::size_t>(count, 3), offset);
}
int FailingFtruncate(int, std::int64_t) {
  errno = EIO;
  return -1;
}

// `count` records of `size` bytes whose bytes differ from record to record.
Bytes Records(std::size_t count, std::size_t size, int salt = 0) {
  Bytes bytes(count * size);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Counting modulo 251 keeps the pattern out of step with record and buffer sizes such as 8 or
    // 65536, so misplaced data shows. Records(2, 8) holds 0 to 15; with a salt of 100, Records(1,
    // 8, 100) holds 100 to 107.
    bytes[index] = static_cast<std::uint8_t>((index + static_cast<std::size_t>(salt)) % 251);
  }
  return bytes;
}

// Record numbers start at 0: record 2 of size 5 is bytes 10 to 14. The record must lie wholly
// within `bytes`, as nothing is checked here.
Bytes Slice(const Bytes& bytes, std::size_t record, std::size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(record * size),
               bytes.begin() + static_cast<std::ptrdiff_t>((record + 1) * size));
}

// Reads one record at the current position, which moves on by one, so calls in a row return
// successive records.
Bytes ReadRecord(RecordFile& file) {
  Bytes record(file.recordSize());
  file.Read(record);
  return record;
}

// The fatal error that `action` throws.
class RecordFileTest : public ::testing::Test {
 protected:
  // The counters are globals, so without this a test would start with the calls counted in an
  // earlier one.
  void SetUp() override {
    preadCalls = 0;
    closeCalls = 0;
  }
  void TearDown() override { Sys() = HostSystemCalls(); }

  TempDir dir;
};

TEST_F(RecordFileTest, OpeningReturnsTheOsErrorToTheCaller) {
  std::filesystem::create_directory(dir / "RA");
  struct Case {
    std::string path;
    int expected;
  };
  const Case cases[] = {
      {dir / "MISSING.BBS", ENOENT},
      {dir / "RA", EISDIR},
      {dir / "NODIR/USERS.BBS", ENOENT},
  };
  for (const Case& c : cases) {
    RecordFile file;
    EXPECT_EQ(file.OpenExisting(c.path, 8), c.expected) << c.path;
    EXPECT_FALSE(file.IsOpen());
  }
  RecordFile file;
  EXPECT_EQ(file.Create(dir / "NODIR/MERLAN.CFG", 128), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir / "MISSING.BBS"));  // opening never creates
}

TEST_F(RecordFileTest, OpenExistingKeepsTheContentsAndCreateEmptiesThem) {
  const Bytes contents = Records(3, 8);
  WriteBytes(dir / "USERSIDX.BBS", contents);
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERSIDX.BBS", 8), 0);
  EXPECT_EQ(file.SizeInRecords(), 3);
  EXPECT_EQ(file.Position(), 0);
  EXPECT_FALSE(file.Eof());
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "USERSIDX.BBS"), contents);

  ASSERT_EQ(file.Create(dir / "USERSIDX.BBS", 8), 0);
  EXPECT_EQ(file.SizeInRecords(), 0);
  // Position 0 is already the end of an empty file, before any read is tried.
  EXPECT_TRUE(file.Eof());
  file.Close();
  EXPECT_TRUE(ReadBytes(dir / "USERSIDX.BBS").empty());
}

TEST_F(RecordFileTest, ReadsWritesAndSeeksWholeRecords) {
  const std::size_t size = 5;
  const Bytes written = Records(4, size);
  RecordFile file;
  ASSERT_EQ(file.Create(dir / "LASTREAD.BBS", size), 0);
  // One call may carry several records: these 20 bytes count as four records of 5 and move the
  // position to 4.
  file.Write(written);
  EXPECT_EQ(file.SizeInRecords(), 4);
  EXPECT_EQ(file.Position(), 4);
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(ReadBytes(dir / "LASTREAD.BBS"), written);  // on disk at once

  file.Seek(2);
  EXPECT_FALSE(file.Eof());
  EXPECT_EQ(ReadRecord(file), Slice(written, 2, size));
  EXPECT_EQ(file.Position(), 3);
  EXPECT_EQ(ReadRecord(file), Slice(written, 3, size));
  EXPECT_TRUE(file.Eof());
  file.Seek(0);
  // The buffer's length decides how many records are read, here two.
  Bytes two(2 * size);
  file.Read(two);
  EXPECT_EQ(two, Bytes(written.begin(), written.begin() + 2 * size));
}

TEST_F(RecordFileTest, ReadingPastTheEndIsFatalWithCode100) {
  struct Case {
    const char* what;
    std::size_t fileBytes;
    std::int64_t seek;
  };
  const Case cases[] = {
      {"empty file", 0, 0},
      {"half a record at the end", 12, 1},
      {"beyond the end", 16, 3},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "USERS.KRA";
    WriteBytes(path, Records(1, c.fileBytes));
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(path, 8), 0);
    // Seeking beyond the end is accepted; the read is what fails. In the 12-byte file record 1
    // starts at 8 with only 4 bytes left, and in the 16-byte file record 3 would start at 24.
    file.Seek(c.seek);
    const FatalError error = FatalErrorOf([&] { ReadRecord(file); });
    EXPECT_EQ(error.code(), kErrorReadPastEnd) << c.what;
    EXPECT_EQ(std::string(error.what()), "read past the end of " + path) << c.what;
  }
}

TEST_F(RecordFileTest, SequentialReadsAreServedFromABuffer) {
  struct Case {
    std::size_t recordSize;
    std::size_t records;
  };
  // About 300 KB read record by record, and byte by byte as the member database is.
  const Case cases[] = {{1016, 300}, {1, 300 * 1024}, {8, 40000}};
  Sys().pread = CountingPread;
  for (const Case& c : cases) {
    const Bytes contents = Records(c.records, c.recordSize);
    WriteBytes(dir / "DATA", contents);
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(dir / "DATA", c.recordSize), 0);
    // Reset after opening, so that only the reads of the loop are counted.
    preadCalls = 0;
    Bytes readBack;
    while (!file.Eof()) {
      const Bytes record = ReadRecord(file);
      readBack.insert(readBack.end(), record.begin(), record.end());
    }
    EXPECT_EQ(readBack, contents) << c.recordSize;
    // Rounds up to whole 64 KiB blocks. The sizes are 304800, 307200 and 320000 bytes, so each
    // case is allowed five calls, even the one with 307200 reads of a single byte.
    const auto chunks = static_cast<int>((contents.size() + 65535) / 65536);
    EXPECT_LE(preadCalls, chunks) << c.recordSize;
  }
}

TEST_F(RecordFileTest, ReadsAnywhereAfterSeeking) {
  const std::size_t size = 1016;
  const Bytes contents = Records(200, size);
  WriteBytes(dir / "USERS.BBS", contents);
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERS.BBS", size), 0);
  // The order jumps both ways and returns to record 64, which lies across byte 65536, so a buffer
  // filled for one position must not be used for another.
  for (const std::int64_t record : {150, 3, 199, 64, 65, 0, 64}) {
    file.Seek(record);
    EXPECT_EQ(ReadRecord(file), Slice(contents, static_cast<std::size_t>(record), size)) << record;
  }
  // One record spanning the buffer's end still arrives whole.
  file.Seek(0);
  // Fills the buffer from the start of the file. If it holds 64 KiB, it has the first 512 bytes of
  // record 64, and the other 504 must be fetched.
  ReadRecord(file);
  file.Seek(64);
  EXPECT_EQ(ReadRecord(file), Slice(contents, 64, size));
  // A read larger than the buffer.
  file.Seek(10);
  // These 101600 bytes exceed 64 KiB. The read after them checks that the position has moved on to
  // record 110.
  Bytes many(100 * size);
  file.Read(many);
  EXPECT_EQ(many, Bytes(contents.begin() + 10 * size, contents.begin() + 110 * size));
  EXPECT_EQ(ReadRecord(file), Slice(contents, 110, size));
}

TEST_F(RecordFileTest, UnbufferedReadsTakeOneCallEachAndSeeOtherWriters) {
  const std::size_t size = 1016;
  const Bytes contents = Records(100, size);
  WriteBytes(dir / "USERS.BBS", contents);
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERS.BBS", size), 0);
  Sys().pread = CountingPread;
  // Records one after the other, as a member list in the order of the user base asks.
  for (std::size_t record = 10; record < 20; ++record) {
    file.Seek(static_cast<std::int64_t>(record));
    Bytes read(size);
    file.ReadUnbuffered(read);
    EXPECT_EQ(read, Slice(contents, record, size)) << record;
    EXPECT_EQ(file.Position(), static_cast<std::int64_t>(record + 1));
  }
  // Ten reads cost exactly ten calls although the records are neighbours, so nothing was read
  // ahead and kept.
  EXPECT_EQ(preadCalls, 10);

  // Another program changes record 21 meanwhile; the next read sees it.
  Bytes changed = contents;
  const Bytes other = Records(1, size, 77);
  // Record 21 starts at byte 21 * 1016 = 21336.
  std::copy(other.begin(), other.end(), changed.begin() + 21 * size);
  WriteBytes(dir / "USERS.BBS", changed);
  file.Seek(21);
  Bytes read(size);
  file.ReadUnbuffered(read);
  EXPECT_EQ(read, other);
  EXPECT_EQ(FatalErrorOf([&] {
              // The hundred records are numbered 0 to 99, so 100 is the first position with
              // nothing to read.
              file.Seek(100);
              file.ReadUnbuffered(read);
            }).code(),
            kErrorReadPastEnd);
}

TEST_F(RecordFileTest, LaterReadsSeeWhatWasWritten) {
  const std::size_t size = 8;
  const Bytes contents = Records(10, size);
  const Bytes replacement = Records(1, size, 100);
  WriteBytes(dir / "USERSXI.BBS", contents);
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERSXI.BBS", size), 0);
  EXPECT_EQ(ReadRecord(file), Slice(contents, 0, size));  // the whole file is buffered now

  file.Seek(3);
  // The buffer still holds the old record 3 at this point. The write has to change or drop that
  // copy, or the later read of record 3 would return stale bytes.
  file.Write(replacement);
  EXPECT_EQ(file.Position(), 4);
  EXPECT_EQ(ReadRecord(file), Slice(contents, 4, size));
  file.Seek(3);
  EXPECT_EQ(ReadRecord(file), replacement);

  // A record appended after reading to the end.
  file.Seek(10);
  EXPECT_TRUE(file.Eof());
  const Bytes appended = Records(1, size, 7);
  file.Write(appended);
  EXPECT_EQ(file.SizeInRecords(), 11);
  file.Seek(9);
  // Reading on from record 9 to 10 passes from bytes that were buffered before the append to the
  // newly written ones.
  EXPECT_EQ(ReadRecord(file), Slice(contents, 9, size));
  EXPECT_EQ(ReadRecord(file), appended);

  Bytes expected = contents;
  // Record 3 lies at bytes 24 to 31; with the appended record the file comes to 88 bytes.
  std::copy(replacement.begin(), replacement.end(), expected.begin() + 3 * size);
  expected.insert(expected.end(), appended.begin(), appended.end());
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "USERSXI.BBS"), expected);
}

TEST_F(RecordFileTest, TruncateCutsTheFileAndItsBuffer) {
  const std::size_t size = 8;
  WriteBytes(dir / "USERS.BBS", Records(10, size));
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERS.BBS", size), 0);
  // Brings the small file into the buffer, so that the cut has something stale to deal with.
  ReadRecord(file);
  file.Truncate(4);
  EXPECT_EQ(file.SizeInRecords(), 4);
  EXPECT_EQ(std::filesystem::file_size(dir / "USERS.BBS"), 4 * size);
  file.Seek(3);
  ReadRecord(file);
  EXPECT_TRUE(file.Eof());
  // Record 5 was in the file and the buffer before the cut; a buffer left uncut would still serve
  // it instead of failing.
  file.Seek(5);
  EXPECT_EQ(FatalErrorOf([&] { ReadRecord(file); }).code(), kErrorReadPastEnd);
}

TEST_F(RecordFileTest, FailedCallsAfterOpeningAreFatalWithTheOsError) {
  struct Case {
    const char* what;
    // `inject` spoils one entry of the table and `action` then makes the call that runs into it.
    // The expected code is either the system's error number or kErrorShortWrite, which has no
    // system reason to add to its message.
    std::function<void(SystemCalls&)> inject;
    std::function<void(RecordFile&)> action;
    int code;
    std::string message;  // before the path
    std::string reason;   // after it
  };
  const Case cases[] = {
      {"disk full", [](SystemCalls& calls) { calls.pwrite = DiskFullPwrite; },
       [](RecordFile& file) { file.Write(Records(1, 8)); }, ENOSPC, "cannot write ",
       ": No space left on device"},
      {"nothing written", [](SystemCalls& calls) { calls.pwrite = NothingWrittenPwrite; },
       [](RecordFile& file) { file.Write(Records(1, 8)); }, kErrorShortWrite, "short write to ",
       ""},
      {"read error", [](SystemCalls& calls) { calls.pread = FailingPread; },
       [](RecordFile& file) { ReadRecord(file); }, EIO, "cannot read ", ": Input/output error"},
      {"truncate error", [](SystemCalls& calls) { calls.ftruncate = FailingFtruncate; },
       [](RecordFile& file) { file.Truncate(1); }, EIO, "cannot truncate ", ": Input/output error"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "USERS.BBS";
    WriteBytes(path, Records(2, 8));
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(path, 8), 0);
    // Done after opening, so that the failure belongs to the action and not to OpenExisting.
    c.inject(Sys());
    const FatalError error = FatalErrorOf([&] { c.action(file); });
    // Put back before the next case writes its file.
    Sys() = HostSystemCalls();
    EXPECT_EQ(error.code(), c.code) << c.what;
    EXPECT_EQ(std::string(error.what()), c.message + path + c.reason) << c.what;
  }
}

TEST_F(RecordFileTest, CreateNewMakesOnlyAMissingFileAndTakesBackOneItCouldNotOpen) {
  const Bytes contents = Records(2, 8);
  WriteBytes(dir / "MERLAN.CFG", contents);
  RecordFile file;
  EXPECT_EQ(file.CreateNew(dir / "MERLAN.CFG", 8), EEXIST);
  EXPECT_FALSE(file.IsOpen());
  // The refused creation must not have emptied the file, as Create would.
  EXPECT_EQ(ReadBytes(dir / "MERLAN.CFG"), contents);

  ASSERT_EQ(file.CreateNew(dir / "NEW.CFG", 8), 0);
  EXPECT_EQ(file.SizeInBytes(), 0);
  file.Write(contents);
  file.CloseAndRemove();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW.CFG"));

  // Made, but its size could not be learned: the half-made file is not left behind.
  Sys().fstat = FailingFstat;
  EXPECT_EQ(file.CreateNew(dir / "NEW.CFG", 8), EOVERFLOW);
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW.CFG"));
  // An existing file that will not open is never removed.
  EXPECT_EQ(file.OpenExisting(dir / "MERLAN.CFG", 8), EOVERFLOW);
  Sys() = HostSystemCalls();
  EXPECT_EQ(ReadBytes(dir / "MERLAN.CFG"), contents);
}

// Lets creating calls through to the host and fails the others, which stages a file that is there
// but cannot be opened. The host then answers honestly about its existence, and EIO comes from the
// opening alone.
int FailingOpenExisting(const char* path, OpenIntent intent, std::uint32_t mode) {
  if (Asks(intent, OpenIntent::kCreate)) return host.open(path, intent, mode);
  errno = EIO;
  return -1;
}

TEST_F(RecordFileTest, OpenOrCreateSaysWhetherTheFileWasThere) {
  struct Case {
    const char* what;
    bool exists;
    std::string name;
    std::function<void(SystemCalls&)> inject;
    OpenOrCreateOutcome outcome;
    int error;
  };
  // The outcome says which step failed. When each open is denied, the result is kCannotCreate
  // whether or not the file exists, because no call got far enough to tell.
  const std::vector<Case> cases = {
      {"there", true, "MERLAN.CFG", [](SystemCalls&) {}, OpenOrCreateOutcome::kOpened, 0},
      {"missing", false, "MERLAN.CFG", [](SystemCalls&) {}, OpenOrCreateOutcome::kCreated, 0},
      {"there but will not open", true, "MERLAN.CFG",
       [](SystemCalls& calls) { calls.open = FailingOpenExisting; },
       OpenOrCreateOutcome::kCannotOpen, EIO},
      {"there, nothing opens", true, "MERLAN.CFG",
       [](SystemCalls& calls) { calls.open = DeniedOpen; }, OpenOrCreateOutcome::kCannotCreate,
       EACCES},
      {"missing, nothing opens", false, "MERLAN.CFG",
       [](SystemCalls& calls) { calls.open = DeniedOpen; }, OpenOrCreateOutcome::kCannotCreate,
       EACCES},
      {"missing folder", false, "NOWHERE/MERLAN.CFG", [](SystemCalls&) {},
       OpenOrCreateOutcome::kCannotCreate, ENOENT},
  };
  const Bytes contents = Records(2, 8);
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    // The cases share a path, so what the previous one left is removed first; a missing file or
    // folder is no error here.
    std::filesystem::remove(path);
    if (c.exists) WriteBytes(path, contents);
    RecordFile file;
    c.inject(Sys());
    const OpenOrCreateResult result = file.OpenOrCreate(path, 8);
    Sys() = HostSystemCalls();
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    // Only these two outcomes leave the file open. The checks below use this to decide whether a
    // size can be asked for and whether a missing file should now exist.
    const bool opened =
        c.outcome == OpenOrCreateOutcome::kOpened || c.outcome == OpenOrCreateOutcome::kCreated;
    EXPECT_EQ(file.IsOpen(), opened) << c.what;
    if (c.exists) {
      // Whatever the outcome, a file that was there keeps its bytes.
      EXPECT_EQ(ReadBytes(path), contents) << c.what;
      if (opened) {
        EXPECT_EQ(file.SizeInBytes(), 16) << c.what;
      }
    } else {
      EXPECT_EQ(std::filesystem::exists(path), opened) << c.what;
      if (opened) {
        EXPECT_EQ(file.SizeInBytes(), 0) << c.what;
      }
    }
  }
}

TEST_F(RecordFileTest, FailedOpeningIsReturnedAndLeavesNoDescriptor) {
  WriteBytes(dir / "USERS.BBS", Records(1, 8));
  RecordFile file;
  Sys().open = DeniedOpen;
  EXPECT_EQ(file.OpenExisting(dir / "USERS.BBS", 8), EACCES);
  EXPECT_EQ(file.Create(dir / "NEW.BBS", 8), EACCES);
  Sys() = HostSystemCalls();

  Sys().fstat = FailingFstat;
  // The open succeeds here and only fstat fails, so a descriptor has been gained that must be
  // given back: exactly one close is expected.
  Sys().close = CountingClose;
  EXPECT_EQ(file.OpenExisting(dir / "USERS.BBS", 8), EOVERFLOW);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(closeCalls, 1);
}

TEST_F(RecordFileTest, PartialWritesAreCarriedOnToTheEnd) {
  Sys().pwrite = ThreeBytesAtATime;
  const Bytes records = Records(5, 10);
  RecordFile file;
  ASSERT_EQ(file.Create(dir / "USERS.BBS", 10), 0);
  // The 50 bytes go out in 17 calls, sixteen of 3 bytes and one of 2, each of which must continue
  // where the last one stopped.
  file.Write(records);
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "USERS.BBS"), records);
}

// Odd calls write half of what they are given and even calls write it all. For WriteWhole the
// first call thus leaves 8 of 16 new bytes in the file, and the second, which puts the old bytes
// back, succeeds.
std::int64_t HalfTakenPwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  static int calls = 0;
  if (++calls % 2 == 1) return host.pwrite(fd, buffer, count / 2, offset);
  return host.pwrite(fd, buffer, count, offset);
}

TEST_F(RecordFileTest, WriteWholeLeavesEitherTheOldBytesOrAllTheNewOnes) {
  const struct {
    const char* what;
    decltype(SystemCalls::pwrite) pwrite;
    int code;  // 0: written
  } cases[] = {
      {"all taken", host.pwrite, 0},
      {"half taken", HalfTakenPwrite, kErrorShortWrite},
      {"nothing taken", NothingWrittenPwrite, kErrorShortWrite},
      {"disk full", DiskFullPwrite, ENOSPC},
  };
  const Bytes old = Records(3, 16);
  const Bytes replacement = Records(1, 16, 99);
  for (const auto& c : cases) {
    const std::string path = dir / "MERLAN.CFG";
    WriteBytes(path, old);
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(path, 16), 0);
    file.Seek(1);
    Sys().pwrite = c.pwrite;
    int code = 0;
    // Caught by hand because the first case throws nothing and must leave `code` at 0.
    try {
      // The second argument holds the bytes now at this position, record 1, which are what a
      // broken-off write has to restore.
      file.WriteWhole(replacement, Slice(old, 1, 16));
    } catch (const FatalError& error) {
      code = error.code();
    }
    Sys() = HostSystemCalls();
    EXPECT_EQ(code, c.code) << c.what;
    Bytes expected = old;
    // Record 1 starts at byte 16; in the failing cases the expected file stays as it was.
    if (c.code == 0) std::copy(replacement.begin(), replacement.end(), expected.begin() + 16);
    EXPECT_EQ(ReadBytes(path), expected) << c.what;
    if (c.code == 0) {
      // Besides the bytes on disk, a read through the same object must return the new record.
      file.Seek(1);
      EXPECT_EQ(ReadRecord(file), replacement) << c.what;
    }
  }
}

TEST_F(RecordFileTest, CloseCheckedReportsAFailedClose) {
  WriteBytes(dir / "MERLAN.CFG", Records(1, 8));
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "MERLAN.CFG", 8), 0);
  Sys().close = FailingClose;
  const FatalError error = FatalErrorOf([&] { file.CloseChecked(); });
  EXPECT_EQ(error.code(), EIO);
  EXPECT_EQ(std::string(error.what()),
            "cannot close " + (dir / "MERLAN.CFG") + ": Input/output error");
  EXPECT_FALSE(file.IsOpen());
  // The file counts as closed although its close failed, so a second call must do nothing. Closing
  // the number again could hit a file opened since.
  file.CloseChecked();
  EXPECT_EQ(closeCalls, 1);
}

TEST_F(RecordFileTest, ClosingIgnoresFailuresAndClosesOnce) {
  WriteBytes(dir / "USERS.BBS", Records(1, 8));
  Sys().close = FailingClose;
  {
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(dir / "USERS.BBS", 8), 0);
    // The same failure that CloseChecked reports is swallowed here.
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Close();
  }
  EXPECT_EQ(closeCalls, 1);
  {
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(dir / "USERS.BBS", 8), 0);
  }
  EXPECT_EQ(closeCalls, 2);  // the destructor closes
}

TEST_F(RecordFileTest, MovingHandsOverTheOpenFile) {
  const Bytes contents = Records(3, 8);
  WriteBytes(dir / "A.BBS", contents);
  WriteBytes(dir / "B.BBS", Records(3, 8, 9));
  Sys().close = CountingClose;
  {
    RecordFile first;
    ASSERT_EQ(first.OpenExisting(dir / "A.BBS", 8), 0);
    // A position other than 0 shows that the move carries it along with the descriptor.
    first.Seek(1);
    RecordFile second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Position(), 1);
    EXPECT_EQ(ReadRecord(second), Slice(contents, 1, 8));

    RecordFile third;
    ASSERT_EQ(third.OpenExisting(dir / "B.BBS", 8), 0);
    // The target already holds B.BBS, which must be closed before it takes over A.BBS, or that
    // descriptor would be lost.
    third = std::move(second);
    EXPECT_EQ(closeCalls, 1);  // B.BBS, which third held before
    EXPECT_EQ(third.path(), dir / "A.BBS");
    // The read through `second` moved the position from 1 to 2, and `third` continues from there.
    EXPECT_EQ(ReadRecord(third), Slice(contents, 2, 8));
  }
  // One close for each file opened: the two objects that were moved from have nothing left to
  // close.
  EXPECT_EQ(closeCalls, 2);
}

TEST_F(RecordFileTest, ExclusiveLockIsHeldUntilTheFileCloses) {
  WriteBytes(dir / "USERS.BBS", Records(2, 8));
  RecordFile first;
  RecordFile second;
  ASSERT_EQ(first.OpenExisting(dir / "USERS.BBS", 8), 0);
  ASSERT_EQ(second.OpenExisting(dir / "USERS.BBS", 8), 0);
  EXPECT_TRUE(first.TryLockExclusive());
  // A flock lock belongs to one opening of the file, so two openings compete even within one
  // process. The refusal comes back as false at once, without waiting.
  EXPECT_FALSE(second.TryLockExclusive());
  // The lock binds only those who ask for it.
  EXPECT_EQ(ReadRecord(second), Slice(Records(2, 8), 0, 8));
  first.Close();
  EXPECT_TRUE(second.TryLockExclusive());

  // ENOLCK does not mean that somebody else holds the lock, so it must be fatal rather than be
  // returned as false.
  Sys().flock = [](int, FileLockOperation) {
    errno = ENOLCK;
    return -1;
  };
  ASSERT_EQ(first.OpenExisting(dir / "USERS.BBS", 8), 0);
  const FatalError error = FatalErrorOf([&] { (void)first.TryLockExclusive(); });
  EXPECT_EQ(error.code(), ENOLCK);
  // A result of 0 from rfind means that the message begins with this text; what follows it is left
  // open.
  EXPECT_EQ(std::string(error.what()).rfind("cannot lock " + (dir / "USERS.BBS"), 0), 0u);
}

TEST_F(RecordFileTest, PrivateFilesAreMadeAfreshAndNeverThroughALink) {
  WriteBytes(dir / "target", Bytes({'o', 'l', 'd'}));
  std::filesystem::create_symlink(dir / "target", dir / "link");
  RecordFile file;
  // The link itself counts as an existing name, so nothing is created or emptied through it.
  EXPECT_EQ(file.CreatePrivate(dir / "link", 1), EEXIST);
  EXPECT_EQ(file.CreatePrivate(dir / "target", 1), EEXIST);
  // Systems differ in the error number for a link that may not be followed, so the helper judges
  // it instead of a comparison with one number.
  EXPECT_TRUE(RefusedAsSymbolicLink(file.OpenExistingNoFollow(dir / "link", 1)));
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(file.OpenExistingNoFollow(dir / "target", 1), 0);
  file.Close();
  ASSERT_EQ(file.CreatePrivate(dir / "new", 1), 0);
  file.Close();
  // Only the permission bits are compared: reading and writing for the owner and nothing for
  // others.
  EXPECT_EQ(std::filesystem::status(dir / "new").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadBytes(dir / "target"), Bytes({'o', 'l', 'd'}));

  // A name given up is removed, a missing one is no failure, and a rename replaces.
  RemoveIfPresent(dir / "link");
  RemoveIfPresent(dir / "link");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadBytes(dir / "target"), Bytes({'o', 'l', 'd'}));
  RenameFile(dir / "new", dir / "target");
  // `new` was closed without a write, so the empty contents show that it has taken the place of
  // the old target.
  EXPECT_EQ(ReadBytes(dir / "target"), Bytes{});
  EXPECT_NE(FatalErrorOf([&] { RenameFile(dir / "gone", dir / "target"); }).code(), 0);
}

TEST_F(RecordFileTest, BytesOutsideTheRecordsAndTheSizeOthersLeave) {
  WriteBytes(dir / "USERSXI.BBS", Records(2, 8));
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "USERSXI.BBS", 8), 0);
  // Another writer adds a record and a half.
  Bytes grown = Records(2, 8);
  // Twelve more bytes make 28: three whole records and a half, of which SizeInRecords counts only
  // the whole ones.
  grown.resize(grown.size() + 12, 0x3C);
  WriteBytes(dir / "USERSXI.BBS", grown);
  // The size learned at opening is kept until RefreshSize asks again, so growth by another writer
  // is not noticed by itself.
  EXPECT_EQ(file.SizeInBytes(), 16);
  file.RefreshSize();
  EXPECT_EQ(file.SizeInBytes(), 28);
  EXPECT_EQ(file.SizeInRecords(), 3);
  // Byte 5 lies inside record 0, and neither the three bytes written there nor the cut at 20 fits
  // the record size of 8.
  file.SeekToByte(5);
  const Bytes piece = {1, 2, 3};
  file.Write(piece);
  file.TruncateToByte(20);
  EXPECT_EQ(file.SizeInBytes(), 20);
  grown.resize(20);
  std::copy(piece.begin(), piece.end(), grown.begin() + 5);
  EXPECT_EQ(ReadBytes(dir / "USERSXI.BBS"), grown);
}

TEST_F(RecordFileTest, SharedMappingReachesTheFileWithoutAWrite) {
  WriteBytes(dir / "MERLAN.JNL", Bytes(8192, 0));
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "MERLAN.JNL", 1), 0);
  const std::span<std::uint8_t> page = file.MapShared(4096, 4096);
  ASSERT_EQ(page.size(), 4096u);
  // Index 0 of the mapping is byte 4096 of the file and index 4095 is byte 8191, the last one.
  page[0] = 0xA5;
  page[4095] = 0x5A;
  // Read by another open file while the mapping is still there.
  const Bytes bytes = ReadBytes(dir / "MERLAN.JNL");
  EXPECT_EQ(bytes[4096], 0xA5);
  EXPECT_EQ(bytes[8191], 0x5A);
  // All but the two stored bytes are still zero: 8192 - 2 = 8190.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 8190);
  file.Close();
  EXPECT_NE(FatalErrorOf([&] {
              RecordFile other;
              ASSERT_EQ(other.OpenExisting(dir / "MERLAN.JNL", 1), 0);
              // The table's mmap reports failure with a null pointer and errno, which must end in
              // a fatal error rather than an empty mapping.
              Sys().mmap = [](std::size_t, int, std::int64_t) -> void* {
                errno = ENOMEM;
                return nullptr;
              };
              other.MapShared(0, 4096);
            }).code(),
            0);
}

TEST_F(RecordFileTest, ClosingInTheBackgroundReleasesTheFile) {
  WriteBytes(dir / "OLD.JNL", Bytes(100, 7));
  RecordFile file;
  ASSERT_EQ(file.OpenExisting(dir / "OLD.JNL", 1), 0);
  // With its name gone, the file lives on only through the open descriptor, so closing that is
  // what lets the system free its space.
  std::filesystem::remove(dir / "OLD.JNL");
  file.CloseInBackground();
  EXPECT_FALSE(file.IsOpen());
  file.CloseInBackground();  // nothing more to close
}

}  // namespace
}  // namespace merlan
