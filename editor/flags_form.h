#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/form.h"
#include "platform/keyboard.h"

namespace merlan {

// The four flag sets A to D of a settings record, one byte each.
using FlagSets = std::array<std::uint8_t, 4>;

// Eight characters, the first for bit 0: "X" for a set flag, "-" for a clear one.
std::string FlagText(std::uint8_t flags);
// Bit k-1 set for every position k from 1 to 8 that holds X or x; all others clear.
std::uint8_t ParseFlagText(std::string_view text);

// After an edit of a flag set: fills the current field's text up to eight characters with
// dashes and redraws it at the field's position in the current attribute.
void PadFlagField(Form& form);

// The form of the flag editor: a flag text edited is padded with dashes again at once.
class FlagsForm : public Form {
 public:
  explicit FlagsForm(KeySource& keys) : Form(keys) {}
  void AfterField() override { PadFlagField(*this); }

  FlagSets WorkingFlags{};
};

// F1 on the settings screen: the four flag sets as rows of X and dashes, edited until Esc,
// which keeps every change. The screen, text window and attribute are put back.
void FlagEditor(KeySource& keys, FlagSets& flags);

}  // namespace merlan
