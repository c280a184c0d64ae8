#pragma once

#include <string>

#include "editor/edit_result.h"
#include "platform/keyboard.h"

namespace merlan {

class Form;

// Edits `text` in place on one row, from the cursor, in the current attribute, until Esc,
// Enter, Tab, Up, Down or a hot key. The field shows maxLength + 1 cells of light shade
// while it is edited; the text never grows past maxLength (nor past 255 characters).
EditResult EditLine(KeySource& keys, std::string& text, int maxLength);

// After an edit of a flag set: fills the current field's text up to eight characters with
// dashes and redraws it at the field's position in the current attribute.
void PadFlagField(Form& form);

}  // namespace merlan
