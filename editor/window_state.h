#pragma once

#include <cstdint>

namespace merlan {

// The caller's text window, corners counted from 0, and its text attribute; every dialog
// keeps one while it draws and puts it back when it closes.
struct WindowState {
  std::uint8_t left = 0;
  std::uint8_t top = 0;
  std::uint8_t right = 79;
  std::uint8_t bottom = 24;
  std::uint16_t attribute = 7;

  bool operator==(const WindowState&) const = default;
};

WindowState SaveWindowState();

// Setting the window puts the cursor on its top-left cell; the cursor is not kept.
void RestoreWindowState(const WindowState& state);

}  // namespace merlan
