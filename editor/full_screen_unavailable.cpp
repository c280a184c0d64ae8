#include <iostream>

#include "editor/full_screen.h"

namespace merlan {
namespace {

// As for a command line that cannot be carried out here.
constexpr int kExitNotHere = 2;

}  // namespace

int EditOnFullScreen(const char* program, const std::string& /*path*/, const Clock& /*clock*/) {
  std::cerr << program << ": the full-screen editor runs on Linux only; use --show or --set here\n";
  return kExitNotHere;
}

}  // namespace merlan
