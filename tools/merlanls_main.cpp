#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/user_base_listing.h"

int main(int argc, char** argv) {
  // Large bases print one row per user; the standard streams need not share C's buffers.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const merlan::EnvironmentLookup environment =
      [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return merlan::ListingToolMain(arguments, environment, std::cout, std::cerr);
}
