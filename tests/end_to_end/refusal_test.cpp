// Every refusal of the converter, run by the real program off a terminal: the line sysops
// know, then one line for each problem that names the file, the host path tried and the
// reason; exit status 1 and no file changed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::RunProgram;
using testing::SiteFixture;
using Environment = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Used as a number for both user and group, so that no account of that name has to exist on the
// host.
constexpr int kNobody = 65534;

const std::string kNoSettings = "ERROR: Can not find MERLAN.CFG";
const std::string kNoRemoteAccess = "ERROR: SET RA is not defined in your AUTOEXEC.BAT";
const std::string kOpenError =
    "ERROR: While trying opening one of Remote Access files, or MERLAN database file";
const std::string kIncorrectDatabase = "Incorrect MERLAN database file";
// This and the next are the system's own texts for ENOENT and EACCES; the program passes them on
// as the reason.
const std::string kMissing = "No such file or directory";
const std::string kDenied = "Permission denied";

using testing::Lines;

// One way to spoil a sound site and what the program must then say. The test calls `arrange` first
// and `details` after the run, since the paths lie in a temporary directory that is new for each
// test.
struct Refusal {
  const char* name;
  // Gets the environment as well, because some refusals come from RA or a drive variable and not
  // from a file.
  std::function<void(SiteFixture&, Environment&)> arrange;
  std::string message;
  // The detail lines in the spoilt site, as UTF-8.
  std::function<std::vector<std::string>(const SiteFixture&)> details;
  // Permissions must bind: a superuser runs the program as nobody.
  bool unprivileged = false;
};

std::string UserFile(const SiteFixture& s, const std::string& name) {
  return s.userFile(name);
}

// The detail of a file that would not open.
std::string NotOpened(const std::string& name, const std::string& path,
                      const std::string& reason = kMissing) {
  // Gives for example "  USERS.KRA: /site/USERS.KRA: No such file or directory". The two leading
  // blanks mark a detail line.
  return "  " + name + ": " + path + ": " + reason;
}

// The directory must end in a slash, since the name is joined on as it is. The order of the names
// is the order in which the program reports them.
std::vector<std::string> EachUserFileIn(const std::string& directory) {
  std::vector<std::string> lines;
  for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"})
    lines.push_back(NotOpened(name, directory + name));
  return lines;
}

// A database of a header and no members. That is enough for the refusals of a wrong kind or build,
// which are decided before a member is needed.
std::vector<std::uint8_t> Header(const std::string& kind, const std::string& date) {
  std::vector<std::uint8_t> bytes;
  AppendKoraHeader(bytes, kind, date, "0");
  return bytes;
}

void Resize(const std::string& path, std::uintmax_t size) {
  fs::resize_file(path, size);
}

// Three ways a base is out of step, on the fixture's two users.
void CutInsideAUser(SiteFixture& s, Environment&) {
  // The fixture's two users take 2 * 1016 = 2032 bytes; the file grows to 2332, which leaves 300
  // bytes of a third record.
  Resize(s.userFile("USERS.BBS"), 2 * 1016 + 300);
}
void ShortIndex(SiteFixture& s, Environment&) {
  // An index record is 8 bytes, so the index now counts one user against two in USERS.BBS.
  Resize(s.userFile("USERSIDX.BBS"), 8);
}
void LongLastRead(SiteFixture& s, Environment&) {
  // A record is 400 bytes: the file grows from 800 to 1200, three records for two users.
  Resize(s.userFile("LASTREAD.BBS"), 3 * 400);
}

// The count of a user file in the refusals of a base out of step.
std::string Count(const SiteFixture& s, const std::string& name, const std::string& count) {
  // Like NotOpened, but for a file that did open: the path is looked up here and a count stands in
  // place of the reason.
  return "  " + name + ": " + s.userFile(name) + ": " + count;
}

