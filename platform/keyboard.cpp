/*
 * Turns whole keys into a byte stream and scripted bytes back into whole keys. ReadKey splits an
 * extended key over two calls, while ScriptedKeys joins such a pair from its queue.
 */
#include "platform/keyboard.h"

namespace merlan {

std::uint8_t KeySource::ReadKey() {
  if (scanCodeToCome_) {
    const std::uint8_t scanCode = *scanCodeToCome_;
    scanCodeToCome_.reset();
    return scanCode;
  }
  const PcKey key = ReadPcKey();
  if (!key.extended) return key.code;
  // Kept for the next call: scan code 72 yields 0 now, then 72.
  scanCodeToCome_ = key.code;
  return 0;
}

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

PcKey ScriptedKeys::ReadPcKey() {
  return PcKeyOfTwoByteForm([this] {
    if (keys_.empty()) throw ScriptExhausted();
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  });
}

}  // namespace merlan
