#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace merlan {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenBytes = std::size_t{kScreenColumns} * kScreenRows * 2;

// The 80 by 25 text screen in the PC cell layout: character byte, then attribute byte.
using TextScreenImage = std::array<std::uint8_t, kScreenBytes>;

// Byte offset of the cell at 1-based (column, row): its character, the attribute after it.
constexpr int CellOffset(int column, int row) {
  return ((row - 1) * kScreenColumns + column - 1) * 2;
}

// The programs' video memory. The colour (B800h) and monochrome (B000h) adapters both
// resolve to this one image on the host.
TextScreenImage& VideoMemory();

// Called after every change to video memory that the console or toolkit makes, so an
// output backend can redraw.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void ScreenChanged() = 0;
};

// Installs the observer (or none with nullptr) and returns the previous one.
ScreenObserver* SetScreenObserver(ScreenObserver* observer);
void NotifyScreenChanged();

}  // namespace merlan
