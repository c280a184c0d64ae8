/*
 * Remembers the last cursor shape set, process-wide, for HardwareCursor to return.
 */
#include "platform/cursor.h"

namespace merlan {
namespace {

CursorShape currentShape;

}  // namespace

void SetHardwareCursor(int start, int end) {
  currentShape = CursorShape{start, end};
}

CursorShape HardwareCursor() {
  return currentShape;
}

}  // namespace merlan
