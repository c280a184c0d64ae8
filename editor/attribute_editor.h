#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/settings_record.h"
#include "platform/keyboard.h"

namespace merlan {

inline constexpr int kAttributeCount = 16;

// One value per user attribute: items 1 to 8 are bits 0 to 7 of Attribute, items 9 to 16
// bits 0 to 7 of Attribute2.
using AttributeValues = std::array<bool, kAttributeCount>;

// The label of item `item` (1 to 16).
std::string_view AttributeLabel(int item);

void UnpackAttributes(std::uint8_t attribute, std::uint8_t attribute2, AttributeValues& values);
void PackAttributes(const AttributeValues& values, std::uint8_t& attribute,
                    std::uint8_t& attribute2);

// F2 on the settings screen: the sixteen attributes as TRUE or FALSE, Up and Down to move,
// Enter to toggle, Esc to leave keeping every change. The screen and the caller's window
// and attribute are put back; the cursor is the underline again.
void AttributeEditor(KeySource& keys, SettingsRecord& settings);

}  // namespace merlan
