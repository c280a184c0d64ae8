/*
 * Checks how a text is quoted to stay one word in a shell.
 */
#include "common/shell_word.h"

#include <gtest/gtest.h>

#include <string>

namespace merlan {
namespace {

// A quote inside the text ends the quoting, stands escaped and starts it again. An empty text
// becomes two quotes, or the word would vanish.
TEST(ShellWord, QuotesWhatAShellWouldSplitOrExpand) {
  const struct {
    std::string text;
    std::string word;
  } cases[] = {
      {"/home/bbs/ra/USERS.BBS", "/home/bbs/ra/USERS.BBS"},
      {"bbs:bbs", "bbs:bbs"},
      {"/home/bbs/my board/MERLAN.JNL", "'/home/bbs/my board/MERLAN.JNL'"},
      {"/home/bbs/Gr\u00fc\u00dfe", "'/home/bbs/Gr\u00fc\u00dfe'"},
      {"/tmp/it's", "'/tmp/it'\\''s'"},
      {"/tmp/$HOME*", "'/tmp/$HOME*'"},
      {"", "''"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShellWord(c.text), c.word) << c.text;
}

}  // namespace
}  // namespace merlan