// Each entry becomes a test of its own, named after `name`, so two names must still differ once
// their blanks and signs are turned into underscores. A last `true` marks the entries that rest on
// file permissions.
const Refusal kRefusals[] = {
    {"no MERLAN.CFG", [](SiteFixture& s, Environment&) { fs::remove(s.settingsPath()); },
     kNoSettings,
     [](const SiteFixture& s) {
       return std::vector<std::string>{"  MERLAN.CFG: not found in " + s.programDirectory() + "/"};
     }},
    {"MERLAN.CFG that cannot be read",
     [](SiteFixture& s, Environment&) {
       // The owner may write but not read: the file is there, and the refusal has to tell this
       // apart from a file that is missing.
       fs::permissions(s.settingsPath(), fs::perms::owner_write);
     },
     kNoSettings,
     [](const SiteFixture& s) {
       return std::vector<std::string>{"  MERLAN.CFG: " + s.settingsPath() +
                                       " exists but cannot be opened: " + kDenied};
     },
     true},
    {"RA not set", [](SiteFixture&, Environment& e) { e.erase("RA"); }, kNoRemoteAccess,
     [](const SiteFixture&) {
       // No path is named in this detail, since without RA there is none to try.
       return std::vector<std::string>{
           "  RA is not set: set it to the directory that holds CONFIG.RA, as for Remote Access "
           "itself"};
     }},
    {"RA naming a directory without CONFIG.RA",
     [](SiteFixture& s, Environment& e) { e["RA"] = s.root() + "/elsewhere"; }, kNoRemoteAccess,
     [](const SiteFixture& s) {
       // The directory itself is never made; the reason given is that of the CONFIG.RA looked for
       // in it.
       return std::vector<std::string>{"  RA is " + s.root() + "/elsewhere; CONFIG.RA: " +
                                       s.root() + "/elsewhere/CONFIG.RA: " + kMissing};
     }},
    {"RA a DOS path without MERLAN_DRIVE_C",
     [](SiteFixture&, Environment& e) { e["RA"] = "C:\\MERLAN-TEST\\RA"; }, kNoRemoteAccess,
     [](const SiteFixture&) {
       // First the path tried, with the drive letter dropped and the slashes turned, then the
       // variable that would map the drive. The value of RA is repeated as it was set.
       return std::vector<std::string>{
           "  RA is C:\\MERLAN-TEST\\RA; CONFIG.RA: /MERLAN-TEST/RA/CONFIG.RA: " + kMissing,
           "  C: is not mapped; set MERLAN_DRIVE_C to its directory"};
     }},
    {"CONFIG.RA that cannot be read",
     [](SiteFixture& s, Environment&) {
       fs::permissions(s.remoteAccessDirectory() + "/CONFIG.RA", fs::perms::owner_write);
     },
     kNoRemoteAccess,
     [](const SiteFixture& s) {
       return std::vector<std::string>{"  RA is " + s.remoteAccessDirectory() + "; CONFIG.RA: " +
                                       s.remoteAccessDirectory() + "/CONFIG.RA: " + kDenied};
     },
     true},
    {"no LASTREAD.BBS",
     [](SiteFixture& s, Environment&) { fs::remove(s.userFile("LASTREAD.BBS")); }, kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotOpened("LASTREAD.BBS", UserFile(s, "LASTREAD.BBS"))};
     }},
    {"no USERS.KRA", [](SiteFixture& s, Environment&) { fs::remove(s.memberDatabasePath()); },
     kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotOpened("USERS.KRA", s.memberDatabasePath())};
     }},
    {"USERS.KRA and USERSIDX.BBS both missing",
     [](SiteFixture& s, Environment&) {
       // Two files are taken away at once to show that the program reports both in one run and
       // does not stop at the first.
       fs::remove(s.memberDatabasePath());
       fs::remove(s.userFile("USERSIDX.BBS"));
     },
     kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotOpened("USERS.KRA", s.memberDatabasePath()),
                                       NotOpened("USERSIDX.BBS", UserFile(s, "USERSIDX.BBS"))};
     }},
    {"a DOS path in CONFIG.RA without MERLAN_DRIVE_C",
     [](SiteFixture& s, Environment&) { s.WriteConfigRa("C:\\MERLAN-TEST\\MSGBASE\\"); },
     kOpenError,
     [](const SiteFixture&) {
       // The four files share one unmapped drive, and the hint about it follows once, after the
       // last of them.
       std::vector<std::string> lines = EachUserFileIn("/MERLAN-TEST/MSGBASE/");
       lines.push_back("  C: is not mapped; set MERLAN_DRIVE_C to its directory");
       return lines;
     }},
    {"USERS.KRA in the current directory",
     [](SiteFixture& s, Environment&) {
       // An empty path means the current directory. The program is started in the site's root, so
       // the detail shows the full path there and not a bare name.
       s.settings.KoraDatabasePath.Assign("");
       s.WriteSettings();
     },
     kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotOpened("USERS.KRA", s.root() + "/USERS.KRA")};
     }},
    {"USERS.KRA on an unmapped drive",
     [](SiteFixture& s, Environment&) {
       // The user files are still found, so USERS.KRA is named alone, and the hint asks for the
       // variable of K: and not of C:.
       s.settings.KoraDatabasePath.Assign("K:\\KORA");
       s.WriteSettings();
     },
     kOpenError,
     [](const SiteFixture&) {
       return std::vector<std::string>{NotOpened("USERS.KRA", "/KORA/USERS.KRA"),
                                       "  K: is not mapped; set MERLAN_DRIVE_K to its directory"};
     }},
    {"MERLAN_DRIVE_C at the wrong directory",
     [](SiteFixture& s, Environment& e) {
       // The drive is mapped this time, to a directory that is never made. The details therefore
       // carry the mapped path, and no hint about the drive follows.
       s.WriteConfigRa("C:\\RA\\USERS\\");
       e["MERLAN_DRIVE_C"] = s.root() + "/dos-c";
     },
     kOpenError,
     [](const SiteFixture& s) { return EachUserFileIn(s.root() + "/dos-c/RA/USERS/"); }},
    // The path shown is the one tried: the drive mapped and the names matched in any case.
    {"one user file missing under a drive in another letter case",
     [](SiteFixture& s, Environment& e) {
       s.WriteConfigRa("C:\\RA\\USERS\\");
       e["MERLAN_DRIVE_C"] = s.root();
       fs::rename(s.userFile("USERS.BBS"), s.userFile("users.bbs"));
       fs::remove(s.userFile("USERSXI.BBS"));
     },
     kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{
           NotOpened("USERSXI.BBS", s.root() + "/ra/users/USERSXI.BBS")};
     }},
    {"USERS.BBS that cannot be written",
     [](SiteFixture& s, Environment&) {
       // Reading is still allowed, so the refusal comes from the need to open the file for
       // writing.
       fs::permissions(s.userFile("USERS.BBS"), fs::perms::owner_read);
     },
     kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotOpened("USERS.BBS", UserFile(s, "USERS.BBS"), kDenied)};
     },
     true},
    {"MERLAN.LCK that cannot be opened",
     [](SiteFixture& s, Environment&) {
       // The file has to be made first: a missing MERLAN.LCK is no refusal, as the other cases run
       // without one.
       testing::WriteBytes(s.userFile("MERLAN.LCK"), {});
       fs::permissions(s.userFile("MERLAN.LCK"), fs::perms::none);
     },
     "ERROR: MERLAN.LCK cannot be opened",
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotOpened("MERLAN.LCK", UserFile(s, "MERLAN.LCK"), kDenied)};
     },
     true},
    {"MERLAN.LCK that is a directory",
     [](SiteFixture& s, Environment&) { fs::create_directory(s.userFile("MERLAN.LCK")); },
     "ERROR: MERLAN.LCK is not a regular file",
     [](const SiteFixture& s) {
       // The message has already given the reason, so the detail ends at the path.
       return std::vector<std::string>{"  MERLAN.LCK: " + UserFile(s, "MERLAN.LCK")};
     }},
    {"MERLAN.LCK that is a symbolic link",
     [](SiteFixture& s, Environment&) {
       // The link leads to a file that does not exist. With no details expected, the message has
       // to be the very last line of the output.
       fs::create_symlink(s.root() + "/elsewhere.lck", s.userFile("MERLAN.LCK"));
     },
     "ERROR: MERLAN.LCK is a symbolic link, which MERLAN does not follow",
     [](const SiteFixture&) { return std::vector<std::string>{}; }},
    {"empty USERS.KRA",
     [](SiteFixture& s, Environment&) { s.WriteMembers(std::vector<std::uint8_t>{}); },
     kIncorrectDatabase,
     [](const SiteFixture& s) {
       return std::vector<std::string>{"  USERS.KRA: " + s.memberDatabasePath() + ": empty"};
     }},
    {"USERS.KRA cut short",
     [](SiteFixture& s, Environment&) {
       auto bytes = KoraDatabase(std::vector<KoraMember>{{"Ann Smith", 1, 5, 0, 1, {}},
                                                         {"Bob Jones", 2, 5, 0, 1, {}},
                                                         {"Cy Twombly", 3, 5, 0, 1, {}}});
       // Ann Smith and Bob Jones take 1 + 1 + 10 + 11 = 23 bytes each and Cy Twombly 24, so the
       // whole file is 22 + 23 + 23 + 24 = 92 bytes. Cutting 4 leaves 88, and member 3, which
       // starts at byte 68, is the one cut.
       bytes.resize(bytes.size() - 4);
       s.WriteMembers(bytes);
     },
     kIncorrectDatabase,
     [](const SiteFixture& s) {
       // A header of 22 bytes, then members of 1 + 1 + (1 + name) + 11 bytes.
       return std::vector<std::string>{"  USERS.KRA: " + s.memberDatabasePath() +
                                       ": cut short at byte 88, in member 3"};
     }},
    {"USERS.KRA of another kind",
     [](SiteFixture& s, Environment&) { s.WriteMembers(Header("KOR", BuildDateText())); },
     kIncorrectDatabase,
     [](const SiteFixture& s) {
       // The header carries the right build date, so the kind tag alone is at odds.
       return std::vector<std::string>{"  USERS.KRA: " + s.memberDatabasePath() +
                                       ": wrong kind tag \"KOR\", MERLAN.CFG expects \"S/W\""};
     }},
    {"USERS.KRA made for another build",
     [](SiteFixture& s, Environment&) { s.WriteMembers(Header("S/W", "01-15-2026")); },
     kIncorrectDatabase,
     [](const SiteFixture& s) {
       // Here the kind tag is the expected one and the date alone differs. The date of this build
       // is written out, so it has to follow the build's own.
       return std::vector<std::string>{
           "  USERS.KRA: " + s.memberDatabasePath() +
           ": made for build 01-15-2026 while this build is 12-22-2026"};
     }},
    {"USERS.BBS ending inside a user", CutInsideAUser, "ERROR: USERS.BBS ends inside a user record",
     [](const SiteFixture& s) {
       // The count splits the 2332 bytes into 2 * 1016 and a rest of 300.
       return std::vector<std::string>{
           Count(s, "USERS.BBS", "2 users and 300 bytes of a part record (2332 bytes)"),
           "  merlanls --repair --trim cuts the part record at the end of USERS.BBS; it removes "
           "no user"};
     }},
    {"USERSIDX.BBS shorter than USERS.BBS", ShortIndex,
     "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users",
     [](const SiteFixture& s) {
       // Two files are named because the refusal is about their counts differing; a count of one
       // is written "1 user", without the plural.
       return std::vector<std::string>{
           Count(s, "USERS.BBS", "2 users"), Count(s, "USERSIDX.BBS", "1 user"),
           "  merlanls --repair rebuilds USERSIDX.BBS from the names in USERS.BBS; it removes no "
           "user"};
     }},
    {"LASTREAD.BBS longer than USERS.BBS", LongLastRead,
     "ERROR: LASTREAD.BBS holds 3 users but USERS.BBS holds 2",
     [](const SiteFixture& s) {
       // The advice gives the count of USERS.BBS, 2, as the length to cut to, and not the 3 that
       // LASTREAD.BBS holds.
       return std::vector<std::string>{
           Count(s, "USERS.BBS", "2 users"), Count(s, "LASTREAD.BBS", "3 users"),
           "  merlanls --repair --trim cuts LASTREAD.BBS to 2 records; it removes no user"};
     }},
    // The host bytes are found; what the code page cannot draw is shown as its escape.
    {"RA naming a directory beyond code page 437 without LASTREAD.BBS",
     [](SiteFixture& s, Environment& e) {
       // U+0159 has no place in code page 437. The three user files are copied below it and
       // LASTREAD.BBS is left out, so the refusal has to print this name.
       const std::string ra = s.root() + "/ra-\u0159";
       fs::create_directories(ra + "/users");
       s.WriteConfigRa("users");
       // Copied after WriteConfigRa, so that the copy holds the relative path "users", which is
       // then looked for under the new RA directory.
       fs::copy_file(s.remoteAccessDirectory() + "/CONFIG.RA", ra + "/CONFIG.RA");
       for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS"})
         fs::copy_file(s.userFile(name), ra + "/users/" + name);
       e["RA"] = ra;
     },
     kOpenError,
     [](const SiteFixture& s) {
       return std::vector<std::string>{
           NotOpened("LASTREAD.BBS", s.root() + "/ra-\\u0159/users/LASTREAD.BBS")};
     }},
    {"CONFIG.RA without a directory for the user files",
     [](SiteFixture& s, Environment&) { s.WriteConfigRa(""); },
     "ERROR: CONFIG.RA names no directory for the user files",
     [](const SiteFixture& s) {
       return std::vector<std::string>{
           "  CONFIG.RA: " + s.remoteAccessDirectory() +
               "/CONFIG.RA: the message base path, where the user files are, is empty",
           "  Set it in Remote Access's set-up, then run MERLAN again."};
     }},
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages; without it
// a struct of functions would be shown as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

