#pragma once

#include <string_view>

// The host's side of the converter's screen: whether an output is a terminal, and the
// one write of a frame's bytes to it.
namespace merlan {

bool IsTerminalStream(int fd);

// Readies a terminal for ECMA-48 sequences and UTF-8 text (a Windows console needs both
// asked for); nothing elsewhere.
void PrepareTerminal(int fd);

// Writes all of `bytes`, as far as the output takes them: a terminal that is gone ends it.
void WriteToTerminal(int fd, std::string_view bytes);

}  // namespace merlan
