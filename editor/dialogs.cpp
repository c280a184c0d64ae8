/*
 * Shows two small pop-up choices over whatever is on the screen: a yes-or-no question and a date
 * order list. Both save the screen and window state, draw a box in whole-screen coordinates, let a
 * ChoiceList take the keys, and put everything back. They share ScreenBuffer(), so neither may be
 * opened while the other is up.
 */
#include "editor/dialogs.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/screen_toolkit.h"
#include "editor/choice_list.h"
#include "editor/number_text.h"
#include "editor/window_state.h"
#include "platform/console.h"

namespace merlan {
namespace {

constexpr std::uint8_t kHorizontalLine = 196;

// The question box: frame columns 20 to 60, rows 5 to 10; inside it 39 cells a row.
constexpr int kQuestionRow = 6;
constexpr int kQuestionFrameLeft = 20;
constexpr std::size_t kCentredQuestionLength = 38;
constexpr std::size_t kInsideWidth = 39;
constexpr std::uint8_t kBarOn = TextAttribute(kWhite, kBlue);
constexpr std::uint8_t kBarOff = TextAttribute(kWhite, kRed);
constexpr std::uint8_t kYesIndex = 1;  // the first entry; No is the second

// The date order list: frame columns 30 to 45, rows 16 to 19.
constexpr std::uint8_t kPickerOn = TextAttribute(kBlack, kLightGrey);
constexpr std::uint8_t kPickerOff = TextAttribute(kYellow, kMagenta);
// These indexes are the numbers stored as the field's text, so they are given outright; AutoIndex
// would start at 1.
constexpr std::uint8_t kMonthFirst = 0, kDayFirst = 1;

void WholeScreenWindow() {
  Window(1, 1, kScreenColumns, kScreenRows);
}

}  // namespace

bool AskYesNo(KeySource& keys, std::string_view question) {
  SaveScreen(ScreenBuffer());
  const WindowState caller = SaveWindowState();
  WholeScreenWindow();

  int column = kQuestionFrameLeft + 1;
  std::string_view shown = question.substr(0, kInsideWidth);
  if (question.size() <= kCentredQuestionLength) {
    // "Save Changes ?" has 14 characters, so it starts at column 20 + (38 - 14) / 2 = 32.
    column = kQuestionFrameLeft + static_cast<int>((kCentredQuestionLength - question.size()) / 2);
  }

  DrawBox(20, 5, 60, 10, kLightRed, kRed, true, false);
  ChoiceList list;
  // AutoIndex numbers these 1 and 2 in the order added, so Yes must come first to match kYesIndex
  // and the list's initial Selected.
  list.AddItem({21, 8, 59, kBarOn, kBarOff}, AutoIndex);
  list.AddItem({21, 9, 59, kBarOn, kBarOff}, AutoIndex);

  TextBackground(kRed);
  GotoXY(column, kQuestionRow);
  TextColor(kYellow);
  WriteText(shown);
  TextColor(kWhite);
  GotoXY(37, 8);
  WriteText("Yes");
  GotoXY(37, 9);
  WriteText("No");
  GotoXY(21, 7);
  TextColor(kBlack);
  WriteText(std::string(kInsideWidth, static_cast<char>(kHorizontalLine)));

  list.Select(keys);
  // Esc leaves Selected at its initial 1, the index of Yes, so Cancelled has to be tested as well.
  const bool answer = !list.Cancelled && list.Selected == kYesIndex;

  list.FreeItems();
  RestoreScreen(ScreenBuffer());
  RestoreWindowState(caller);
  return answer;
}

void DateFormatPicker(Form& form, int dateFormatField) {
  if (form.Current() == nullptr || form.Current()->Index != dateFormatField) return;

  const WindowState caller = SaveWindowState();
  WholeScreenWindow();
  SaveScreen(ScreenBuffer());

  DrawBox(30, 16, 45, 19, kWhite, kMagenta, false, false);
  ChoiceList list;
  list.AddItem({31, 17, 44, kPickerOn, kPickerOff}, kMonthFirst);
  list.AddItem({31, 18, 44, kPickerOn, kPickerOff}, kDayFirst);
  SetTextAttr(kPickerOff);
  GotoXY(32, 17);
  WriteText("MM-DD-YY");
  GotoXY(32, 18);
  WriteText("DD-MM-YY");

  FieldLayout layout;
  form.GetField(dateFormatField, layout);
  // Text 1 starts the bar on DD-MM-YY; a number such as 7 matches no entry and starts it on
  // MM-DD-YY.
  list.Selected = static_cast<std::uint8_t>(TextToNumber(layout.Text.view()));
  list.Select(form.Keys());
  // After Esc the field gets its own value back, written plainly.
  layout.Text.Assign(std::to_string(list.Selected));
  form.SetField(dateFormatField, layout);

  list.FreeItems();
  RestoreScreen(ScreenBuffer());
  RestoreWindowState(caller);
}

}  // namespace merlan
