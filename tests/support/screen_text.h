#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// A line as the console writes it: its text (code page 437) in one attribute.
struct ScreenLine {
  std::string text;
  std::uint8_t attribute = 7;
  bool startOnly = false;  // only the start of the line is known
};

// A detail line as the screen shows it: rows of at most 79 characters, each ending before
// a blank or after a path separator where the row allows, the rest indented by four.
inline std::vector<std::string> DetailRows(const std::string& line) {
  std::vector<std::string> rows;
  std::string rest = line;
  std::string indent;
  std::size_t earliest = 2;
  while (indent.size() + rest.size() > 79) {
    std::size_t end = 79 - indent.size();
    while (end > earliest && rest[end] != ' ' && rest[end - 1] != '/' && rest[end - 1] != '\\')
      --end;
    if (end == earliest) end = 79 - indent.size();
    std::string row = indent + rest.substr(0, end);
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(' ', end)));
    indent = "    ";
    earliest = 0;
  }
  rows.push_back(indent + rest);
  return rows;
}

// Whether the lines stand one below the other from column 1 of `row` on, as written each
// with a line end: a line goes on in the rows below it after 80 columns, and one that
// fills its last row leaves an empty row behind it. The rest of a line's last row must be
// blank. `end` is set to the row after the last line (0 when a line is known only by its
// start).
// Whether a cell shows the character a line expects; on Windows a path is shown with the
// host's "\\" where a test builds it with "/".
inline bool ShowsCharacter(std::uint8_t shown, char expected) {
#ifdef _WIN32
  if (expected == '/' && shown == '\\') return true;
#endif
  return shown == static_cast<std::uint8_t>(expected);
}

inline ::testing::AssertionResult LinesStandAt(int row, const std::vector<ScreenLine>& lines,
                                               int* end = nullptr) {
  int at = row;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const ScreenLine& line = lines[index];
    const int size = static_cast<int>(line.text.size());
    for (int i = 0; i < size; ++i) {
      const int column = i % kScreenColumns + 1;
      const int cellRow = at + i / kScreenColumns;
      if (cellRow > kScreenRows || !ShowsCharacter(CharAt(column, cellRow), line.text[i]) ||
          AttrAt(column, cellRow) != line.attribute) {
        return ::testing::AssertionFailure()
               << "line " << index << " \"" << line.text << "\" differs at character " << i
               << " (column " << column << ", row " << cellRow << "): row shows \""
               << (cellRow <= kScreenRows ? RowText(cellRow) : "") << "\"";
      }
    }
    if (line.startOnly) {
      if (end != nullptr) *end = 0;
      return ::testing::AssertionSuccess();
    }
    const int lastRow = at + size / kScreenColumns;
    for (int column = size % kScreenColumns + 1; column <= kScreenColumns && lastRow <= kScreenRows;
         ++column) {
      if (CharAt(column, lastRow) != ' ' && CharAt(column, lastRow) != 0) {
        return ::testing::AssertionFailure()
               << "line " << index << " \"" << line.text << "\" is followed on its row by \""
               << RowText(lastRow) << "\"";
      }
    }
    at = lastRow + 1;
  }
  if (end != nullptr) *end = at;
  return ::testing::AssertionSuccess();
}

}  // namespace merlan::testing
