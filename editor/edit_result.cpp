/*
 * Holds one shared scan code, initially 0, for reading or replacing.
 */
#include "editor/edit_result.h"

namespace merlan {

std::uint8_t& LastHotKey() {
  static std::uint8_t scanCode = 0;
  return scanCode;
}

}  // namespace merlan
