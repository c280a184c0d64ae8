#include "converter/run_options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace merlan {
namespace {

// Every file of the converter and of the user base, whose names are matched without
// regard to letter case as the DOS paths are.
constexpr std::string_view kOwnFiles[] = {"MERLAN.CFG",   "CONFIG.RA",    "USERS.KRA",
                                          "USERS.BBS",    "USERSIDX.BBS", "USERSXI.BBS",
                                          "LASTREAD.BBS", "MERLAN.LOG",   "MERLAN.JNL"};

bool IsOwnFile(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return std::find(std::begin(kOwnFiles), std::end(kOwnFiles), name) != std::end(kOwnFiles);
}

}  // namespace

ParsedRunOptions ParseRunOptions(std::span<const std::string> arguments) {
  constexpr std::string_view kReport = "--report";
  ParsedRunOptions parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-n" || argument == "--dry-run") {
      parsed.options.dryRun = true;
      continue;
    }
    if (argument == "--undo") {
      parsed.options.undo = true;
      continue;
    }
    if (argument == "-q" || argument == "--quiet") {
      parsed.options.quiet = true;
      continue;
    }
    if (argument != kReport && !argument.starts_with("--report=")) {
      parsed.error = "unknown argument '" + argument + "'; see merlan --help";
      return parsed;
    }
    std::string path;
    if (argument != kReport) {
      path = argument.substr(kReport.size() + 1);
    } else if (i + 1 < arguments.size()) {
      path = arguments[++i];
    }
    if (path.empty()) {
      parsed.error = "--report needs a file name";
      return parsed;
    }
    if (IsOwnFile(path)) {
      parsed.error = "--report " + path + " would replace a file of the converter or the user base";
      return parsed;
    }
    parsed.options.reportPath = path;
  }
  if (parsed.options.undo && arguments.size() > 1) {
    parsed.error = "--undo takes no other argument; see merlan --help";
  }
  return parsed;
}

}  // namespace merlan
