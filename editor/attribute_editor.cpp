/*
 * Turns the two attribute bytes of the settings into sixteen switches, lets the user toggle them
 * in a box, and packs them back. Editing works on the unpacked array alone; the settings change
 * only after the key loop ends, and Esc is its one way out, so there is no way to cancel. Item
 * numbers count from 1, array positions from 0.
 */
#include "editor/attribute_editor.h"

#include <cstddef>
#include <memory>

#include "common/screen_toolkit.h"
#include "editor/key_codes.h"
#include "editor/window_state.h"
#include "platform/console.h"

namespace merlan {
namespace {

// The order is the bit order and must stay so: position 0 names bit 0 of Attribute, and position
// 8, Hot-keys, names bit 0 of Attribute2.
constexpr std::array<std::string_view, kAttributeCount> kLabels = {
    "Deleted",
    "Clear screen",
    "More prompt",
    "ANSI",
    "No-kill",
    "Xfer priority",
    "Full screen msg editor",
    "Quiet mode",
    "Hot-keys",
    "AVT/0",
    "Full screen message viewer",
    "Hidden from userlist",
    "Page priority",
    "No echomail in mailbox scan",
    "Guest account",
    "Post bill enabled",
};

constexpr int kBitsPerByte = 8;
constexpr int kEqualsColumn = 30;
constexpr int kValueColumn = 32;

// TRUE takes a blank behind it so that it covers all five cells of FALSE.
void WriteValue(int item, bool value, int background) {
  GotoXY(kValueColumn, item);
  TextBackground(background);
  WriteBool(value);
  if (value) WriteChar(' ');
}

}  // namespace

std::string_view AttributeLabel(int item) {
  return kLabels[static_cast<std::size_t>(item - 1)];
}

void UnpackAttributes(std::uint8_t attribute, std::uint8_t attribute2, AttributeValues& values) {
  for (int bit = 0; bit < kBitsPerByte; ++bit) {
    // With attribute 9 and attribute2 1, positions 0, 3 and 8 become true: Deleted, ANSI and
    // Hot-keys.
    values[static_cast<std::size_t>(bit)] = ((attribute >> bit) & 1) != 0;
    values[static_cast<std::size_t>(bit + kBitsPerByte)] = ((attribute2 >> bit) & 1) != 0;
  }
}

void PackAttributes(const AttributeValues& values, std::uint8_t& attribute,
                    std::uint8_t& attribute2) {
  // Bits are only added below, so without the clearing an attribute switched off would keep its
  // old bit.
  attribute = 0;
  attribute2 = 0;
  for (int bit = 0; bit < kBitsPerByte; ++bit) {
    if (values[static_cast<std::size_t>(bit)]) attribute |= static_cast<std::uint8_t>(1u << bit);
    if (values[static_cast<std::size_t>(bit + kBitsPerByte)]) {
      attribute2 |= static_cast<std::uint8_t>(1u << bit);
    }
  }
}

void AttributeEditor(KeySource& keys, SettingsRecord& settings) {
  using namespace key_code;
  const WindowState caller = SaveWindowState();
  SetCursorShape(kHiddenCursor);
  AttributeValues values{};
  UnpackAttributes(settings.Attribute, settings.Attribute2, values);
  const auto saved = std::make_unique<TextScreenImage>();
  SaveScreen(*saved);

  TextBackground(kCyan);
  TextColor(kWhite);
  DrawBox(10, 5, 60, 22, kLightCyan, kCyan, false, true);
  // Seventeen rows for sixteen labels: the line end after the last one moves to the spare row
  // instead of scrolling the first label away.
  Window(12, 6, 58, 22);
  for (int item = 1; item <= kAttributeCount; ++item) {
    WriteText(AttributeLabel(item));
    WriteLn();
  }
  for (int item = 1; item <= kAttributeCount; ++item) {
    GotoXY(kEqualsColumn, item);
    WriteText("= ");
    WriteBool(values[static_cast<std::size_t>(item - 1)]);
  }

  int current = 1;
  for (;;) {
    bool& value = values[static_cast<std::size_t>(current - 1)];
    WriteValue(current, value, kRed);
    const PcKey key = keys.ReadPcKey();
    if (key.extended) {
      const std::uint8_t scanCode = key.code;
      if (scanCode == kScanUp && current > 1) {
        // The red bar is taken off while current still names its row; the next pass paints the new
        // one.
        WriteValue(current, value, kCyan);
        --current;
      } else if (scanCode == kScanDown && current < kAttributeCount) {
        WriteValue(current, value, kCyan);
        ++current;
      }
    } else if (key.code == kEnter) {
      value = !value;
      WriteValue(current, value, kRed);
    } else if (key.code == kEscape) {
      break;
    }
  }

  PackAttributes(values, settings.Attribute, settings.Attribute2);
  RestoreScreen(*saved);
  Window(1, 1, kScreenColumns, kScreenRows);
  SetCursorShape(kUnderlineCursor);
  RestoreWindowState(caller);
}

}  // namespace merlan