// Gives each case a whole site that the program would merge; the case's `arrange` then spoils it
// in one way.
class RefusalTest : public ::testing::TestWithParam<Refusal> {
 protected:
  RefusalTest() {
    // The converter reads MERLAN.CFG beside its own file, as a DOS install has it.
    fs::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.WriteAll();
  }

  // The program as nobody when this process is the superuser, with the site handed over.
  std::string Launcher(bool unprivileged) const {
    // An empty launcher starts the program directly, which is enough when this process is not the
    // superuser and so is bound by permissions itself.
    if (!unprivileged || geteuid() != 0) return {};
    // Owner bits such as owner_write bind nobody only if nobody owns the files. lchown changes a
    // symbolic link itself and not its target, and the root is handed over apart because the
    // iterator leaves it out.
    for (const auto& entry : fs::recursive_directory_iterator(site.dir.path()))
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    ::lchown(site.root().c_str(), kNobody, kNobody);
    return "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
           " --clear-groups";
  }

  SiteFixture site;
  Environment environment;
};

TEST_P(RefusalTest, NamesTheFileThePathAndTheReasonAndChangesNothing) {
  const Refusal& refusal = GetParam();
  // As the superuser the program would open files whatever their permissions, and the expected
  // refusal would not come.
  if (refusal.unprivileged && geteuid() == 0 &&
      std::system("setpriv --help >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no setpriv to drop the superuser's rights";
  }
  refusal.arrange(site, environment);
  const std::string launcher = Launcher(refusal.unprivileged);
  // Taken once the site is spoilt and handed over, so that a difference afterwards can come from
  // the program's run alone.
  const auto before = site.Snapshot();
  const auto result =
      RunProgram(site.programPath(), site.root(), environment, "2026-12-22 10:30:00", {}, launcher);
  EXPECT_EQ(result.exitCode, 1) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(site.Snapshot(), before);

  // The refusal's line, then its details, end the transcript.
  std::vector<std::string> expected = {refusal.message};
  // A detail is written as one line in the table and folded here into the rows of the output, so a
  // long temporary path may make several expected rows out of one.
  for (const std::string& detail : refusal.details(site)) {
    for (const std::string& row : testing::DetailRows(detail))
      expected.push_back(row);
  }
  const auto lines = Lines(result.output);
  // The comparison below counts back from the end, which needs at least as many lines as are
  // expected.
  ASSERT_GE(lines.size(), expected.size()) << result.output;
  // What the program printed before the refusal is left out of the comparison, but nothing may
  // follow the last detail.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                     lines.end()),
            expected)
      << result.output;
}

