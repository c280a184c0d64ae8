/*
 * Checks that ProgramDirectory cuts a program path after its last slash or backslash, keeping that
 * separator, and gives an empty string when there is none.
 */
#include "converter/program_directory.h"

#include <gtest/gtest.h>

namespace merlan {
namespace {

TEST(ProgramDirectory, KeepsEverythingUpToTheLastSeparator) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"C:\\BBS\\MERLAN.EXE", "C:\\BBS\\"},
      {"/opt/bbs/merlan", "/opt/bbs/"},
      {"C:\\BBS/bin\\merlan", "C:\\BBS/bin\\"},
      {"merlan", ""},
      {"", ""},
      {"/merlan", "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgramDirectory(c.path), c.directory) << c.path;
}

TEST(ProgramDirectory, KeepsLongHostPathsWhole) {
  // The result here is 202 characters, so a short fixed buffer would cut it.
  const std::string directory = "/" + std::string(200, 'd') + "/";
  EXPECT_EQ(ProgramDirectory(directory + "merlan"), directory);
}

}  // namespace
}  // namespace merlan
