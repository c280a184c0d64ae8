#pragma once

#include <cstdint>
#include <string>

#include "platform/text_screen.h"

namespace merlan::testing {

// Row `row` of video memory as its character bytes, trailing blanks and zeros removed.
inline std::string RowText(int row) {
  const TextScreenImage& screen = VideoMemory();
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const std::uint8_t character = screen[(row - 1) * 160 + (column - 1) * 2];
    text.push_back(static_cast<char>(character == 0 ? ' ' : character));
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

inline std::uint8_t CharAt(int column, int row) {
  return VideoMemory()[(row - 1) * 160 + (column - 1) * 2];
}

inline std::uint8_t AttrAt(int column, int row) {
  return VideoMemory()[(row - 1) * 160 + (column - 1) * 2 + 1];
}

// Column of the first cell of `text` on `row`, or 0.
inline int ColumnOf(const std::string& text, int row) {
  const std::size_t at = RowText(row).find(text);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace merlan::testing
