#pragma once

namespace merlan {

// What a run shows, on the screen, in its notice and as its message, when the host has
// too little free memory for it; the typo and the blanks are the converter's own.
inline constexpr const char* kNotEnoughMemoryWarning = " WORNING! Not enough memory ";

}  // namespace merlan
