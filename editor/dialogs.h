#pragma once

#include <string_view>

#include "editor/form.h"
#include "platform/keyboard.h"

namespace merlan {

// A framed question with the answers Yes (preselected) and No; Esc answers No. The screen,
// text window and attribute are as before when it returns. A question longer than 38
// characters is shown from its start, cut to the 39 cells inside the frame.
bool AskYesNo(KeySource& keys, std::string_view question);

// Enter on the settings form: on the Date Format field, numbered `dateFormatField`, a pick
// list of the two date orders whose choice, 0 or 1, becomes the field's text; on any other
// field, nothing. The field is not redrawn; the form shows the new text when it edits the
// field again.
void DateFormatPicker(Form& form, int dateFormatField);

}  // namespace merlan
