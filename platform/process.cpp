/*
 * Parses the /proc texts and gathers what a program wants from its host. FactsOf asks the Host
 * once for each item and stores the answers in HostFacts, which needs the host no more. Variables
 * that are not set get no entry, so Variable returns nothing for them.
 */
#include "platform/process.h"

#include <algorithm>
#include <sstream>

namespace merlan {

std::optional<std::int64_t> ProcValue(const std::string& text, std::string_view label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The colon must follow at once, so "Mem" does not match a "MemFree:" line. The length test
    // comes first and keeps line[label.size()] within the line.
    if (line.size() <= label.size() || line.compare(0, label.size(), label) != 0 ||
        line[label.size()] != ':') {
      continue;
    }
    std::istringstream fields(line.substr(label.size() + 1));
    std::int64_t value = 0;
    if (fields >> value) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

std::int64_t FreeMemoryFrom(const std::string& meminfo, std::int64_t addressLimit,
                            std::int64_t dataLimit) {
  // 2000 kB become 2048000 bytes, which a limit of 1000000 then lowers to 1000000; a missing line
  // counts as 0.
  std::int64_t available = ProcValue(meminfo, "MemAvailable").value_or(0) * 1024;
  if (addressLimit >= 0) available = std::min(available, addressLimit);
  if (dataLimit >= 0) available = std::min(available, dataLimit);
  return available;
}

std::optional<std::string> HostFacts::Variable(const std::string& name) const {
  const auto found = environment.find(name);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

HostFacts FactsOf(const Host& host, const std::vector<std::string>& variables) {
  HostFacts facts;
  facts.programPath = host.ProgramPath();
  for (const std::string& name : variables) {
    if (std::optional<std::string> value = host.Environment(name)) {
      facts.environment.emplace(name, std::move(*value));
    }
  }
  facts.freeMemory = host.FreeMemory();
  facts.windowsVersion = host.WindowsVersion();
  return facts;
}

}  // namespace merlan
