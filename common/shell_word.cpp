/*
 * Quotes a text for a POSIX shell only where needed: Plain judges each character, and a single one
 * outside its set puts the whole text in quotes.
 */
#include "common/shell_word.h"

#include <algorithm>

namespace merlan {
namespace {

bool Plain(char character) {
  const bool letter = (character >= 'A' && character <= 'Z') ||
                      (character >= 'a' && character <= 'z') ||
                      (character >= '0' && character <= '9');
  return letter || std::string_view("_./:@%+=,-").find(character) != std::string_view::npos;
}

}  // namespace

std::string ShellWord(std::string_view text) {
  // The empty text must become '', as it would otherwise vanish from the command line; all_of
  // alone would let it through.
  if (!text.empty() && std::all_of(text.begin(), text.end(), Plain)) return std::string(text);
  std::string word = "'";
  for (const char character : text) {
    if (character == '\'') {
      word += "'\\''";
    } else {
      word += character;
    }
  }
  return word + "'";
}

}  // namespace merlan
