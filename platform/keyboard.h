#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string_view>

namespace merlan {

// Keys in the PC two-byte form: an ordinary key yields its code, an extended key
// yields 0 followed by its scan code.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::uint8_t ReadKey() = 0;
};

struct ScriptExhausted : std::logic_error {
  ScriptExhausted() : std::logic_error("scripted key source ran dry") {}
};

// Keys given in advance, for tests; reading past the script throws rather than blocks.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view bytes);
  void Add(std::uint8_t key);
  void AddText(std::string_view text);
  void AddExtended(std::uint8_t scanCode);
  std::uint8_t ReadKey() override;
  bool Empty() const { return keys_.empty(); }

 private:
  std::deque<std::uint8_t> keys_;
};

}  // namespace merlan