INSTANTIATE_TEST_SUITE_P(Converter, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           std::string name;
                           // Test names may hold letters, digits and underscores: "no MERLAN.CFG"
                           // becomes "no_MERLAN_CFG". The cast is needed because isalnum is
                           // undefined for a negative char.
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A file in the member database's place that is none (a CSV copied over it, random bytes)
// is described as merlandb --show describes it.
TEST(NotAMemberDatabase, IsDescribedAsMerlandbDescribesIt) {
  // The random bytes hold a zero, so their length of 10 is passed to the string; without it the
  // text would end at that zero.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a CSV", "name,number,security\nAnn Lee,1001,20\nBob Stone,1002,30\n"},
      {"random bytes", std::string("\xF3\x11\x9A\x02\x7E\xC4\x55\x00\x31\xE8", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SiteFixture site;
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll();
    site.WriteMembers(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    const auto shown = RunProgram(MERLANDB_BINARY, site.root(), {}, "2026-12-22 10:30:00",
                                  {"--show", site.memberDatabasePath()});
    EXPECT_EQ(shown.exitCode, 1);
    // What merlandb prints before the description is cut off, and the rest of that line becomes
    // the expected end of the converter's detail. The two programs are thus compared with each
    // other and not with a second copy of the text.
    const std::size_t at = shown.errors.find("not a member database: it ends inside header");
    ASSERT_NE(at, std::string::npos) << shown.errors;
    const std::string description = Lines(shown.errors.substr(at)).front();
    const auto refused =
        RunProgram(site.programPath(), site.root(), {{"RA", site.remoteAccessDirectory()}});
    EXPECT_EQ(refused.exitCode, 1);
    std::vector<std::string> expected = {kIncorrectDatabase};
    for (const std::string& row :
         testing::DetailRows("  USERS.KRA: " + site.memberDatabasePath() + ": " + description))
      expected.push_back(row);
    const auto lines = Lines(refused.output);
    ASSERT_GE(lines.size(), expected.size()) << refused.output;
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                       lines.end()),
              expected);
  }
}

// A host directory whose name holds characters beyond code page 437 is found as the bytes
// it is: named by RA, or written into CONFIG.RA by a board on the host.
TEST(HostDirectoryBeyondCodePage437, IsFoundAsTheBytesItIs) {
  // RA leads to the board's directory in the first pass, while in the second RA stays as it is and
  // CONFIG.RA holds the full path.
  for (const bool inConfig : {false, true}) {
    SCOPED_TRACE(inConfig ? "in CONFIG.RA" : "named by RA");
    SiteFixture site;
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll();
    const std::string board = site.root() + "/bbs \u0159\u00e9";
    fs::create_directories(board + "/users");
    // The files are moved and not copied, so a run that looked in the usual directory would find
    // none and be refused.
    for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"})
      fs::rename(site.userFile(name), board + "/users/" + name);
    Environment environment = {{"RA", site.remoteAccessDirectory()}};
    if (inConfig) {
      site.WriteConfigRa(board + "/users");
    } else {
      site.WriteConfigRa("users");
      // The relative "users" is resolved against the directory RA names, so CONFIG.RA has to lie
      // in the board's directory too, with the path just written.
      fs::copy_file(site.remoteAccessDirectory() + "/CONFIG.RA", board + "/CONFIG.RA");
      environment["RA"] = board;
    }
    site.WriteMembers(std::vector<KoraMember>{{"Ann Smith", 1001, 20, 72022221, 1, {}}});
    const auto result = RunProgram(site.programPath(), site.root(), environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The fixture's two users and the one member not among them make 3 * 1016 = 3048 bytes, which
    // shows that this very file was merged into.
    EXPECT_EQ(fs::file_size(board + "/users/USERS.BBS"), 3u * 1016) << result.output;
  }
}

// A settings file too short for its record ends in the runtime error it always did, and
// the line below it says what the file should be.
TEST(ShortSettingsFile, EndsInTheRuntimeErrorAndSaysWhatTheFileShouldBe) {
  const struct {
    const char* name;
    // A function and not a path, since each pass makes a site in a directory of its own.
    std::function<std::string(const SiteFixture&)> path;
    std::size_t bytes;
    std::string advice;
  } cases[] = {
      {"empty MERLAN.CFG", [](const SiteFixture& s) { return s.settingsPath(); }, 0,
       "MERLAN.CFG is 0 bytes; the settings are 128 bytes: make the settings with merlancfg"},
      {"MERLAN.CFG cut short", [](const SiteFixture& s) { return s.settingsPath(); }, 64,
       "MERLAN.CFG is 64 bytes; the settings are 128 bytes: make the settings with merlancfg"},
      {"empty CONFIG.RA",
       [](const SiteFixture& s) { return s.remoteAccessDirectory() + "/CONFIG.RA"; }, 0,
       "CONFIG.RA is 0 bytes; a Remote Access 2.x CONFIG.RA is 6331 bytes: check that RA names "
       "the Remote Access directory"},
      {"CONFIG.RA cut short",
       [](const SiteFixture& s) { return s.remoteAccessDirectory() + "/CONFIG.RA"; }, 1000,
       "CONFIG.RA is 1000 bytes; a Remote Access 2.x CONFIG.RA is 6331 bytes: check that RA "
       "names the Remote Access directory"},
  };
  for (const auto& c : cases) {
    SiteFixture site;
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll();
    // The file is cut from a sound one, so its length is what makes the read fail: to 0 bytes, or
    // to 64 of 128 and 1000 of 6331.
    fs::resize_file(c.path(site), c.bytes);
    const auto before = site.Snapshot();
    const Environment environment = {{"RA", site.remoteAccessDirectory()}};
    const auto result = RunProgram(site.programPath(), site.root(), environment);
    EXPECT_EQ(result.exitCode, 100) << c.name;
    // Without --quiet neither line carries a stamp. The error names the path in full, while the
    // advice below it gives the bare file name and its size.
    EXPECT_EQ(result.errors,
              "Runtime error 100: read past the end of " + c.path(site) + "\n" + c.advice + "\n")
        << c.name;
    // The settings are read before the user files are touched, so status 100 must leave the whole
    // site as it was, the short file included.
    EXPECT_EQ(site.Snapshot(), before) << c.name;
  }
}

// The command that a refusal of a base out of step names, run as it stands, brings the
// base in step: the next run merges.
TEST(OutOfStepRefusal, TheCommandItNamesMendsTheBase) {
  // The three functions are those of the refusal table, so the advice carried out here belongs to
  // the same damage whose wording is checked there.
  for (const auto arrange : {CutInsideAUser, ShortIndex, LongLastRead}) {
    SiteFixture site;
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll();
    Environment environment = {{"RA", site.remoteAccessDirectory()}};
    arrange(site, environment);
    const auto refused = RunProgram(site.programPath(), site.root(), environment);
    ASSERT_EQ(refused.exitCode, 1) << refused.output;
    const auto lines = Lines(refused.output);
    // The advice is the last detail and may be folded into two rows. If the last row does not hold
    // "merlanls", it is the second half, and the row above it is joined on in front.
    const std::string advice = lines.back().find("merlanls") != std::string::npos
                                   ? lines.back()
                                   : lines[lines.size() - 2] + " " + lines.back();
    // The command is "merlanls" and its options, up to the first word that is neither.
    std::vector<std::string> arguments;
    // Reading by words drops the indent and the blanks where the rows were joined.
    std::istringstream words(advice);
    std::string word;
    words >> word;
    ASSERT_EQ(word, "merlanls") << refused.output;
    // From "merlanls --repair --trim cuts LASTREAD.BBS" this takes --repair and --trim and stops
    // at "cuts".
    while (words >> word && word.starts_with("--"))
      arguments.push_back(word);
    // No directory is given, just as the advice gives none: merlanls has to find the base from the
    // same directory and environment as the refused run.
    const auto mended =
        RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", arguments);
    EXPECT_EQ(mended.exitCode, 0) << advice << "\n" << mended.output << mended.errors;
    // A second run of the converter is the proof, since a base still out of step would be refused
    // again with status 1.
    const auto merged = RunProgram(site.programPath(), site.root(), environment);
    EXPECT_EQ(merged.exitCode, 0) << advice << "\n" << merged.output;
  }
}

// Paths longer than the screen are shown whole: each detail folds after a separator and
// goes on indented, and no row is cut inside a word.
TEST(LongPathRefusal, ShowsEveryPathWholeFoldedIntoRows) {
  SiteFixture site;
  fs::copy_file(MERLAN_BINARY, site.programPath());
  site.WriteAll();
  // Three levels of 31 characters add 93 to the root, more than a row holds. None of them is made,
  // so all four user files are missing.
  std::string deep = site.root();
  for (int level = 0; level < 3; ++level)
    deep += "/" + std::string(30, 'd');
  site.WriteConfigRa("C:\\USERS");
  // With C: mapped no hint about the drive follows, so the rows after the message are those of the
  // four files and the checks on row ends hold for each.
  const Environment environment = {{"RA", site.remoteAccessDirectory()}, {"MERLAN_DRIVE_C", deep}};
  const auto before = site.Snapshot();
  const auto result = RunProgram(site.programPath(), site.root(), environment);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(site.Snapshot(), before);

  const auto lines = Lines(result.output);
  const auto refusal = std::find(lines.begin(), lines.end(), kOpenError);
  ASSERT_NE(refusal, lines.end()) << result.output;
  std::string joined;
  for (auto row = refusal + 1; row != lines.end(); ++row) {
    // One column less than the 80 of the screen.
    EXPECT_LE(row->size(), 79u) << *row;
    // Four blanks mark a row that goes on with the detail above. Taking them off and joining the
    // rest gives the path back without a gap; a row with two blanks starts a new detail and gets a
    // newline in front.
    if (row->starts_with("    ")) {
      joined += row->substr(4);
    } else {
      EXPECT_TRUE(row->starts_with("  ")) << *row;
      joined += "\n" + *row;
    }
    // Rows end after a separator or at a word's end, never inside the path's names.
    const bool lineEnds = row + 1 == lines.end() || !(row + 1)->starts_with("    ");
    // A row may end in a slash, with the path going on below, or be the last of its detail and end
    // in the whole reason.
    EXPECT_TRUE(row->ends_with("/") || (lineEnds && row->ends_with(kMissing))) << *row;
  }
  for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"}) {
    // The newline ties the match to the start of a detail, and the path is looked for in one
    // piece: a character lost or added at a fold would break it.
    const std::string line = "\n  " + std::string(name) + ": " + deep + "/USERS/" + name + ": ";
    EXPECT_NE(joined.find(line), std::string::npos) << joined;
  }
}

}  // namespace
}  // namespace merlan
