#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merlan {

// What the programs ask of their process and host: their own path, environment
// variables and free memory.
class Host {
 public:
  virtual ~Host() = default;
  virtual std::string ProgramPath() const = 0;
  virtual std::optional<std::string> Environment(const std::string& name) const = 0;
  virtual std::int64_t FreeMemory() const = 0;
  // What the Windows enhanced-mode check answers (low byte major version, high byte
  // minor): on Unix there is no Windows underneath.
  virtual std::uint16_t WindowsVersion() const { return 0; }
};

class SystemHost : public Host {
 public:
  explicit SystemHost(std::string argv0) : argv0_(std::move(argv0)) {}
  std::string ProgramPath() const override;
  std::optional<std::string> Environment(const std::string& name) const override;
  std::int64_t FreeMemory() const override;

 private:
  std::string argv0_;
};

// What a program takes from its host, read once at its start: its own path, the
// environment variables asked for that are set, its free memory and the Windows check.
struct HostFacts {
  std::string programPath;
  std::map<std::string, std::string> environment;
  std::int64_t freeMemory = 0;
  std::uint16_t windowsVersion = 0;

  std::optional<std::string> Variable(const std::string& name) const;
};
HostFacts FactsOf(const Host& host, const std::vector<std::string>& variables);

// The program's standard input and output, as the terminal classes take them.
inline constexpr int kStandardInputStream = 0;
inline constexpr int kStandardOutputStream = 1;

// The number the host knows this process by.
std::int64_t ProcessId();

// Makes a write to a pipe that nobody reads any more fail rather than end the process.
void IgnoreClosedPipes();

// MemAvailable of a /proc/meminfo text in bytes, lowered to the given address-space
// or data limits when they are set (negative means unlimited).
std::int64_t FreeMemoryFrom(const std::string& meminfo, std::int64_t addressLimit,
                            std::int64_t dataLimit);
// The number after `label` in a "Label:   value kB" line of a /proc text, in kB.
std::optional<std::int64_t> ProcValue(const std::string& text, std::string_view label);

}  // namespace merlan
