#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/system_calls.h"
#include "tests/support/fatal_error_of.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::FatalErrorOf;

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;

class StagedFileTest : public ::testing::Test {
 protected:
  ~StagedFileTest() override { Sys() = HostSystemCalls(); }

  // The names in the directory.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  void Put(const std::string& name, const std::string& text) const {
    testing::WriteBytes(dir / name, {text.begin(), text.end()});
  }

  TempDir dir;
};

TEST_F(StagedFileTest, ThePathHoldsItsOldBytesUntilTheWholeFileIsPublished) {
  Put("REPORT", "old");
  StagedFile file;
  file.Create(dir / "REPORT");
  file.Write("first line\n");
  file.Write("second line\n");
  // Beside the path, hidden, and not yet under it.
  EXPECT_EQ(fs::path(file.temporaryPath()).parent_path(), dir.path());
  EXPECT_EQ(fs::path(file.temporaryPath()).filename().string().rfind(".REPORT.", 0), 0u);
  EXPECT_EQ(ReadText(dir / "REPORT"), "old");
  EXPECT_EQ(ReadText(file.temporaryPath()), "first line\nsecond line\n");
  // The rename changes the name and leaves the open descriptor on the same file, so the later
  // write lands in what is now REPORT. A rename cannot cross file systems, which is a reason to
  // keep the temporary file in the target's directory.
  file.Publish();
  EXPECT_EQ(ReadText(dir / "REPORT"), "first line\nsecond line\n");
  EXPECT_EQ(Names(), std::set<std::string>{"REPORT"});
  // Still open: more goes on at the end.
  file.Write("third\n");
  file.CloseChecked();
  EXPECT_EQ(ReadText(dir / "REPORT"), "first line\nsecond line\nthird\n");
}

// Once published under its path, the file is named by it when it fails.
TEST_F(StagedFileTest, APublishedFileIsNamedByItsPath) {
  StagedFile file;
  file.Create(dir / "REPORT");
  file.Write("report");
  file.Publish();
  Sys().close = [](int fd) {
    HostSystemCalls().close(fd);
    errno = EIO;
    return -1;
  };
  const FatalError error = FatalErrorOf([&] { file.CloseChecked(); });
  Sys() = HostSystemCalls();
  EXPECT_EQ(error.code(), EIO);
  EXPECT_EQ(std::string(error.what()).rfind("cannot close " + (dir / "REPORT") + ":", 0), 0u)
      << error.what();
}

TEST_F(StagedFileTest, AFileNeverPublishedLeavesNothingBehind) {
  Put("REPORT", "old");
  {
    StagedFile file;
    file.Create(dir / "REPORT");
    // The block ends without a Publish, so the destructor has to remove the temporary file and its
    // half-written content.
    file.Write("half");
  }
  EXPECT_EQ(Names(), std::set<std::string>{"REPORT"});
  EXPECT_EQ(ReadText(dir / "REPORT"), "old");
  StagedFile file;
  file.Create(dir / "NEW");
  // Abandon does the removal at once: the listing below is taken while `file` is still in scope.
  file.Abandon();
  EXPECT_EQ(Names(), std::set<std::string>{"REPORT"});
}

TEST_F(StagedFileTest, TakesThePermissionsAskedForLessTheUmask) {
  // The umask belongs to the whole process, so the old one is kept and put back before the checks.
  // Under 022 a request for 0600 loses nothing, and the default comes out as 0644.
  const mode_t mask = umask(022);
  StagedFile file;
  file.Create(dir / "PRIVATE", 0600);
  file.Publish();
  StagedFile other;
  other.Create(dir / "OPEN");
  other.Publish();
  umask(mask);
  EXPECT_EQ(fs::status(dir / "PRIVATE").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "OPEN").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read);
}

// A replacement keeps the permissions of the file it replaces, whatever the umask; it is
// closed before it takes the path.
TEST_F(StagedFileTest, AReplacementKeepsTheReplacedFilesPermissions) {
  Put("INDEX", "old");
  fs::permissions(dir / "INDEX", fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::group_write);
  // A mask of 077 would cut INDEX's 0660 down to 0600 if the mode came just from opening the file,
  // so finding 0660 shows that it is set separately. NEW replaces nothing and does come out as
  // 0600.
  const mode_t mask = umask(077);
  StagedFile file;
  file.CreateInPlaceOf(dir / "INDEX", ReplacementOwner::kReplaced);
  StagedFile fresh;
  fresh.CreateInPlaceOf(dir / "NEW", ReplacementOwner::kThisProgram);
  // Put back before publishing, so the mask that shapes NEW is the one in force when it was
  // created.
  umask(mask);
  file.Write("new");
  file.PublishClosed();
  fresh.PublishClosed();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadText(dir / "INDEX"), "new");
  EXPECT_EQ(fs::status(dir / "INDEX").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);
  EXPECT_EQ(fs::status(dir / "NEW").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(), (std::set<std::string>{"INDEX", "NEW"}));
}

