#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_toolkit.h"
#include "editor/character_set.h"
#include "editor/key_codes.h"
#include "platform/console.h"
#include "platform/cursor.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "tests/support/screen_text.h"

namespace merlan::testing {

inline constexpr std::uint8_t kLightShade = 176;
inline constexpr std::uint8_t kFullBlock = 219;
// What the screen holds before a test draws: dots, grey on black.
inline constexpr std::uint8_t kBackdropCharacter = '.';
inline constexpr std::uint8_t kBackdropAttribute = 0x07;

// One keystroke in the keyboard's byte form.
struct Key {
  std::string bytes;
};
inline Key Type(std::string_view text) {
  return {std::string(text)};
}
inline Key Press(std::uint8_t code) {
  return {std::string(1, static_cast<char>(code))};
}
inline Key Extended(std::uint8_t scanCode) {
  return {std::string{'\0', static_cast<char>(scanCode)}};
}

inline const Key kEnter = Press(key_code::kEnter);
inline const Key kEscape = Press(key_code::kEscape);
inline const Key kTab = Press(key_code::kTab);
inline const Key kBackspace = Press(key_code::kBackspace);
inline const Key kHome = Extended(key_code::kScanHome);
inline const Key kUp = Extended(key_code::kScanUp);
inline const Key kLeft = Extended(key_code::kScanLeft);
inline const Key kRight = Extended(key_code::kScanRight);
inline const Key kEnd = Extended(key_code::kScanEnd);
inline const Key kDown = Extended(key_code::kScanDown);
inline const Key kDelete = Extended(key_code::kScanDelete);
inline const Key kF1 = Extended(key_code::kScanF1);
inline const Key kF2 = Extended(key_code::kScanF2);

inline std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts)
    keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}
inline std::vector<Key> Repeated(const Key& key, int times) {
  return std::vector<Key>(static_cast<std::size_t>(times), key);
}

inline std::string Bytes(const std::vector<Key>& keys) {
  std::string bytes;
  for (const Key& key : keys)
    bytes += key.bytes;
  return bytes;
}

// How many keys the script holds, and so how often the keys are read.
inline std::size_t KeyCount(const std::vector<Key>& keys) {
  const std::string bytes = Bytes(keys);
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); at += bytes[at] == '\0' ? 2 : 1)
    ++count;
  return count;
}

// What the user would see at one key read: the terminal draws the screen before each.
struct ReadMoment {
  TextScreenImage screen;
  int column;
  int row;
  ConsoleWindow window;
  CursorShape cursor;
  std::uint8_t attribute;
};

// Scripted keys that keep a picture of the state at every read.
class WatchedKeys : public KeySource {
 public:
  WatchedKeys() = default;
  explicit WatchedKeys(std::string_view bytes) : script_(bytes) {}
  WatchedKeys(std::initializer_list<Key> keys) : script_(Bytes(keys)) {}
  explicit WatchedKeys(const std::vector<Key>& keys) : script_(Bytes(keys)) {}

  void Add(const std::vector<Key>& keys) { script_.AddText(Bytes(keys)); }

  PcKey ReadPcKey() override {
    moments.push_back(
        {VideoMemory(), WhereX(), WhereY(), CurrentWindow(), HardwareCursor(), TextAttr()});
    return script_.ReadPcKey();
  }
  bool Empty() const { return script_.Empty(); }

  std::vector<ReadMoment> moments;

 private:
  ScriptedKeys script_;
};

inline std::uint8_t CharIn(const TextScreenImage& image, int column, int row) {
  return image[static_cast<std::size_t>(CellOffset(column, row))];
}
inline std::uint8_t AttrIn(const TextScreenImage& image, int column, int row) {
  return image[static_cast<std::size_t>(CellOffset(column, row)) + 1];
}

// The characters of columns first to last of a row, a light shade shown as '#'.
inline std::string CellsIn(const TextScreenImage& image, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    const std::uint8_t character = CharIn(image, column, row);
    text.push_back(character == kLightShade ? '#' : static_cast<char>(character));
  }
  return text;
}
inline std::string Cells(int row, int first, int last) {
  return CellsIn(VideoMemory(), row, first, last);
}

// Columns of a row whose attribute is not `attribute`, for one-line failure messages.
inline std::vector<int> ColumnsNotIn(const TextScreenImage& image, int row, int first, int last,
                                     std::uint8_t attribute) {
  std::vector<int> columns;
  for (int column = first; column <= last; ++column) {
    if (AttrIn(image, column, row) != attribute) columns.push_back(column);
  }
  return columns;
}

// Power-on console and a recognisable backdrop.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    TextScreenImage& screen = VideoMemory();
    for (std::size_t offset = 0; offset < screen.size(); offset += 2) {
      screen[offset] = kBackdropCharacter;
      screen[offset + 1] = kBackdropAttribute;
    }
    ScreenBuffer().fill(0);
    SetHardwareCursor(8, 9);
  }

  static CharacterSet PrintableKeys() {
    CharacterSet set;
    for (int character = 32; character <= 255; ++character)
      set.set(static_cast<std::size_t>(character));
    return set;
  }
};

}  // namespace merlan::testing
