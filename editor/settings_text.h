#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/settings_record.h"

namespace merlan {

// The settings as a script sees them: one "Name: value" line each, in the order of the
// screen, texts in UTF-8 and numbers in decimal (flag sets and attributes as the number of
// their eight bits).
std::vector<std::pair<std::string, std::string>> SettingsAsText(const SettingsRecord& settings);

// Sets one setting from a script's "NAME=VALUE", checked as the form checks what is typed:
// the same lengths and characters, and numbers within what the record holds (a site
// number within the network's sites). Returns why the value is refused, or nothing.
std::optional<std::string> SetSettingFromText(SettingsRecord& settings,
                                              std::string_view assignment);

}  // namespace merlan
