/*
 * Turns a settings record into name and value texts and puts a single NAME=VALUE text back into
 * it, under limits meant to match those of the form. Both directions walk one table, kSettings,
 * whose rows give the name, kind, limits and accessors of a setting, so a new numeric setting
 * needs only a new row. Texts outside are UTF-8, while the record holds code page 437. A refusal
 * comes back as a sentence, and a mistyped name is answered with the names closest to it.
 */
#include "editor/settings_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "common/decimal_text.h"
#include "common/network_constants.h"
#include "platform/code_page_437.h"

namespace merlan {
namespace {

// Decides how a value is converted and checked. Only kNumber rows use the limits and accessors of
// TextSetting; the other kinds are handled by their own switch cases.
enum class Kind { kPath, kNumber, kDateFormat, kProtocol };

using Getter = std::int64_t (*)(const SettingsRecord&);
using Setter = void (*)(SettingsRecord&, std::int64_t);

// One setting: its name, what the form lets in, and for numbers where the record keeps it.
struct TextSetting {
  std::string_view name;
  Kind kind;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  std::size_t digits = 0;  // the field's length; a sign counts
  // Null except in kNumber rows, so both pointers may be called only after the kind is known.
  Getter get = nullptr;
  Setter set = nullptr;
};

constexpr std::int64_t kU8 = 255, kU16 = 65535;
constexpr std::int64_t kI32Low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32High = std::numeric_limits<std::int32_t>::max();

// A numeric field of the record, read and stored as its own type.
template <auto Field>
std::int64_t Get(const SettingsRecord& settings) {
  return settings.*Field;
}
template <auto Field>
void Set(SettingsRecord& settings, std::int64_t value) {
  // The cast narrows to the field's own type without a check, so the limits in the setting's row
  // must fit that type; SetSettingFromText tests them before it calls this.
  settings.*Field = static_cast<std::remove_reference_t<decltype(settings.*Field)>>(value);
}
// Flag set A to D, the bits of one byte.
template <std::size_t FlagSet>
std::int64_t GetFlags(const SettingsRecord& settings) {
  return settings.Flags[FlagSet];
}
template <std::size_t FlagSet>
void SetFlags(SettingsRecord& settings, std::int64_t value) {
  settings.Flags[FlagSet] = static_cast<std::uint8_t>(value);
}

// In the order of the screen, then the two dialogs'.
constexpr TextSetting kSettings[] = {
    {"LogPath", Kind::kPath},
    {"KoraDatabasePath", Kind::kPath},
    {"BasicSecurity", Kind::kNumber, 0, kU16, 5, Get<&SettingsRecord::BasicSecurity>,
     Set<&SettingsRecord::BasicSecurity>},
    {"SiteNumber", Kind::kNumber, kFirstSite, kLastSite, 3, Get<&SettingsRecord::SiteNumber>,
     Set<&SettingsRecord::SiteNumber>},
    {"ScreenLength", Kind::kNumber, 0, kU16, 5, Get<&SettingsRecord::ScreenLength>,
     Set<&SettingsRecord::ScreenLength>},
    {"DateFormat", Kind::kDateFormat},
    {"Credit", Kind::kNumber, kI32Low, kI32High, 11, Get<&SettingsRecord::Credit>,
     Set<&SettingsRecord::Credit>},
    {"Pending", Kind::kNumber, kI32Low, kI32High, 11, Get<&SettingsRecord::Pending>,
     Set<&SettingsRecord::Pending>},
    {"DefaultProtocol", Kind::kProtocol},
    {"Group", Kind::kNumber, 0, kU16, 5, Get<&SettingsRecord::Group>, Set<&SettingsRecord::Group>},
    {"Language", Kind::kNumber, 0, kU8, 3, Get<&SettingsRecord::Language>,
     Set<&SettingsRecord::Language>},
    {"FlagsA", Kind::kNumber, 0, kU8, 3, GetFlags<0>, SetFlags<0>},
    {"FlagsB", Kind::kNumber, 0, kU8, 3, GetFlags<1>, SetFlags<1>},
    {"FlagsC", Kind::kNumber, 0, kU8, 3, GetFlags<2>, SetFlags<2>},
    {"FlagsD", Kind::kNumber, 0, kU8, 3, GetFlags<3>, SetFlags<3>},
    {"Attribute", Kind::kNumber, 0, kU8, 3, Get<&SettingsRecord::Attribute>,
     Set<&SettingsRecord::Attribute>},
    {"Attribute2", Kind::kNumber, 0, kU8, 3, Get<&SettingsRecord::Attribute2>,
     Set<&SettingsRecord::Attribute2>},
};

// Must stay equal to the capacity of the ShortText<39> path fields, since it is the length a path
// is checked against before it is assigned.
constexpr std::size_t kPathLength = 39;

// Every name other than LogPath gives KoraDatabasePath, so a third path setting needs a branch in
// both overloads.
ShortText<39>& PathOf(SettingsRecord& s, std::string_view name) {
  return name == "LogPath" ? s.LogPath : s.KoraDatabasePath;
}
const ShortText<39>& PathOf(const SettingsRecord& s, std::string_view name) {
  return name == "LogPath" ? s.LogPath : s.KoraDatabasePath;
}

// The form takes the characters 32 to 255 of the code page, as many as its field holds.
std::optional<std::string> FormText(std::string_view value, std::size_t length, std::string& text) {
  for (const char character : value) {
    // Without the cast, the bytes of a UTF-8 sequence would be negative where char is signed and
    // would be refused as control characters.
    if (static_cast<unsigned char>(character) < 32) return "a control character";
  }
  const std::optional<std::string> cp437 = Utf8ToCp437(value);
  if (!cp437) return "a character that code page 437 does not hold";
  // The length is measured after conversion, in code page characters: an "é" counts as one here
  // though it takes two bytes in UTF-8.
  if (cp437->size() > length) {
    return "longer than " + std::to_string(length) + (length == 1 ? " character" : " characters");
  }
  // Written only on success; after a refusal the caller's text is as it was.
  text = *cp437;
  return std::nullopt;
}

// Folds A to Z only and leaves every other byte alone, whatever the locale.
char Lower(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                              : character;
}

bool SameName(std::string_view typed, std::string_view name) {
  return typed.size() == name.size() &&
         std::equal(typed.begin(), typed.end(), name.begin(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

// How many characters must be put in, taken out or changed to make one name the other,
// letter case aside (the Levenshtein distance).
std::size_t EditDistance(std::string_view from, std::string_view to) {
  // One row is enough: after pass i, row[j] is the distance from the first i characters of `from`
  // to the first j of `to`. It starts as the distances from an empty text, which are j insertions.
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    // Keeps the previous pass's value at j - 1, which the inner loop overwrites before the next
    // column needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (Lower(from[i - 1]) == Lower(to[j - 1]) ? 0 : 1);
      // The cheapest of changing or keeping the character, taking one out of `from`, or putting
      // one in. "Grup" against "Group" ends at 1, for the missing "o".
      row[j] = std::min({change, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[to.size()];
}

// The names nearest a name that is none, in the screen's order: those fewest edits away,
// when that is a few for the name's length; else nothing.
std::vector<std::string_view> NearestNames(std::string_view typed) {
  std::size_t best = std::numeric_limits<std::size_t>::max();
  std::vector<std::string_view> nearest;
  for (const TextSetting& known : kSettings) {
    const std::size_t distance = EditDistance(typed, known.name);
    // A strictly nearer name throws out those collected so far, and an equally near one joins
    // them.
    if (distance < best) nearest.clear();
    if (distance <= best) {
      best = distance;
      nearest.push_back(known.name);
    }
  }
  // More changes than a third of the name, and it is a guess rather than a typing slip.
  if (best > std::max<std::size_t>(2, typed.size() / 3)) return {};
  // Typed names of up to 8 characters may be 2 edits off, while one of 12 characters may be 4 off,
  // as 12 / 3 is 4.
  return nearest;
}

std::string UnknownSetting(std::string_view typed) {
  std::string why = std::string(typed) + ": no such setting";
  const std::vector<std::string_view> nearest = NearestNames(typed);
  for (std::size_t k = 0; k < nearest.size(); ++k) {
    // "FlagsE" is one edit from four names, so the text ends "; did you mean FlagsA, FlagsB,
    // FlagsC or FlagsD?".
    why += k == 0 ? "; did you mean " : k + 1 == nearest.size() ? " or " : ", ";
    why += nearest[k];
  }
  if (!nearest.empty()) why += '?';
  return why;
}

// Returns an optional, though it is never empty, so that SetSettingFromText can pass it straight
// on as its own result.
std::optional<std::string> Refused(std::string_view name, std::string_view value,
                                   const std::string& why) {
  return std::string(name) + "=" + std::string(value) + " refused: " + why;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SettingsAsText(const SettingsRecord& settings) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const TextSetting& setting : kSettings) {
    std::string value;
    switch (setting.kind) {
      case Kind::kPath:
        value = Cp437ToUtf8(PathOf(settings, setting.name).view());
        break;
      case Kind::kNumber:
        // Flag sets come out as the number of their byte: the set the flag editor shows as
        // "X-X-----" has bits 0 and 2 set and is listed as 5.
        value = std::to_string(setting.get(settings));
        break;
      case Kind::kDateFormat:
        value = std::to_string(settings.DateFormat);
        break;
      case Kind::kProtocol:
        value = Cp437ToUtf8(std::string(1, static_cast<char>(settings.DefaultProtocol)));
        break;
    }
    lines.emplace_back(setting.name, value);
  }
  return lines;
}

// Returns nothing on success, else the reason. The record is written only as the last step of each
// case, so a refusal leaves it unchanged. Each call handles one assignment, so a caller that wants
// several to succeed or fail together must work on a copy.
std::optional<std::string> SetSettingFromText(SettingsRecord& settings,
                                              std::string_view assignment) {
  // Splits at the first "=", so a value may hold more of them: "LogPath=a=b" has the value "a=b".
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    return std::string(assignment) + ": not NAME=VALUE";
  }
  const std::string_view name = assignment.substr(0, equals);
  const std::string_view value = assignment.substr(equals + 1);
  const TextSetting* setting = nullptr;
  for (const TextSetting& known : kSettings) {
    if (SameName(name, known.name)) setting = &known;
  }
  if (setting == nullptr) return UnknownSetting(name);
  std::string text;
  switch (setting->kind) {
    case Kind::kPath:
      if (auto why = FormText(value, kPathLength, text)) return Refused(name, value, *why);
      PathOf(settings, setting->name).Assign(text);
      return std::nullopt;
    case Kind::kProtocol:
      // FormText sets only an upper limit on the length, so the empty value is refused here,
      // before text[0] is read.
      if (value.empty()) return Refused(name, value, "empty");
      if (auto why = FormText(value, 1, text)) return Refused(name, value, *why);
      // Stored upper-cased, as the form reads it back.
      settings.DefaultProtocol = static_cast<std::uint8_t>(
          text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
      return std::nullopt;
    case Kind::kDateFormat:
      // Comparing whole texts also refuses "01", and leaves one digit for the subtraction below.
      if (value != "0" && value != "1") return Refused(name, value, "neither 0 nor 1");
      settings.DateFormat = static_cast<std::uint8_t>(value[0] - '0');
      return std::nullopt;
    case Kind::kNumber:
      // Only numbers get past the switch, so the accessors used from here on are set.
      break;
  }
  // Tested before the value is read, so even the number already stored is refused when the record
  // does not let its site number be edited.
  if (setting->name == "SiteNumber" && settings.SiteNumberEditable == 0) {
    return std::string(setting->name) + ": this settings file keeps its site number";
  }
  // A minus sign is let in only where the lowest value is negative, as for Credit and Pending.
  const DecimalRules rules{.leadingBlanks = false,
                           .sign = setting->lowest < 0 ? DecimalSign::kMinus : DecimalSign::kNone,
                           .lowest = setting->lowest,
                           .highest = setting->highest};
  const DecimalNumber number = ReadDecimal(value, rules);
  // The length is checked as well as the range: "0255" for FlagsA has four characters where the
  // field holds three and is refused, while "-2147483648" just fills the 11 of Credit.
  if (!number || value.size() > setting->digits) {
    return Refused(name, value,
                   "not a whole number from " + std::to_string(setting->lowest) + " to " +
                       std::to_string(setting->highest));
  }
  setting->set(settings, number.value);
  return std::nullopt;
}

}  // namespace merlan
