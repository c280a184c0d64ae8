#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/windows/wide_text.h"

namespace merlan {

std::string SystemHost::ProgramPath() const {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return argv0_;
  path.resize(length);
  // The programs join their paths with "/", which Windows takes as well.
  std::string program = Utf8FromWide(path);
  for (char& character : program) {
    if (character == '\\') character = '/';
  }
  return program;
}

std::optional<std::string> SystemHost::Environment(const std::string& name) const {
  const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return Utf8FromWide(value);
}

// The memory free for this process: the machine's, as far as its address space reaches
// (2 GiB for a 32-bit program).
std::int64_t SystemHost::FreeMemory() const {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::int64_t>(std::min(status.ullAvailPhys, status.ullAvailVirtual));
}

std::int64_t ProcessId() {
  return static_cast<std::int64_t>(GetCurrentProcessId());
}

// A write to a pipe nobody reads fails on Windows without a signal.
void IgnoreClosedPipes() {}

}  // namespace merlan
