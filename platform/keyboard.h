#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace merlan {

// A key as the PC keyboard reports it: an ordinary key's code, or an extended key's scan
// code.
struct PcKey {
  bool extended = false;
  std::uint8_t code = 0;
  bool operator==(const PcKey&) const = default;
};

// The key whose two-byte form `next` yields: an ordinary key is its code, an extended key
// 0 followed by its scan code.
template <typename NextByte>
PcKey PcKeyOfTwoByteForm(NextByte&& next) {
  const std::uint8_t first = next();
  if (first != 0) return {false, first};
  return {true, next()};
}

// Where the programs' keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key, waiting for one.
  virtual PcKey ReadPcKey() = 0;
  // The console's own read, in the two-byte form: an ordinary key yields its code, an
  // extended key 0 and then, at the next read, its scan code.
  std::uint8_t ReadKey();

 private:
  std::optional<std::uint8_t> scanCodeToCome_;
};

struct ScriptExhausted : std::logic_error {
  ScriptExhausted() : std::logic_error("scripted key source ran dry") {}
};

// Keys given in advance in the two-byte form, for tests; reading past the script throws
// rather than blocks.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view bytes);
  void Add(std::uint8_t key);
  void AddText(std::string_view text);
  void AddExtended(std::uint8_t scanCode);
  PcKey ReadPcKey() override;
  bool Empty() const { return keys_.empty(); }

 private:
  std::deque<std::uint8_t> keys_;
};

}  // namespace merlan
