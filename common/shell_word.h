#pragma once

#include <string>
#include <string_view>

namespace merlan {

// The text as one word of a POSIX shell command line, so that an advice line can be
// pasted: as it is when it holds only characters no shell treats specially, else in
// single quotes with each quote inside written as '\''.
std::string ShellWord(std::string_view text);

}  // namespace merlan
