#pragma once

#include <string_view>

namespace merlan {

// Control codes inside a markup text; each is followed by two characters read as a number.
inline constexpr char kMarkupForeground = 3;  // -1 entry attribute, -2 keep and reset, -3 kept
inline constexpr char kMarkupBackground = 4;  // -1 entry attribute

// Writes `text` at the cursor, switching colours where its control codes say, and returns
// with the attribute it found.
void WriteMarkup(std::string_view text);

}  // namespace merlan
