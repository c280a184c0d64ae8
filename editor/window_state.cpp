#include "editor/window_state.h"

#include "platform/console.h"

namespace merlan {

WindowState SaveWindowState() {
  const ConsoleWindow window = CurrentWindow();
  return {static_cast<std::uint8_t>(window.left - 1), static_cast<std::uint8_t>(window.top - 1),
          static_cast<std::uint8_t>(window.right - 1), static_cast<std::uint8_t>(window.bottom - 1),
          TextAttr()};
}

void RestoreWindowState(const WindowState& state) {
  Window(state.Left + 1, state.Top + 1, state.Right + 1, state.Bottom + 1);
  SetTextAttr(static_cast<std::uint8_t>(state.Attribute));
}

}  // namespace merlan
