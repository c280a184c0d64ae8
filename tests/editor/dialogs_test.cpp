/*
 * Runs the yes/no question and the date format picker with scripted keys and checks what they
 * draw, what they answer or store, and that the caller's screen comes back. The fixture gives the
 * caller an unusual window and attribute and keeps a screen image to compare with afterwards.
 * Drawing is checked in the snapshots taken at key reads, since the dialog is gone once the call
 * returns. The picker is tested by direct calls on a small form, and finally through the Enter key
 * of a running form.
 */
#include "editor/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings_record.h"
#include "editor/settings_form.h"
#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

constexpr std::uint8_t kHorizontalLine = 196;
constexpr std::uint8_t kVerticalLine = 179;

// Every dialog is opened from a caller with its own window, attribute and cursor.
class DialogTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Window(5, 3, 70, 20);
    SetTextAttr(0x9E);
    GotoXY(4, 4);
    screenBefore = VideoMemory();
  }

  // Compares the whole screen with the image taken at the end of SetUp, so a test can use this
  // only if nothing drawn between SetUp and the dialog stays on the screen.
  void ExpectCallerRestored() {
    EXPECT_EQ(VideoMemory(), screenBefore);
    const ConsoleWindow window = CurrentWindow();
    EXPECT_EQ(window.left, 5);
    EXPECT_EQ(window.top, 3);
    EXPECT_EQ(window.right, 70);
    EXPECT_EQ(window.bottom, 20);
    EXPECT_EQ(TextAttr(), 0x9E);
  }

  TextScreenImage screenBefore;
};

struct AnswerCase {
  const char* name;
  std::vector<Key> keys;
  bool answer;
};

// The bar wraps over two entries, so two Downs put it back on Yes. The case
// EscIsNoWhereverTheBarIs relies on this: the bar is on Yes when Esc comes, and the answer must
// still be false.
const std::vector<AnswerCase> kAnswerCases = {
    {"EnterTakesTheYesPreselected", {kEnter}, true},
    {"DownThenEnterIsNo", {kDown, kEnter}, false},
    {"TheBarWrapsBackToYes", {kDown, kDown, kEnter}, true},
    {"UpWrapsToNo", {kUp, kEnter}, false},
    {"EscIsNo", {kEscape}, false},
    {"EscIsNoWhereverTheBarIs", {kDown, kDown, kEscape}, false},
    {"LettersAreNotAnswers", {Type("nN"), kEnter}, true},
};

class AskYesNoAnswers : public DialogTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AskYesNoAnswers, ReturnsTheAnswerAndPutsEverythingBack) {
  WatchedKeys keys(GetParam().keys);
  EXPECT_EQ(AskYesNo(keys, "Save Changes ?"), GetParam().answer);
  EXPECT_TRUE(keys.Empty());
  ExpectCallerRestored();
}

