/*
 * Shows flag bytes as rows of eight X or - characters, lets the user edit them in a form, and
 * turns the texts back into bytes. FlagText and ParseFlagText are inverses, with bit 0 leftmost.
 * FlagEditor works on WorkingFlags and copies them to the caller's flags once the form has ended,
 * however it was left.
 */
#include "editor/flags_form.h"

#include <cstddef>
#include <memory>

#include "common/screen_toolkit.h"
#include "editor/character_set.h"
#include "editor/markup_writer.h"
#include "editor/window_state.h"
#include "platform/console.h"

namespace merlan {
namespace {

constexpr std::size_t kFlagsInSet = 8;
// "Flag A: " takes eight cells, so the flags begin in the ninth, and the form's fields must lie
// exactly on them.
constexpr std::uint8_t kFlagColumn = 9;
constexpr const char* kSetNames = "ABCD";

}  // namespace

std::string FlagText(std::uint8_t flags) {
  std::string text;
  // Stops after the highest set bit: 5 gives X-X, and the append below fills it to X-X-----.
  for (; flags != 0; flags = static_cast<std::uint8_t>(flags >> 1))
    text += (flags & 1) != 0 ? 'X' : '-';
  text.append(kFlagsInSet - text.size(), '-');
  return text;
}

std::uint8_t ParseFlagText(std::string_view text) {
  std::uint8_t flags = 0;
  for (std::size_t at = 0; at < kFlagsInSet && at < text.size(); ++at) {
    // Lower-case x counts as set too, since the field accepts it; X-X----- gives 1 + 4 = 5.
    if (text[at] == 'X' || text[at] == 'x') flags = static_cast<std::uint8_t>(flags | (1u << at));
  }
  return flags;
}

void PadFlagField(Form& form) {
  FormField* field = form.Current();
  if (field == nullptr) return;
  std::string text = field->Layout.Text.str();
  if (text.size() < kFlagsInSet) text.append(kFlagsInSet - text.size(), '-');
  field->Layout.Text.Assign(text);
  GotoXY(field->Layout.Column, field->Layout.Row);
  WriteText(field->Layout.Text.view());
}

void FlagEditor(KeySource& keys, FlagSets& flags) {
  const auto saved = std::make_unique<TextScreenImage>();
  SaveScreen(*saved);
  const WindowState caller = SaveWindowState();

  DrawBox(38, 8, 66, 13, kLightCyan, kCyan, true, true);
  Window(40, 9, 65, 13);
  const std::uint8_t kept = TextAttr();
  // The labels take the foreground the settings form's editing left, black.
  TextBackground(kCyan);
  for (std::size_t set = 0; set < flags.size(); ++set) {
    WriteMarkup(std::string("Flag ") + kSetNames[set] + ": " + FlagText(flags[set]));
    if (set + 1 < flags.size()) WriteLn();
  }

  FlagsForm form(keys);
  form.WorkingFlags = flags;
  for (std::size_t set = 0; set < flags.size(); ++set) {
    FieldLayout layout;
    layout.Text.Assign(FlagText(form.WorkingFlags[set]));
    layout.Column = kFlagColumn;
    layout.Row = static_cast<std::uint8_t>(set + 1);
    layout.MaxLength = kFlagsInSet;
    layout.Width = kFlagsInSet + 1;
    layout.Allowed = CharactersOf("-Xx");
    form.AddField(layout);
  }
  form.Run();
  for (std::size_t set = 0; set < flags.size(); ++set) {
    FieldLayout layout;
    // Fields are numbered from 1 in the order added; a set whose field is not found keeps the
    // value it came in with.
    if (form.GetField(static_cast<int>(set + 1), layout)) {
      form.WorkingFlags[set] = ParseFlagText(layout.Text.view());
    }
  }
  form.FreeFields();
  flags = form.WorkingFlags;

  RestoreWindowState(caller);
  RestoreScreen(*saved);
  SetTextAttr(kept);
}

}  // namespace merlan
