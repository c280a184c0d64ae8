#include "platform/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace merlan {

static_assert(kStandardInputStream == STDIN_FILENO && kStandardOutputStream == STDOUT_FILENO);

namespace {

// The number after `label` in a "Label:   value kB" line of a /proc text, in kB.
std::optional<std::int64_t> ProcValue(const std::string& text, std::string_view label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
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

std::optional<std::string> ReadWholeFile(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t LowerToLimits(std::int64_t available, std::int64_t addressLimit,
                           std::int64_t dataLimit) {
  if (addressLimit >= 0) available = std::min(available, addressLimit);
  if (dataLimit >= 0) available = std::min(available, dataLimit);
  return available;
}

// What is left under a resource limit once the process's current use is taken off;
// -1 when the limit is not set.
std::int64_t Headroom(int resource, std::optional<std::int64_t> usedKilobytes) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  const auto cap =
      static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(INT64_MAX)));
  return std::max<std::int64_t>(0, cap - usedKilobytes.value_or(0) * 1024);
}

}  // namespace

std::string SystemHost::ProgramPath() const {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return argv0_;
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<std::string> SystemHost::Environment(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::int64_t SystemHost::FreeMemory() const {
  const std::optional<std::string> status = ReadWholeFile("/proc/self/status");
  const std::optional<std::int64_t> addressUsed =
      status ? ProcValue(*status, "VmSize") : std::nullopt;
  const std::optional<std::int64_t> dataUsed = status ? ProcValue(*status, "VmData") : std::nullopt;
  const std::int64_t addressLimit = Headroom(RLIMIT_AS, addressUsed);
  const std::int64_t dataLimit = Headroom(RLIMIT_DATA, dataUsed);

  const std::optional<std::string> meminfo = ReadWholeFile("/proc/meminfo");
  if (meminfo && ProcValue(*meminfo, "MemAvailable")) {
    return FreeMemoryFrom(*meminfo, addressLimit, dataLimit);
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::int64_t available =
      pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
  return LowerToLimits(available, addressLimit, dataLimit);
}

std::int64_t FreeMemoryFrom(const std::string& meminfo, std::int64_t addressLimit,
                            std::int64_t dataLimit) {
  const std::int64_t available = ProcValue(meminfo, "MemAvailable").value_or(0) * 1024;
  return LowerToLimits(available, addressLimit, dataLimit);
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

void IgnoreClosedPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace merlan
