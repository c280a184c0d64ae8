#include <iostream>
#include <string>
#include <vector>

#include "tools/user_base_listing.h"

int main(int argc, char** argv) {
  // Large bases print one row per user; the standard streams need not share C's buffers.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return merlan::ListingToolMain(arguments, std::cout, std::cerr);
}
