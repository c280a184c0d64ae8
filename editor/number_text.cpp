/*
 * Leaves the parsing to ReadDecimal, with rules that admit leading blanks and either sign, and
 * narrows the value to 32 bits.
 */
#include "editor/number_text.h"

#include "common/decimal_text.h"

namespace merlan {

std::int32_t TextToNumber(std::string_view text) {
  constexpr DecimalRules kFieldRules{.leadingBlanks = true, .sign = DecimalSign::kPlusOrMinus};
  return static_cast<std::int32_t>(ReadDecimal(text, kFieldRules).value);
}

}  // namespace merlan