INSTANTIATE_TEST_SUITE_P(Keys, AskYesNoAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AskYesNoDrawsAFramedQuestionWithTheBarOnYes) {
  // Two keys give two snapshots: the front one, before Down, shows the dialog as it opened, and
  // the back one, before Enter, shows the bar on No.
  WatchedKeys keys{kDown, kEnter};
  AskYesNo(keys, "Save Changes ?");

  const ReadMoment& opened = keys.moments.front();
  const TextScreenImage& screen = opened.screen;
  EXPECT_EQ(opened.window.left, 1);
  EXPECT_EQ(opened.window.right, 80);
  EXPECT_EQ(opened.window.bottom, 25);
  // Frame with its blank margin, light red on red.
  EXPECT_EQ(CharIn(screen, 20, 5), 218);
  EXPECT_EQ(CharIn(screen, 60, 10), 217);
  EXPECT_EQ(AttrIn(screen, 60, 10), 0x4C);
  // Columns 19 to 61 are the 43 blanks, one column more than the frame on either side; the dots at
  // 18 and 62 are the backdrop.
  EXPECT_EQ(CellsIn(screen, 4, 18, 62), std::string(".").append(43, ' ').append("."));
  EXPECT_EQ(ColumnsNotIn(screen, 11, 19, 61, 0x4C), std::vector<int>{});
  EXPECT_EQ(CharIn(screen, 19, 12), '.');  // no shadow
  // The question in yellow on red, centred by its own rule.
  EXPECT_EQ(CellsIn(screen, 6, 31, 46), " Save Changes ? ");
  EXPECT_EQ(ColumnsNotIn(screen, 6, 32, 45, 0x4E), std::vector<int>{});
  EXPECT_EQ(AttrIn(screen, 31, 6), 0x4C);
  // The rule under it, black on red.
  EXPECT_EQ(CellsIn(screen, 7, 20, 60), std::string("\xB3").append(39, '\xC4').append("\xB3"));
  EXPECT_EQ(CharIn(screen, 21, 7), kHorizontalLine);
  EXPECT_EQ(ColumnsNotIn(screen, 7, 21, 59, 0x40), std::vector<int>{});
  // Yes under the white on blue bar, No in white on red.
  EXPECT_EQ(CellsIn(screen, 8, 36, 40), " Yes ");
  EXPECT_EQ(ColumnsNotIn(screen, 8, 21, 59, 31), std::vector<int>{});
  EXPECT_EQ(CellsIn(screen, 9, 36, 39), " No ");
  EXPECT_EQ(AttrIn(screen, 37, 9), 0x4F);
  EXPECT_EQ(AttrIn(screen, 38, 9), 0x4F);
  EXPECT_EQ(AttrIn(screen, 36, 9), 0x4C);

  const TextScreenImage& moved = keys.moments.back().screen;
  // The bar recolours the full inside of the frame, columns 21 to 59. A row it has left is 79 all
  // the way across, while No before its first visit has that colour on its letters but not on the
  // blank at column 36.
  EXPECT_EQ(ColumnsNotIn(moved, 8, 21, 59, 79), std::vector<int>{});
  EXPECT_EQ(ColumnsNotIn(moved, 9, 21, 59, 31), std::vector<int>{});
}

struct QuestionCase {
  const char* name;
  std::string question;
  int column;
  std::string shown;
};

const std::string kLongQuestion = "Write the settings file now, replacing the old one ?";

// Up to 38 characters, the start column is 20 plus half of what the length leaves of 38, rounded
// down: 14 characters give 20 + 12 = 32, and one gives 20 + 18 = 38. At 38 the text covers the
// frame's left side. The longer question starts at 21 and is cut to 39 characters, ending at
// column 59.
const std::vector<QuestionCase> kQuestionCases = {
    {"EvenLengthIsCentredByHalfTheRest", "Save Changes ?", 32, "Save Changes ?"},
    {"OddLengthRoundsDown", "Save Changes?", 32, "Save Changes?"},
    {"OneCharacter", "?", 38, "?"},
    {"ThirtyEightCharactersStartOnTheFrameColumn", std::string(38, 'q'), 20, std::string(38, 'q')},
    {"LongerQuestionsAreCutInsideTheFrame", kLongQuestion, 21, kLongQuestion.substr(0, 39)},
};

class AskYesNoQuestion : public DialogTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(AskYesNoQuestion, IsPlacedOnRowSix) {
  const QuestionCase& c = GetParam();
  WatchedKeys keys{kEscape};
  AskYesNo(keys, c.question);
  const TextScreenImage& screen = keys.moments.front().screen;
  const int last = c.column + static_cast<int>(c.shown.size()) - 1;
  EXPECT_EQ(CellsIn(screen, 6, c.column, last), c.shown);
  EXPECT_EQ(ColumnsNotIn(screen, 6, c.column, last, 0x4E), std::vector<int>{});
  // The frame's right side must survive the question. For the cut question last is 59, so the next
  // cell is the frame itself; for the shorter ones it is a blank.
  if (last < 60) {
    EXPECT_EQ(CharIn(screen, 60, 6), kVerticalLine);
    EXPECT_EQ(CharIn(screen, last + 1, 6), last + 1 == 60 ? kVerticalLine : ' ');
  }
  ExpectCallerRestored();
}

