/*
 * Answers a program's questions about its own process: its path, its environment and the memory it
 * may still take. FreeMemory combines the system's available memory with what is left under the
 * address-space and data limits, and the smallest figure wins. The /proc texts are read here and
 * parsed by ProcValue and FreeMemoryFrom.
 */
#include "platform/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace merlan {

static_assert(kStandardInputStream == STDIN_FILENO && kStandardOutputStream == STDOUT_FILENO);

namespace {

std::optional<std::string> ReadWholeFile(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What is left under a resource limit once the process's current use is taken off;
// -1 when the limit is not set.
std::int64_t Headroom(int resource, std::optional<std::int64_t> usedKilobytes) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  // The limit is unsigned, so it is capped at INT64_MAX before the cast could turn it negative.
  const auto cap =
      static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(INT64_MAX)));
  // A cap of 1048576 bytes with 600 kB used leaves 434176. Use above the cap gives 0, since a
  // negative answer would mean no limit.
  return std::max<std::int64_t>(0, cap - usedKilobytes.value_or(0) * 1024);
}

}  // namespace

std::string SystemHost::ProgramPath() const {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path silently, so a result that fills the buffer may be incomplete and
  // argv0_ is taken instead.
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
  // Without a MemAvailable figure the free physical pages stand in for it; if either sysconf
  // fails, the answer is 0.
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  std::int64_t available =
      pages > 0 && pageSize > 0 ? static_cast<std::int64_t>(pages) * pageSize : 0;
  if (addressLimit >= 0) available = std::min(available, addressLimit);
  if (dataLimit >= 0) available = std::min(available, dataLimit);
  return available;
}

std::int64_t ProcessId() {
  return static_cast<std::int64_t>(getpid());
}

void IgnoreClosedPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace merlan
