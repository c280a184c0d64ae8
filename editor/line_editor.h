#pragma once

#include <cstdint>
#include <string>

#include "editor/character_set.h"
#include "editor/edit_result.h"
#include "platform/keyboard.h"

namespace merlan {

// How an edit ended; hotKey is the scan code of the key with ResultHotKey, else 0.
struct LineEditOutcome {
  EditResult result = EditResult::ResultEscape;
  std::uint8_t hotKey = 0;
};

// Edits `text` in place on one row, from the cursor, in the current attribute, until Esc,
// Enter, Tab, Up, Down or an extended key whose scan code is in `hotKeys`. Characters in
// `allowed` are typed. The field shows maxLength + 1 cells of light shade while it is
// edited; the text never grows past maxLength (nor past 255 characters).
LineEditOutcome EditLine(KeySource& keys, std::string& text, int maxLength,
                         const CharacterSet& allowed, const CharacterSet& hotKeys);

}  // namespace merlan
