#pragma once

#include <cstdint>

#include "common/build_info.h"
#include "common/settings_record.h"
#include "editor/form.h"
#include "platform/keyboard.h"

namespace merlan {

// The form of the settings screen: F1 opens the flag editor, F2 the attribute editor, and
// Enter on the Date Format field the date order list. The dialogs change `settings` at once.
class SettingsForm : public Form {
 public:
  SettingsForm(KeySource& keys, SettingsRecord& settings);
  void OnHotKey(std::uint8_t scanCode) override;
  void OnEnter() override;

 private:
  SettingsRecord& settings_;
};

// The index the settings form gives its Date Format field, which moves down one when the
// Site Number field is present.
int DateFormatFieldIndex(const SettingsRecord& settings);

// Paints the whole screen with every setting, lets the sysop edit them until Esc and reads
// the fields back into `settings`, mending numbers out of range. The screen is left as it
// is; the caller puts its own back.
void SettingsScreen(KeySource& keys, SettingsRecord& settings, const DecodedBuildInfo& build);

}  // namespace merlan
