// merlanls on a base it cannot use, with the real binaries: its line, then the detail
// lines the converter prints for the same mistake, word for word, and exit status 1.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::Lines;
using testing::RunProgram;
using testing::SiteFixture;
using Environment = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Each entry of a table spoils a complete site in one way, through its files or its environment,
// and computes the detail lines expected for that site. The parameterized test runs the lister on
// it plainly, with --faults and with --repair, and wants the headline and those details on
// standard error. It then runs the converter on the same site and looks for the same details,
// folded to rows, at the end of its output. A separate test at the end passes the directory on the
// command line instead.
const std::string kNoConfig = "merlanls: no DIRECTORY given, and CONFIG.RA cannot be opened";
const std::string kNotOpened = "merlanls: the user base cannot be opened";
// The system's message for ENOENT in the C locale; a translated message would fail the
// comparisons.
const std::string kMissing = "No such file or directory";

// The detail of a file that is not there.
std::string NotThere(const std::string& name, const std::string& path) {
  return "  " + name + ": " + path + ": " + kMissing;
}

// The directory must end in a slash, as the name is appended directly. The order of the names
// matters too, because the tests compare the lines in sequence.
std::vector<std::string> EachUserFileIn(const std::string& directory) {
  std::vector<std::string> lines;
  for (const std::string name : {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"})
    lines.push_back(NotThere(name, directory + name));
  return lines;
}

struct Mistake {
  const char* name;
  // Runs after the fixture has written a complete site, so it only has to break one thing.
  std::function<void(SiteFixture&, Environment&)> arrange;
  // Checked against the lister only; the converter is held to the details alone.
  std::string headline;
  // The detail lines, as UTF-8: the converter's for the same site.
  std::function<std::vector<std::string>(const SiteFixture&)> details;
};

// Must stay below the string constants: objects in one source file are initialized from top to
// bottom, and the headlines are copied from them here.
const Mistake kMistakes[] = {
    {"RA not set", [](SiteFixture&, Environment& e) { e.erase("RA"); }, kNoConfig,
     [](const SiteFixture&) {
       return std::vector<std::string>{
           "  RA is not set: set it to the directory that holds CONFIG.RA, as for Remote Access "
           "itself"};
     }},
    {"RA naming a directory without CONFIG.RA",
     [](SiteFixture& s, Environment& e) { e["RA"] = s.root() + "/nonexistent"; }, kNoConfig,
     [](const SiteFixture& s) {
       return std::vector<std::string>{"  RA is " + s.root() + "/nonexistent; CONFIG.RA: " +
                                       s.root() + "/nonexistent/CONFIG.RA: " + kMissing};
     }},
    {"RA on an unmapped drive", [](SiteFixture&, Environment& e) { e["RA"] = "C:\\RA"; }, kNoConfig,
     [](const SiteFixture&) {
       // The drive letter is dropped and the backslashes turned, so C:\RA is looked up as
       // /RA/CONFIG.RA, and a second line names the variable that would map the drive.
       return std::vector<std::string>{"  RA is C:\\RA; CONFIG.RA: /RA/CONFIG.RA: " + kMissing,
                                       "  C: is not mapped; set MERLAN_DRIVE_C to its directory"};
     }},
    {"user files on an unmapped drive",
     [](SiteFixture& s, Environment&) { s.WriteConfigRa("C:\\MERLAN-TEST\\USERS\\"); }, kNotOpened,
     [](const SiteFixture&) {
       // All four files lie on the unmapped drive, so four lines are expected, but the hint about
       // the drive only once after them: five details in all.
       std::vector<std::string> lines = EachUserFileIn("/MERLAN-TEST/USERS/");
       lines.push_back("  C: is not mapped; set MERLAN_DRIVE_C to its directory");
       return lines;
     }},
    {"one user file missing",
     [](SiteFixture& s, Environment&) { fs::remove(s.userFile("USERSXI.BBS")); }, kNotOpened,
     [](const SiteFixture& s) {
       return std::vector<std::string>{NotThere("USERSXI.BBS", s.userFile("USERSXI.BBS"))};
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Mistake; without it a failure would show the parameter as raw bytes.
void PrintTo(const Mistake& mistake, std::ostream* out) {
  *out << mistake.name;
}

class ListingRefusal : public ::testing::TestWithParam<Mistake> {
 protected:
  ListingRefusal() {
    fs::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.WriteAll();
  }

  SiteFixture site;
  Environment environment;
};

TEST_P(ListingRefusal, SaysWhatTheConverterSaysAndExitsOne) {
  const Mistake& mistake = GetParam();
  mistake.arrange(site, environment);
  const std::vector<std::string> details = mistake.details(site);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--faults"},
        std::vector<std::string>{"--repair"}}) {
    const auto listed =
        RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00", arguments);
    EXPECT_EQ(listed.exitCode, 1) << listed.errors;
    EXPECT_EQ(listed.output, "");
    // The whole of standard error is compared, so an extra line fails as well: one missing file
    // gives exactly two lines, the unmapped user files six.
    std::vector<std::string> expected = {mistake.headline};
    expected.insert(expected.end(), details.begin(), details.end());
    EXPECT_EQ(Lines(listed.errors), expected) << (arguments.empty() ? "" : arguments[0]);
  }

  // The converter's transcript ends in the same lines, folded to the screen's rows.
  const auto converted = RunProgram(site.programPath(), site.root(), environment);
  EXPECT_EQ(converted.exitCode, 1) << converted.errors;
  std::vector<std::string> rows;
  for (const std::string& detail : details) {
    // One detail can give several rows, since long paths are folded, so the rows and not the
    // details are counted from the end.
    for (const std::string& row : testing::DetailRows(detail))
      rows.push_back(row);
  }
  const std::vector<std::string> lines = Lines(converted.output);
  // An ASSERT, because with fewer lines than rows the iterator below would point before the
  // beginning.
  ASSERT_GE(lines.size(), rows.size()) << converted.output;
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(rows.size()), lines.end()),
      rows)
      << converted.output;
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingRefusal, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique: "RA not set" becomes RA_not_set. The
                           // cast matters because isalnum is undefined for negative char values.
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A DIRECTORY given is a host directory: one that is not there, or not a directory, is
// said so with its whole path.
TEST(ListingRefusal, ADirectoryGivenThatIsNotThereOrNoDirectoryIsNamed) {
  const testing::TempDir dir;
  testing::WriteBytes(dir / "file", {});
  const struct {
    std::string directory;
    std::string detail;
  } cases[] = {
      {dir / "nonexistent", "  " + (dir / "nonexistent") + ": " + kMissing},
      {dir / "file", "  " + (dir / "file") + ": not a directory"},
      {"relative", "  " + (dir / "relative") + ": " + kMissing},
  };
  // The program starts in the temporary directory, so "relative" is expected back as a path below
  // it. No RA is passed, since the directory comes from the command line.
  for (const auto& c : cases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{c.directory},
          std::vector<std::string>{"--repair", c.directory}}) {
      const auto listed =
          RunProgram(MERLANLS_BINARY, dir.path().string(), {}, "2026-12-22 10:30:00", arguments);
      EXPECT_EQ(listed.exitCode, 1) << c.directory;
      EXPECT_EQ(Lines(listed.errors), (std::vector<std::string>{kNotOpened, c.detail}))
          << c.directory;
    }
  }
}

}  // namespace
}  // namespace merlan
