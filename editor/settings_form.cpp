/*
 * Paints the settings screen, edits its values in a form and copies them into the settings record.
 * kLines drives this: the same table gives the labels and values painted, the fields added and the
 * order in which they are read back, so the field numbers agree as long as the loops skip the same
 * lines. Field edits stay in the form until Run has returned. Flags and attributes have no line in
 * the table; their editors, opened by F1 and F2, are given settings_ directly.
 */
#include "editor/settings_form.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/network_constants.h"
#include "common/scrambler.h"
#include "common/screen_toolkit.h"
#include "editor/attribute_editor.h"
#include "editor/character_set.h"
#include "editor/dialogs.h"
#include "editor/flags_form.h"
#include "editor/key_codes.h"
#include "editor/markup_writer.h"
#include "editor/number_text.h"
#include "platform/console.h"

namespace merlan {
namespace {

constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kLightShade = 176;
// The light shade over rows 2 to 24.
constexpr int kShadedCells = 23 * kScreenColumns;

// What a site number outside the network's range becomes.
constexpr std::int16_t kMendedSite = 1;

// A new setting needs a line in kLines and a case in both ValueText and ReadBack.
enum class Setting {
  LogPath,
  KoraDatabasePath,
  BasicSecurity,
  SiteNumber,
  ScreenLength,
  DateFormat,
  Credit,
  Pending,
  DefaultProtocol,
  Group,
  Language,
};

constexpr std::string_view kDigits = "0123456789";
// The minus can be typed at any place but counts only in front: 5-3 is read as 0.
constexpr std::string_view kSignedDigits = "-0123456789";
constexpr std::string_view kAnyCharacter = "";  // the form's own characters, 32 to 255

// One line of the panel: its label, and the field that starts right after it.
struct SettingLine {
  Setting setting;
  int column;
  int row;
  std::string_view label;
  // For the numbers this leaves room for the longest value: 5 digits hold 65535, and 11 characters
  // hold -2147483648.
  int maxLength;
  std::string_view allowed;
};

// In the order the fields are added, which gives them their indexes.
constexpr SettingLine kLines[] = {
    {Setting::LogPath, 14, 6, "Log Path: ", 39, kAnyCharacter},
    {Setting::KoraDatabasePath, 14, 8, "KORA DataBase: ", 39, kAnyCharacter},
    {Setting::BasicSecurity, 14, 10, "Basic Security: ", 5, kDigits},
    {Setting::SiteNumber, 14, 12, "Site Number: ", 3, kDigits},
    {Setting::ScreenLength, 14, 16, "Screen Length : ", 5, kDigits},
    {Setting::DateFormat, 14, 17, "Date Format   : ", 1, "01"},
    {Setting::Credit, 14, 18, "Credit        : ", 11, kSignedDigits},
    {Setting::Pending, 44, 16, "Pending       : ", 11, kSignedDigits},
    {Setting::DefaultProtocol, 44, 17, "Protocol      : ", 1, kAnyCharacter},
    {Setting::Group, 44, 18, "Group         : ", 5, kDigits},
    {Setting::Language, 44, 19, "Language      : ", 3, kDigits},
};

bool HasField(const SettingLine& line, const SettingsRecord& settings) {
  return line.setting != Setting::SiteNumber || settings.SiteNumberEditable != 0;
}

// The index AddField gives the setting's field: the lines before it that have a field
// count, so the number follows the table.
int FieldIndexOf(Setting setting, const SettingsRecord& settings) {
  // Date Format is the sixth line, so it gets 6, or 5 when the site number has no field.
  int index = 0;
  for (const SettingLine& line : kLines) {
    if (!HasField(line, settings)) continue;
    ++index;
    if (line.setting == setting) return index;
  }
  // The setting has no field; fields are numbered from 1, so 0 matches none.
  return 0;
}

std::string ValueText(const SettingsRecord& settings, Setting setting) {
  switch (setting) {
    case Setting::LogPath:
      return settings.LogPath.str();
    case Setting::KoraDatabasePath:
      return settings.KoraDatabasePath.str();
    case Setting::BasicSecurity:
      return std::to_string(settings.BasicSecurity);
    case Setting::SiteNumber:
      return std::to_string(settings.SiteNumber);
    case Setting::ScreenLength:
      return std::to_string(settings.ScreenLength);
    case Setting::DateFormat:
      return std::to_string(settings.DateFormat);
    case Setting::Credit:
      return std::to_string(settings.Credit);
    case Setting::Pending:
      return std::to_string(settings.Pending);
    case Setting::DefaultProtocol:
      return std::string(1, static_cast<char>(settings.DefaultProtocol));
    case Setting::Group:
      return std::to_string(settings.Group);
    case Setting::Language:
      return std::to_string(settings.Language);
  }
  return {};
}

std::uint8_t UpperCased(std::uint8_t character) {
  return character >= 'a' && character <= 'z' ? static_cast<std::uint8_t>(character - 'a' + 'A')
                                              : character;
}

// Numbers keep as many low bits as their setting has.
void ReadBack(SettingsRecord& settings, Setting setting, std::string_view text) {
  // Worked out for the paths too, which take the text itself and leave the number unused.
  const std::int32_t number = TextToNumber(text);
  switch (setting) {
    case Setting::LogPath:
      settings.LogPath.Assign(text);
      return;
    case Setting::KoraDatabasePath:
      settings.KoraDatabasePath.Assign(text);
      return;
    case Setting::BasicSecurity:
      // 70000 fits the five digits and is stored as 70000 - 65536 = 4464.
      settings.BasicSecurity = static_cast<std::uint16_t>(number);
      return;
    case Setting::SiteNumber:
      settings.SiteNumber = IsKnownSite(number) ? static_cast<std::int16_t>(number) : kMendedSite;
      return;
    case Setting::ScreenLength:
      settings.ScreenLength = static_cast<std::uint16_t>(number);
      return;
    case Setting::DateFormat:
      // Only the two orders can be stored: what deleting digits leaves of a stored number
      // outside them keeps that number.
      if (number == 0 || number == 1) settings.DateFormat = static_cast<std::uint8_t>(number);
      return;
    case Setting::Credit:
      settings.Credit = number;
      return;
    case Setting::Pending:
      settings.Pending = number;
      return;
    case Setting::DefaultProtocol:
      // An emptied field keeps the letter the record had.
      if (!text.empty()) settings.DefaultProtocol = UpperCased(static_cast<std::uint8_t>(text[0]));
      return;
    case Setting::Group:
      settings.Group = static_cast<std::uint16_t>(number);
      return;
    case Setting::Language:
      settings.Language = static_cast<std::uint8_t>(number);
      return;
  }
}

void WriteAt(int column, int row, std::string_view text) {
  GotoXY(column, row);
  WriteText(text);
}

// Column from which a line of `length` characters stands in the middle of its row.
int CentredColumn(std::size_t length) {
  // With 80 columns a length of 20 gives 30, so the text fills 30 to 49. The length has to stay at
  // least 2 below the row's width, or the column falls under 1.
  return (kScreenColumns - static_cast<int>(length)) / 2;
}

void PaintBackground() {
  TextColor(kLightGrey);
  ClearScreenBuffer();
  const std::string bar(1, static_cast<char>(kFullBlock));
  for (int column = 1; column <= kScreenColumns; ++column)
    PutBufferText(column, 1, bar);
  GotoXY(1, 2);
  TextBackground(kBlack);
  TextColor(kBlue);
  const std::string shade(1, static_cast<char>(kLightShade));
  for (int column = 1; column <= kScreenColumns; ++column)
    PutBufferText(column, kScreenRows, shade);
  RestoreScreen(ScreenBuffer());
  // One run from column 1 of row 2 that goes on from row to row: 23 rows of 80 make 1840 cells,
  // which ends it at row 24 and leaves the bottom row as it is.
  WriteText(std::string(kShadedCells, static_cast<char>(kLightShade)));
}

void PaintTitles(const DecodedBuildInfo& build) {
  TextColor(kBlack);
  TextBackground(kLightGrey);
  WriteAt(26, 1, "MERLAN Configuration program");
  const std::string version = " Version: " + build.version +
                              " - Last Compiled: " + UnscrambleText(build.scrambledDateText) + " ";
  WriteAt(CentredColumn(version.size()), 24, version);
  std::string banner = " ";
  banner += UnscrambleText(build.bannerLine);
  banner += ' ';
  WriteAt(CentredColumn(banner.size()), 25, banner);
}

void PaintPanel(const SettingsRecord& settings) {
  DrawBox(8, 5, 75, 20, kWhite, kLightGrey, false, true);
  // These colours last beyond the panel: WriteMarkup returns to them at -1, and Form::Run takes
  // them as the attribute a field gets when it is left.
  TextColor(kBlack);
  TextBackground(kLightGrey);
  // The site number is shown even when it cannot be edited.
  for (const SettingLine& line : kLines) {
    WriteAt(line.column, line.row, line.label);
    WriteText(ValueText(settings, line.setting));
  }
  // kYellow has to print as two digits, as WriteMarkup takes two characters for the number; with
  // one digit, the F of the key name would be taken too.
  const std::string yellowThenPlain = std::string(1, kMarkupForeground) + std::to_string(kYellow);
  const std::string backToPlain = std::string(1, kMarkupForeground) + "-1";
  GotoXY(26, 14);
  WriteMarkup(yellowThenPlain + "F1 " + backToPlain + "- Flags");
  GotoXY(46, 14);
  WriteMarkup(yellowThenPlain + "F2 " + backToPlain + "- Attributes");
}

FieldLayout FieldFor(const SettingLine& line, const SettingsRecord& settings) {
  FieldLayout layout;
  layout.Text.Assign(ValueText(settings, line.setting));
  // The Log Path label starts in column 14 and has 10 characters, so its field begins in column
  // 24, the cell where PaintPanel wrote the value.
  layout.Column = static_cast<std::uint8_t>(line.column + static_cast<int>(line.label.size()));
  layout.Row = static_cast<std::uint8_t>(line.row);
  layout.MaxLength = static_cast<std::uint8_t>(line.maxLength);
  // One cell more than the text, for the shade EditLine shows behind a full one: 39 characters
  // take 40 cells.
  layout.Width = static_cast<std::uint8_t>(line.maxLength + 1);
  layout.Allowed = CharactersOf(line.allowed);
  return layout;
}

}  // namespace

SettingsForm::SettingsForm(KeySource& keys, SettingsRecord& settings)
    : Form(keys), settings_(settings) {
  FormHotKeys.set(key_code::kScanF1);
  FormHotKeys.set(key_code::kScanF2);
  // Run calls OnEnter only when this is set; otherwise Enter would just start the same field
  // again.
  CallOnEnter = true;
}

void SettingsForm::OnHotKey(std::uint8_t scanCode) {
  if (scanCode == key_code::kScanF1) {
    FlagEditor(Keys(), settings_.Flags);
  } else if (scanCode == key_code::kScanF2) {
    AttributeEditor(Keys(), settings_);
  }
}

void SettingsForm::OnEnter() {
  // Enter in any field comes here, so the picker is also told which field holds the date format.
  DateFormatPicker(*this, DateFormatFieldIndex(settings_));
}

int DateFormatFieldIndex(const SettingsRecord& settings) {
  return FieldIndexOf(Setting::DateFormat, settings);
}

void SettingsScreen(KeySource& keys, SettingsRecord& settings, const DecodedBuildInfo& build) {
  PaintBackground();
  PaintTitles(build);
  PaintPanel(settings);

  SettingsForm form(keys, settings);
  for (const SettingLine& line : kLines) {
    if (HasField(line, settings)) form.AddField(FieldFor(line, settings));
  }
  // An exception out of Run skips the read-back below, and the values typed are lost with the
  // form.
  form.Run();

  int index = 0;
  for (const SettingLine& line : kLines) {
    if (!HasField(line, settings)) continue;
    FieldLayout layout;
    // index goes up before use, so the first field is 1, and the lines skipped are those skipped
    // when adding. SiteNumberEditable must therefore not change in between.
    if (form.GetField(++index, layout)) ReadBack(settings, line.setting, layout.Text.view());
  }
  form.FreeFields();
}

}  // namespace merlan
