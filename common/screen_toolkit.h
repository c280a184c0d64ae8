#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cursor.h"
#include "platform/text_screen.h"

namespace merlan {

// The one shared off-screen image.
TextScreenImage& ScreenBuffer();

void SaveScreen(TextScreenImage& buffer);
void RestoreScreen(const TextScreenImage& buffer);

// A single-line frame with a blank inside, drawn off screen and shown at once.
void DrawBox(int left, int top, int right, int bottom, std::uint8_t foreground,
             std::uint8_t background, bool margin, bool shadow);

// Window-relative row operations in the current attribute.
void FillRow(int first, int last, int row, std::uint8_t character);
void RecolourRow(int first, int last, int row);

void ClearScreenBuffer();
void PutBufferText(int column, int row, std::string_view text);

void SetCursorShape(int start, int end);
inline void SetCursorShape(CursorShape shape) {
  SetCursorShape(shape.start, shape.end);
}

}  // namespace merlan