INSTANTIATE_TEST_SUITE_P(Lengths, AskYesNoQuestion, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Enough of the settings form for the picker: the Date Format field is number 5, or 6 with
// the Site Number field, at column 30 of row 17.
class DateFormatTest : public DialogTest {
 protected:
  // Gives the fields other than the date their own index as text, so that a write to the wrong
  // field shows. SiteNumberEditable has to agree with the number of fields, because the tests get
  // the date field's number from DateFormatFieldIndex, which reads the same record.
  void Build(Form& form, std::string_view dateText, bool siteNumberField) {
    const int fields = siteNumberField ? 11 : 10;
    const int dateField = siteNumberField ? 6 : 5;
    for (int index = 1; index <= fields; ++index) {
      FieldLayout layout;
      layout.Column = 30;
      layout.Row = static_cast<std::uint8_t>(index == dateField ? 17 : index);
      layout.MaxLength = index == dateField ? 1 : 5;
      layout.Width = static_cast<std::uint8_t>(layout.MaxLength + 1);
      layout.Text.Assign(index == dateField ? dateText : std::to_string(index));
      if (index == dateField) layout.Allowed = CharactersOf("01");
      form.AddField(layout);
    }
    settings.SiteNumberEditable = siteNumberField ? 1 : 0;
  }

  static void MakeCurrent(Form& form, int index) { ASSERT_TRUE(form.MakeCurrent(index)); }

  static std::string TextOf(const Form& form, int index) {
    FieldLayout layout;
    return form.GetField(index, layout) ? layout.Text.str() : "<none>";
  }

  SettingsRecord settings;
};

struct PickerCase {
  const char* name;
  std::string text;
  std::vector<Key> keys;
  int startRow;
  std::string stored;
};

// Row 17 is the entry for 0 and row 18 the one for 1. Even on Esc the text comes back as a number:
// an empty field becomes 0 and a blank before 1 is lost. The 7 matches neither entry, so the bar
// opens on row 17, yet Esc leaves it as 7.
const std::vector<PickerCase> kPickerCases = {
    {"DayFirstStartsOnItsEntry", "1", {kEnter}, 18, "1"},
    {"UpGoesToMonthFirst", "1", {kUp, kEnter}, 18, "0"},
    {"UpAgainWraps", "1", {kUp, kUp, kEnter}, 18, "1"},
    {"MonthFirstStartsOnItsEntry", "0", {kDown, kEnter}, 17, "1"},
    {"EscKeepsTheValue", "1", {kUp, kEscape}, 18, "1"},
    {"AnEmptyFieldComesBackAsZero", "", {kEscape}, 17, "0"},
    {"LeadingBlanksAreSkipped", " 1", {kEscape}, 18, "1"},
    {"NotANumberCountsAsZero", "x", {kEscape}, 17, "0"},
    {"AnUnknownFormatStartsOnTheFirstAndSurvivesEsc", "7", {kEscape}, 17, "7"},
    {"AnUnknownFormatIsReplacedByTheChoice", "7", {kDown, kEnter}, 17, "1"},
};

class DateFormatPicks : public DateFormatTest, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(DateFormatPicks, WritesTheChoiceIntoTheField) {
  const PickerCase& c = GetParam();
  WatchedKeys keys(c.keys);
  Form form(keys);
  Build(form, c.text, false);
  MakeCurrent(form, 5);
  DateFormatPicker(form, DateFormatFieldIndex(settings));

  EXPECT_TRUE(keys.Empty());
  const TextScreenImage& opened = keys.moments.front().screen;
  const int otherRow = c.startRow == 17 ? 18 : 17;
  // The bar fills the inside of the box, columns 31 to 44, while the other entry is checked on its
  // eight characters alone, columns 32 to 39.
  EXPECT_EQ(ColumnsNotIn(opened, c.startRow, 31, 44, 112), std::vector<int>{});
  EXPECT_EQ(ColumnsNotIn(opened, otherRow, 32, 39, 94), std::vector<int>{});
  EXPECT_EQ(TextOf(form, 5), c.stored);
  EXPECT_EQ(form.Current()->Index, 5);
  FieldLayout layout;
  ASSERT_TRUE(form.GetField(5, layout));
  EXPECT_EQ(layout.Column, 30);
  EXPECT_EQ(layout.Row, 17);
  EXPECT_EQ(layout.MaxLength, 1);
  EXPECT_EQ(layout.Allowed, CharactersOf("01"));
  ExpectCallerRestored();  // the field is not redrawn here
  form.FreeFields();
}

INSTANTIATE_TEST_SUITE_P(Keys, DateFormatPicks, ::testing::ValuesIn(kPickerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DateFormatTest, DrawsTheTwoOrdersInAMagentaBox) {
  WatchedKeys keys{kEscape};
  Form form(keys);
  Build(form, "0", false);
  MakeCurrent(form, 5);
  DateFormatPicker(form, DateFormatFieldIndex(settings));

  const ReadMoment& opened = keys.moments.front();
  EXPECT_EQ(opened.window.left, 1);
  EXPECT_EQ(opened.window.top, 1);
  const TextScreenImage& screen = opened.screen;
  EXPECT_EQ(CellsIn(screen, 16, 29, 46), ".\xDA" + std::string(14, '\xC4') + "\xBF.");
  EXPECT_EQ(CellsIn(screen, 17, 30, 45), "\xB3 MM-DD-YY     \xB3");
  EXPECT_EQ(CellsIn(screen, 18, 30, 45), "\xB3 DD-MM-YY     \xB3");
  EXPECT_EQ(CellsIn(screen, 19, 29, 46), ".\xC0" + std::string(14, '\xC4') + "\xD9.");
  EXPECT_EQ(AttrIn(screen, 30, 16), 0x5F);
  EXPECT_EQ(AttrIn(screen, 45, 19), 0x5F);  // no shadow side
  EXPECT_EQ(AttrIn(screen, 31, 18), 0x5F);
  EXPECT_EQ(CharIn(screen, 46, 20), '.');
  form.FreeFields();
}

// Empty moments prove that no key was read. Field 6 is among the indexes because it would be the
// date field if the Site Number field were present.
TEST_F(DateFormatTest, OnAnyOtherFieldNothingHappens) {
  for (const int index : {1, 4, 6, 10}) {
    WatchedKeys keys;
    Form form(keys);
    Build(form, "1", false);
    MakeCurrent(form, index);
    DateFormatPicker(form, DateFormatFieldIndex(settings));
    EXPECT_TRUE(keys.moments.empty()) << index;
    EXPECT_EQ(TextOf(form, 5), "1");
    ExpectCallerRestored();
    form.FreeFields();
  }
}

TEST_F(DateFormatTest, WithTheSiteNumberFieldTheDateFormatIsFieldSix) {
  WatchedKeys keys{kDown, kEnter};
  Form form(keys);
  Build(form, "0", true);
  EXPECT_EQ(DateFormatFieldIndex(settings), 6);

  MakeCurrent(form, 5);
  DateFormatPicker(form, DateFormatFieldIndex(settings));
  EXPECT_TRUE(keys.moments.empty());

  MakeCurrent(form, 6);
  DateFormatPicker(form, DateFormatFieldIndex(settings));
  EXPECT_EQ(TextOf(form, 6), "1");
  EXPECT_EQ(TextOf(form, 5), "5");
  ExpectCallerRestored();
  form.FreeFields();
}

// Opens the picker from the form's Enter hook. The record is held by reference, so it must outlive
// the form, and what Build sets in it after construction still counts when Enter is pressed.
class PickerForm : public Form {
 public:
  PickerForm(KeySource& keys, const SettingsRecord& settings) : Form(keys), settings_(settings) {}
  void OnEnter() override { DateFormatPicker(*this, DateFormatFieldIndex(settings_)); }

 private:
  const SettingsRecord& settings_;
};

TEST_F(DateFormatTest, EnterOnTheFieldOfARunningFormOpensThePicker) {
  Window(1, 1, 80, 25);
  SetTextAttr(0x70);
  // The index into moments is that of the key about to be read, from 0. Key 0 is Enter on field 1,
  // four Downs lead to field 5, key 5 opens the picker, keys 6 and 7 choose the second entry, and
  // key 8 leaves the form.
  WatchedKeys keys{kEnter, kDown, kDown, kDown, kDown, kEnter, kDown, kEnter, kEscape};
  PickerForm form(keys, settings);
  form.CallOnEnter = true;
  Build(form, "0", false);
  form.Run();

  // Enter on field 1 only edits it again.
  EXPECT_EQ(CharIn(keys.moments[1].screen, 30, 16), '.');
  EXPECT_EQ(CellsIn(keys.moments[1].screen, 1, 30, 32), "1##");
  // Inside the picker, then the field edited again with the new value.
  EXPECT_EQ(CellsIn(keys.moments[6].screen, 17, 32, 39), "MM-DD-YY");
  // The date field is two columns wide, its MaxLength of 1 plus one, so column 32 shows the
  // backdrop again.
  EXPECT_EQ(CellsIn(keys.moments.back().screen, 17, 30, 32), "1#.");
  EXPECT_EQ(CharIn(keys.moments.back().screen, 30, 16), '.');
  EXPECT_EQ(TextOf(form, 5), "1");
  EXPECT_EQ(TextAttr(), 0x70);
  form.FreeFields();
}

}  // namespace
}  // namespace merlan
