#pragma once

#include <cstdint>
#include <string_view>

namespace merlan {

// A text read as a number the way the editor reads field texts and colour codes: leading
// blanks skipped, then an optional sign and decimal digits that make up the rest of the text
// and fit a signed 32-bit number. Anything else, the empty text included, is 0.
std::int32_t TextToNumber(std::string_view text);

}  // namespace merlan
