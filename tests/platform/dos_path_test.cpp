/*
 * Checks how DOS paths become host paths when names on the disk may be spelled in another case.
 * Each test builds a small tree with Make in a temporary directory and compares HostPath or
 * HostPathIn with the spelling that is really there. Drives come from a DriveMap made by DrivesOf,
 * and relative paths are tried from inside the tree through InDirectory. Several tests put names
 * differing only in case side by side, so they need a case-sensitive file system.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A drive map holding just the given drives.
DriveMap DrivesOf(std::map<char, std::string> drives) {
  // The returned function owns the map, so it may outlive the call. A drive that is missing gives
  // nullopt, which is a different answer from a drive mapped to an empty string.
  return [drives = std::move(drives)](char drive) -> std::optional<std::string> {
    const auto found = drives.find(drive);
    if (found == drives.end()) return std::nullopt;
    return found->second;
  };
}

// Creates empty files and, for names ending in "/", directories below `dir`.
void Make(const TempDir& dir, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    // back() needs a non-empty entry, so an empty name must not be listed.
    if (entry.back() == '/') {
      fs::create_directories(dir / entry);
    } else {
      // The parents come first, so an entry such as "ra/msgbase/users.bbs" can stand alone in a
      // list.
      fs::create_directories(fs::path(dir / entry).parent_path());
      testing::WriteBytes(dir / entry, {});
    }
  }
}

// `path` written the DOS way, with backslashes.
std::string Backslashed(std::string path) {
  for (char& character : path) {
    if (character == '/') character = '\\';
  }
  return path;
}

// Makes the test body run in another current directory.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  // Going back here also covers a test left early by an assertion. An InDirectory is declared
  // after its TempDir, so it is destroyed first and the directory is left before it is removed.
  ~InDirectory() { fs::current_path(previous_); }
  // A copy would change the current directory back a second time, at the end of its own life.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous_;
};

TEST(DosPath, FindsTheExistingSpellingOfEachComponent) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::string dosPath;  // below the temporary directory
    std::string expected;
  };
  // An exact match wins, and otherwise the smallest name in byte order: "Users.bbs" comes before
  // "users.bbs" because 'U' is 0x55 and 'u' 0x75. In the code page 437 name, 0x81 is ü and 0xE1 is
  // ß; the literal is split after \xE1 because the following E would be read as another hex digit.
  const Case cases[] = {
      {"exact", {"USERS.BBS"}, "USERS.BBS", "USERS.BBS"},
      {"lower-case user file", {"users.bbs"}, "USERS.BBS", "users.bbs"},
      {"lower-case configuration", {"config.ra"}, "Config.Ra", "config.ra"},
      {"exact lower-case preferred", {"USERS.BBS", "users.bbs"}, "users.bbs", "users.bbs"},
      {"exact upper-case preferred", {"USERS.BBS", "users.bbs"}, "USERS.BBS", "USERS.BBS"},
      {"several matches: the smallest", {"users.bbs", "Users.bbs"}, "USERS.BBS", "Users.bbs"},
      {"directories too",
       {"ra/msgbase/users.bbs"},
       "RA\\MSGBASE\\USERS.BBS",
       "ra/msgbase/users.bbs"},
      {"forward slashes", {"ra/msgbase/users.bbs"}, "RA/MsgBase/Users.Bbs", "ra/msgbase/users.bbs"},
      {"trailing backslash", {"ra/"}, "RA\\", "ra"},
      {"repeated separators", {"ra/users.bbs"}, "RA\\\\/\\USERS.BBS", "ra/users.bbs"},
      {"new file takes an existing match", {"merlan.log"}, "MERLAN.LOG", "merlan.log"},
      {"new file keeps its name", {}, "MERLAN.LOG", "MERLAN.LOG"},
      {"below a missing directory", {"ra/"}, "ra\\NEWDIR\\File.Txt", "ra/NEWDIR/File.Txt"},
      {"dot and dot-dot", {"ra/users.bbs"}, "RA\\.\\..\\RA\\USERS.BBS", "ra/./../ra/users.bbs"},
      {"code page 437 name",
       {"grüße.txt"},
       "GR\x81\xE1"
       "E.TXT",
       "grüße.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case keeps the entries of one from matching in the next.
    TempDir dir;
    Make(dir, c.entries);
    const std::string root = dir.path().string();
    // The root in backslashes makes an absolute path without a drive, so the temporary directory's
    // own components are looked up too.
    EXPECT_EQ(HostPath(Backslashed(root) + "\\" + c.dosPath, DrivesOf({})),
              root + "/" + c.expected);
  }
}

TEST(DosPath, PathsWithoutADriveStartAtTheRootOrTheCurrentDirectory) {
  TempDir dir;
  Make(dir, {"users.bbs", "ra/config.ra"});
  // Needed for the relative cases, which are looked up in the current directory.
  InDirectory inside(dir.path());
  struct Case {
    std::string dosPath;
    std::string expected;
  };
  const Case cases[] = {
      {"USERS.BBS", "users.bbs"},
      {"RA\\CONFIG.RA", "ra/config.ra"},
      {".\\RA\\CONFIG.RA", "./ra/config.ra"},
      {"", "."},
      {"\\", "/"},
      {"\\\\//", "/"},
      // An empty directory setting joined to a file name gives a path in the root.
      {"\\USERS.BBS", "/USERS.BBS"},
      {"/NOSUCHDIR/X", "/NOSUCHDIR/X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPath(c.dosPath, DrivesOf({})), c.expected) << c.dosPath;
  }
}

// Only a letter followed by a colon counts as a drive, so "1:users" and ":users" are relative, and
// so is "C" alone. The empty path is not relative, although HostPath turns it into ".".
TEST(DosPath, RelativeMeansNeitherADriveNorALeadingSeparator) {
  const struct {
    const char* dosPath;
    bool relative;
  } cases[] = {
      {"users", true},     {"RA\\USERS", true},    {".\\users", true},
      {"..\\users", true}, {"1:users", true},      {":users", true},
      {"C", true},         {"C:", false},          {"C:\\RA", false},
      {"z:users", false},  {"\\RA\\USERS", false}, {"/home/bbs", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsRelativeDosPath(c.dosPath), c.relative) << c.dosPath;
}

TEST(DosPath, DriveLettersMapToTheirDirectories) {
  TempDir drive;
  Make(drive, {"ra/msgbase/users.bbs"});
  const std::string root = drive.path().string();
  // Only C: is mapped, so D:\RA loses its drive and is looked up from the root.
  const DriveMap driveC = DrivesOf({{'C', root}});
  struct Case {
    std::string dosPath;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\RA\\MSGBASE\\USERS.BBS", root + "/ra/msgbase/users.bbs"},
      {"c:\\ra\\msgbase\\", root + "/ra/msgbase"},
      {"C:RA\\MSGBASE", root + "/ra/msgbase"},  // no separator after the colon
      {"C:\\", root},
      {"C:", root},
      {"D:\\RA", "/RA"},  // drive D: not mapped: from the root
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPath(c.dosPath, driveC), c.expected) << c.dosPath;
  }
  // A trailing slash on the directory does not double the separator.
  EXPECT_EQ(HostPath("C:\\RA", DrivesOf({{'C', root + "/"}})), root + "/ra");
}

// The drive may be unmapped, mapped to an empty string, or asked of a null DriveMap. All three
// must drop "C:" and look up the rest from the root.
TEST(DosPath, ADriveWithoutADirectoryIsTheRoot) {
  TempDir dir;
  Make(dir, {"ra/users.bbs"});
  const std::string root = dir.path().string();
  const std::string onDrive = "C:" + Backslashed(root) + "\\RA\\USERS.BBS";
  EXPECT_EQ(HostPath(onDrive, DrivesOf({})), root + "/ra/users.bbs");
  EXPECT_EQ(HostPath(onDrive, DrivesOf({{'C', ""}})), root + "/ra/users.bbs");
  EXPECT_EQ(HostPath(onDrive, nullptr), root + "/ra/users.bbs");
}

TEST(DosPath, NameInAHostDirectoryIsMatchedTheSameWay) {
  TempDir dir;
  Make(dir, {"users.bbs", "MERLAN.CFG", "merlan.cfg"});
  const std::string root = dir.path().string();
  struct Case {
    std::string directory;
    std::string name;
    std::string expected;
  };
  // "Merlan.Cfg" matches neither file exactly, so the smaller spelling MERLAN.CFG is taken.
  const Case cases[] = {
      {root, "USERS.BBS", root + "/users.bbs"},   {root + "/", "USERS.BBS", root + "/users.bbs"},
      {root, "MERLAN.CFG", root + "/MERLAN.CFG"}, {root, "Merlan.Cfg", root + "/MERLAN.CFG"},
      {root, "MERLAN.LOG", root + "/MERLAN.LOG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPathIn(c.directory, c.name), c.expected) << c.directory << " " << c.name;
  }
  InDirectory inside(dir.path());
  // An empty directory means the current one, and the result is the bare name without "./" in
  // front.
  EXPECT_EQ(HostPathIn("", "USERS.BBS"), "users.bbs");
}

}  // namespace
}  // namespace merlan