// Whoever may write in the directory cannot make the file go elsewhere: a link planted
// at a temporary name is passed by, and one at the path is replaced, not followed.
TEST_F(StagedFileTest, NoSymbolicLinkIsEverFollowed) {
  Put("TARGET", "keep");
  const std::string prefix = ".REPORT." + std::to_string(getpid()) + "-";
  for (int i = 0; i < 3; ++i)
    fs::create_symlink(dir / "TARGET", dir / (prefix + std::to_string(i)));
  fs::create_symlink(dir / "TARGET", dir / "REPORT");
  StagedFile file;
  file.Create(dir / "REPORT");
  // Links occupy the numbers 0, 1 and 2, and a name already taken is skipped rather than opened,
  // so the file gets 3.
  EXPECT_EQ(fs::path(file.temporaryPath()).filename().string(), prefix + "3");
  file.Write("report");
  file.Publish();
  file.CloseChecked();
  EXPECT_EQ(ReadText(dir / "TARGET"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "REPORT"));
  EXPECT_EQ(ReadText(dir / "REPORT"), "report");
}

TEST_F(StagedFileTest, FailuresAreFatalAndLeaveThePathAsItWas) {
  const struct {
    const char* what;
    std::function<void()> spoil;
    int error;
  } cases[] = {
      {"the write",
       [] {
         Sys().pwrite = [](int, const void*, std::size_t, std::int64_t) -> std::int64_t {
           errno = ENOSPC;
           return -1;
         };
       },
       ENOSPC},
      {"the flush",
       [] {
         Sys().fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       EIO},
      {"setting the mode",
       [] {
         Sys().fchmod = [](int, std::uint32_t) {
           errno = EPERM;
           return -1;
         };
       },
       EPERM},
      {"the close",
       [] {
         Sys().close = [](int fd) {
           HostSystemCalls().close(fd);
           errno = EIO;
           return -1;
         };
       },
       EIO},
      {"the rename",
       [] {
         Sys().rename = [](const char*, const char*) {
           errno = EXDEV;
           return -1;
         };
       },
       EXDEV},
  };
  for (const auto& c : cases) {
    Put("REPORT", "old");
    {
      StagedFile file;
      c.spoil();
      const FatalError error = FatalErrorOf([&] {
        file.CreateInPlaceOf(dir / "REPORT", ReplacementOwner::kThisProgram);
        file.Write("new");
        file.PublishClosed();
      });
      Sys() = HostSystemCalls();
      EXPECT_EQ(error.code(), c.error) << c.what;
    }
    EXPECT_EQ(ReadText(dir / "REPORT"), "old") << c.what;
    EXPECT_EQ(Names(), std::set<std::string>{"REPORT"}) << c.what;
  }
  StagedFile file;
  const FatalError missing = FatalErrorOf([&] { file.Create(dir / "NODIR/REPORT"); });
  EXPECT_EQ(missing.code(), ENOENT);
  // The failure names the file asked for, not the temporary one beside it.
  EXPECT_NE(std::string(missing.what()).find("NODIR/REPORT"), std::string::npos) << missing.what();
  EXPECT_EQ(std::string(missing.what()).find("NODIR/.REPORT."), std::string::npos)
      << missing.what();
}

// A file at the fixed temporary name is one that a program since killed left: it is
// replaced, and a link planted there is removed, not followed.
TEST_F(StagedFileTest, AFixedTemporaryNameReplacesWhatWasLeftThere) {
  Put("TARGET", "keep");
  const struct {
    const char* what;
    std::function<void()> leave;
  } cases[] = {
      {"nothing", [] {}},
      {"a file half made", [this] { Put("JOURNAL.TMP", "half"); }},
      {"a link", [this] { fs::create_symlink(dir / "TARGET", dir / "JOURNAL.TMP"); }},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "JOURNAL");
    c.leave();
    const mode_t mask = umask(0);
    StagedFile file;
    file.CreateUnder(dir / "JOURNAL", dir / "JOURNAL.TMP");
    umask(mask);
    EXPECT_EQ(file.temporaryPath(), dir / "JOURNAL.TMP") << c.what;
    EXPECT_FALSE(fs::is_symlink(dir / "JOURNAL.TMP")) << c.what;
    EXPECT_EQ(fs::status(dir / "JOURNAL.TMP").permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << c.what;
    file.Write("made");
    file.PublishClosed();
    EXPECT_EQ(ReadText(dir / "JOURNAL"), "made") << c.what;
    EXPECT_EQ(ReadText(dir / "TARGET"), "keep") << c.what;
    EXPECT_EQ(Names(), (std::set<std::string>{"JOURNAL", "TARGET"})) << c.what;
  }
  // What cannot be made is named by the name it was to be made under.
  StagedFile file;
  const FatalError missing =
      FatalErrorOf([&] { file.CreateUnder(dir / "NODIR/JOURNAL", dir / "NODIR/JOURNAL.TMP"); });
  EXPECT_EQ(missing.code(), ENOENT);
  EXPECT_NE(std::string(missing.what()).find("cannot create " + (dir / "NODIR/JOURNAL.TMP")),
            std::string::npos)
      << missing.what();
}

// The error that the fake reservation fails with.
int reservationError = 0;

// A file the disk has no room for is given up at once with its space; a file system that
// cannot reserve at all leaves the room to the writes.
TEST_F(StagedFileTest, AReservationRefusedForSpaceLeavesNothingBehind) {
  const struct {
    int error;
    int returned;  // what Reserve gives back: 0 for a file that goes on
  } cases[] = {{0, 0}, {ENOSPC, ENOSPC}, {EDQUOT, EDQUOT}, {EOPNOTSUPP, 0}};
  for (const auto& c : cases) {
    Put("JOURNAL", "old");
    reservationError = c.error;
    Sys().fallocate = [](int fd, std::int64_t offset, std::int64_t length) {
      if (reservationError != 0) return reservationError;
      return HostSystemCalls().fallocate(fd, offset, length);
    };
    StagedFile file;
    file.CreateUnder(dir / "JOURNAL", dir / "JOURNAL.TMP");
    const int returned = file.Reserve(4096);
    Sys() = HostSystemCalls();
    EXPECT_EQ(returned, c.returned) << c.error;
    if (returned != 0) {
      EXPECT_FALSE(file.IsOpen()) << c.error;
      EXPECT_EQ(Names(), std::set<std::string>{"JOURNAL"}) << c.error;
      EXPECT_EQ(ReadText(dir / "JOURNAL"), "old") << c.error;
      continue;
    }
    file.Write("new");
    file.PublishClosed();
    EXPECT_EQ(ReadText(dir / "JOURNAL"), "new") << c.error;
    EXPECT_EQ(Names(), std::set<std::string>{"JOURNAL"}) << c.error;
  }
}

// Written at offsets of its own choosing and handed over once published, the file is
// written in place under its path, the staged file holding nothing more.
TEST_F(StagedFileTest, TheFileHandedOverIsWrittenInPlaceUnderItsPath) {
  Put("JOURNAL", "old");
  RecordFile made;
  {
    StagedFile file;
    file.CreateUnder(dir / "JOURNAL", dir / "JOURNAL.TMP");
    ASSERT_EQ(file.Reserve(12), 0);
    // The body first, the head before it once the body is known.
    file.file().SeekToByte(4);
    file.Write("body");
    file.file().SeekToByte(0);
    file.Write("head");
    EXPECT_EQ(ReadText(dir / "JOURNAL"), "old");
    made = file.PublishAndRelease();
    EXPECT_TRUE(file.published());
    EXPECT_FALSE(file.IsOpen());
  }
  ASSERT_TRUE(made.IsOpen());
  EXPECT_EQ(ReadText(dir / "JOURNAL"), "headbody");
  EXPECT_EQ(Names(), std::set<std::string>{"JOURNAL"});
  const std::string mark = "MARK";
  made.SeekToByte(2);
  made.Write({reinterpret_cast<const std::uint8_t*>(mark.data()), mark.size()});
  made.Sync();
  EXPECT_EQ(ReadText(dir / "JOURNAL"), "heMARKdy");
  // A failure of it names the file by the name it now has, not the temporary one.
  EXPECT_EQ(made.path(), dir / "JOURNAL");
  made.CloseChecked();
  EXPECT_EQ(Names(), std::set<std::string>{"JOURNAL"});
}

// The error that the fake sync of a directory fails with.
int directorySyncError = 0;

// After the rename, the new name lasts only once the directory is on the disk: a failure
// there is fatal, the file new all the same; a file system that cannot sync a directory
// at all is left be.
TEST_F(StagedFileTest, AFailedSyncOfTheDirectoryIsFatalUnlessNoDirectoryCanBeSynced) {
  const struct {
    int error;
    int fatal;  // the error reported, 0 for none
  } cases[] = {{EIO, EIO}, {ENOSPC, ENOSPC}, {EINVAL, 0}, {ENOTSUP, 0}};
  for (const auto& c : cases) {
    Put("REPORT", "old");
    directorySyncError = c.error;
    Sys().fsync = [](int fd) {
      struct stat status {};
      if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = directorySyncError;
        return -1;
      }
      return HostSystemCalls().fsync(fd);
    };
    StagedFile file;
    int reported = 0;
    try {
      file.CreateInPlaceOf(dir / "REPORT", ReplacementOwner::kThisProgram);
      file.Write("new");
      file.PublishClosed();
    } catch (const FatalError& error) {
      reported = error.code();
      EXPECT_NE(std::string(error.what()).find("cannot sync " + dir.path().string()),
                std::string::npos)
          << error.what();
    }
    Sys() = HostSystemCalls();
    EXPECT_EQ(reported, c.fatal) << c.error;
    EXPECT_TRUE(file.published()) << c.error;
    EXPECT_EQ(ReadText(dir / "REPORT"), "new") << c.error;
    EXPECT_EQ(Names(), std::set<std::string>{"REPORT"}) << c.error;
  }
}

}  // namespace
}  // namespace merlan
