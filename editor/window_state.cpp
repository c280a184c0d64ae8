/*
 * Saves and restores the console's text window and attribute, converting between corners counted
 * from 1 and from 0.
 */
#include "editor/window_state.h"

#include "platform/console.h"

namespace merlan {

WindowState SaveWindowState() {
  const ConsoleWindow window = CurrentWindow();
  // A window from 1,1 to 80,25 is kept as 0,0 to 79,24.
  return {static_cast<std::uint8_t>(window.left - 1), static_cast<std::uint8_t>(window.top - 1),
          static_cast<std::uint8_t>(window.right - 1), static_cast<std::uint8_t>(window.bottom - 1),
          TextAttr()};
}

void RestoreWindowState(const WindowState& state) {
  Window(state.left + 1, state.top + 1, state.right + 1, state.bottom + 1);
  SetTextAttr(static_cast<std::uint8_t>(state.attribute));
}

}  // namespace merlan
