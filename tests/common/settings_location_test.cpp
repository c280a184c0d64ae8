/*
 * Checks where the settings file is looked for. SettingsDirectory picks a directory from the
 * program's own, SettingsFilePath picks the file from a given name or else from a directory, and
 * AbsolutePathText gives a path in full. Temporary directories hold the files whose letter case
 * matters.
 */
#include "common/settings_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

TEST(SettingsLocation, MerlanCfgNamesTheFileElseMerlanCfgInTheDirectory) {
  const TempDir dir;
  const TempDir lowerCase;
  testing::WriteBytes(lowerCase / "merlan.cfg", {});
  // A named path comes back as written: the row that asks for other.cfg expects just that, not the
  // Other.Cfg on the disk. Only the default name is matched to a file in any letter case.
  testing::WriteBytes(dir / "Other.Cfg", {});
  const struct {
    const char* about;
    std::optional<std::string> named;
    std::string directory;
    std::string path;
  } cases[] = {
      {"named, taken as given even when missing", "/srv/bbs/settings/MERLAN.CFG",
       dir.path().string(), "/srv/bbs/settings/MERLAN.CFG"},
      {"named in another letter case than the file", dir / "other.cfg", dir.path().string(),
       dir / "other.cfg"},
      {"named relative", "etc/merlan.cfg", dir.path().string(), "etc/merlan.cfg"},
      {"not set, no file yet", std::nullopt, dir.path().string(), dir / "MERLAN.CFG"},
      {"not set, found in any letter case", std::nullopt, lowerCase.path().string(),
       lowerCase / "merlan.cfg"},
      {"set but empty", std::string(), lowerCase.path().string(), lowerCase / "merlan.cfg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettingsFilePath(c.named, c.directory), c.path) << c.about;
}

TEST(SettingsLocation, AConverterAmongTheSystemsProgramsLooksInEtcMerlanElseBesideItself) {
  // The directory is compared as a whole once tidied: /usr/lib/../bin/ and /usr/bin without its
  // last slash both count as /usr/bin/. A directory below a system one, or one that merely ends
  // like it, as /opt/usr/bin/, stays as it is, and so do a relative and an empty one.
  const struct {
    std::string programDirectory;
    std::string directory;
  } cases[] = {
      {"/usr/bin/", "/etc/merlan/"},
      {"/bin/", "/etc/merlan/"},
      {"/usr/sbin/", "/etc/merlan/"},
      {"/sbin/", "/etc/merlan/"},
      {"/usr/local/bin/", "/etc/merlan/"},
      {"/usr/local/sbin/", "/etc/merlan/"},
      {"/usr//bin/", "/etc/merlan/"},
      {"/usr/lib/../bin/", "/etc/merlan/"},
      {"/usr/bin", "/etc/merlan/"},
      {"/home/bbs/merlan/bin/", "/home/bbs/merlan/bin/"},
      {"/usr/bin/merlan/", "/usr/bin/merlan/"},
      {"/opt/usr/bin/", "/opt/usr/bin/"},
      {"/usr/local/", "/usr/local/"},
      {"/", "/"},
      {"bin/", "bin/"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettingsDirectory(c.programDirectory), c.directory) << c.programDirectory;
}

TEST(SettingsLocation, AbsolutePathTextStartsAtTheRootWithoutDotsOrDoubleSeparators) {
  // Relative paths are joined to the current directory, so what they should become is known only
  // at run time.
  const std::string current = std::filesystem::current_path().string();
  const struct {
    std::string path;
    std::string absolute;
  } cases[] = {
      {"/srv//bbs/./MERLAN.CFG", "/srv/bbs/MERLAN.CFG"},
      {"/srv/bbs/../MERLAN.CFG", "/srv/MERLAN.CFG"},
      {"MERLAN.CFG", current + "/MERLAN.CFG"},
      {"etc/../MERLAN.CFG", current + "/MERLAN.CFG"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AbsolutePathText(c.path), c.absolute) << c.path;
}

}  // namespace
}  // namespace merlan
