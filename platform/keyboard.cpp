#include "platform/keyboard.h"

namespace merlan {

ScriptedKeys::ScriptedKeys(std::string_view bytes) {
  AddText(bytes);
}

void ScriptedKeys::Add(std::uint8_t key) {
  keys_.push_back(key);
}

void ScriptedKeys::AddText(std::string_view text) {
  for (const char character : text)
    Add(static_cast<std::uint8_t>(character));
}

void ScriptedKeys::AddExtended(std::uint8_t scanCode) {
  Add(0);
  Add(scanCode);
}

std::uint8_t ScriptedKeys::ReadKey() {
  if (keys_.empty()) throw ScriptExhausted();
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace merlan
