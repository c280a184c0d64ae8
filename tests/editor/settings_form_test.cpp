/*
 * Drives SettingsScreen with scripted keys and checks what it paints, which fields it visits, what
 * each field accepts and how dialogs open over it and close again. A test may alter the fixture's
 * record, builds a script ending in Esc and calls Show, then reads the moments WatchedKeys
 * recorded, one per key read. Moment n is the screen just before key n takes effect, so much of
 * the work here is counting keys to find the right moment. The record is changed by the screen
 * itself and can be inspected once Show has returned.
 */
#include "editor/settings_form.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/scrambler.h"
#include "editor/flags_form.h"
#include "platform/code_page_437.h"
#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

// Letters for the attributes of the settings screen, to draw its colours as a picture.
const std::map<std::uint8_t, char> kAttributeLetters = {
    {0x01, '.'},  // blue on black: the shaded background
    {0x07, 'g'},  // light grey on black: the top bar and the shadow
    {0x70, 'w'},  // black on light grey: texts and the panel's shaded edges
    {0x7F, 'F'},  // white on light grey: the panel
    {0x7E, 'y'},  // yellow on light grey: the key names
    {0x20, 'e'},  // black on green: the field being edited
};

// Reads all 80 cells of a row and converts them from code page 437, so the expected picture can be
// written with the box and shade characters themselves.
std::string CharacterRow(const TextScreenImage& image, int row) {
  std::string cells;
  for (int column = 1; column <= kScreenColumns; ++column)
    cells.push_back(static_cast<char>(CharIn(image, column, row)));
  return Cp437ToUtf8(cells);
}

// Turns each cell's attribute into its letter. An attribute without a letter becomes '?', which no
// expected row contains, so an unknown colour fails the comparison at its own position.
std::string AttributeRow(const TextScreenImage& image, int row) {
  std::string letters;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const auto found = kAttributeLetters.find(AttrIn(image, column, row));
    letters.push_back(found == kAttributeLetters.end() ? '?' : found->second);
  }
  return letters;
}

// The date and the banner are handed over scrambled and the version is plain. The two bottom rows
// of the expected picture show all three readable.
DecodedBuildInfo TestBuild() {
  return {ScrambleTextWithKey("03-04-2025", 2), ScrambleTextWithKey("Test banner line", 3), "2.5b"};
}

// Values chosen to be told apart on the screen, among them a negative credit. The field tests
// repeat these texts, so a change here has to be made in FieldsOf and the pictures as well.
SettingsRecord ShownRecord() {
  SettingsRecord settings = NewSettingsRecord(ScrambleTextWithKey("S/W", 1));
  settings.LogPath.Assign("C:\\MERLAN\\LOG");
  settings.KoraDatabasePath.Assign("D:\\KORA");
  settings.BasicSecurity = 10;
  settings.SiteNumber = 7;
  settings.ScreenLength = 24;
  settings.DateFormat = 1;
  settings.Credit = -500;
  settings.Pending = 1200;
  settings.DefaultProtocol = 'Z';
  settings.Group = 3;
  settings.Language = 2;
  return settings;
}

// Entered as the program enters it: power-on console over whatever the screen held.
class SettingsScreenTest : public EditorTest {
 protected:
  // The screen works on the fixture's own record, so changes made before the call are shown and
  // edits can be checked after it.
  void Show(WatchedKeys& keys) { SettingsScreen(keys, settings, TestBuild()); }

  SettingsRecord settings = ShownRecord();
};

TEST_F(SettingsScreenTest, PaintsTheWholeScreenWithTheFirstFieldBeingEdited) {
  // Esc alone is enough: the screen is recorded when this key is read, after everything has been
  // painted.
  WatchedKeys keys{kEscape};
  Show(keys);
  const ReadMoment& opened = keys.moments.front();

  const std::vector<std::string> characters = {
      "█████████████████████████MERLAN Configuration program███████████████████████████",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░┌──────────────────────────────────────────────────────────────────┐░░░░░",
      "░░░░░░░│     Log Path: C:\\MERLAN\\LOG░░░░░░░░░░░░░░░░░░░░░░░░░░░           │░░░░░",
      "░░░░░░░│                                                                  │░░░░░",
      "░░░░░░░│     KORA DataBase: D:\\KORA                                       │░░░░░",
      "░░░░░░░│                                                                  │░░░░░",
      "░░░░░░░│     Basic Security: 10                                           │░░░░░",
      "░░░░░░░│                                                                  │░░░░░",
      "░░░░░░░│     Site Number: 7                                               │░░░░░",
      "░░░░░░░│                                                                  │░░░░░",
      "░░░░░░░│                 F1 - Flags          F2 - Attributes              │░░░░░",
      "░░░░░░░│                                                                  │░░░░░",
      "░░░░░░░│     Screen Length : 24            Pending       : 1200           │░░░░░",
      "░░░░░░░│     Date Format   : 1             Protocol      : Z              │░░░░░",
      "░░░░░░░│     Credit        : -500          Group         : 3              │░░░░░",
      "░░░░░░░│                                   Language      : 2              │░░░░░",
      "░░░░░░░└──────────────────────────────────────────────────────────────────┘░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░ Version: 2.5b - Last Compiled: 03-04-2025 ░░░░░░░░░░░░░░░░░░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░ Test banner line ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
  };
  // One letter per cell of the picture above. The only green run is the open field, columns 24 to
  // 63 of row 6. The shadow lies two columns to the right of the panel from row 6 on, and below it
  // on row 21, starting two columns in.
  const std::vector<std::string> attributes = {
      "gggggggggggggggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwggggggggggggggggggggggggggg",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFw.....",
      ".......FFFFFFwwwwwwwwwweeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFwwwwwwwwwwwwwwwwwwwwwwFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFwwwwwwwwwwwwwwwwwwFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFwwwwwwwwwwwwwwFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFyyywwwwwwwFFFFFFFFFFyyywwwwwwwwwwwwFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFwwwwwwwwwwwwwwwwwwFFFFFFFFFFFFwwwwwwwwwwwwwwwwwwwwFFFFFFFFFFFwgg...",
      ".......FFFFFFwwwwwwwwwwwwwwwwwFFFFFFFFFFFFFwwwwwwwwwwwwwwwwwFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFwwwwwwwwwwwwwwwwwwwwFFFFFFFFFFwwwwwwwwwwwwwwwwwFFFFFFFFFFFFFFwgg...",
      ".......FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFwwwwwwwwwwwwwwwwwFFFFFFFFFFFFFFwgg...",
      ".......Fwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwgg...",
      ".........gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg...",
      "................................................................................",
      "................................................................................",
      ".................wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww....................",
      "..............................wwwwwwwwwwwwwwwwww................................",
  };
  // Screen rows count from 1 and the vectors from 0.
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(CharacterRow(opened.screen, row), characters[static_cast<std::size_t>(row - 1)])
        << "row " << row;
    EXPECT_EQ(AttributeRow(opened.screen, row), attributes[static_cast<std::size_t>(row - 1)])
        << "row " << row;
  }
  // The log path starts in column 24 and has 13 characters, so the cursor waits in column 37,
  // right behind it.
  EXPECT_EQ(opened.column, 37);
  EXPECT_EQ(opened.row, 6);
  // The screen edits in full-screen positions, not in a window around the panel.
  EXPECT_EQ(opened.window.left, 1);
  EXPECT_EQ(opened.window.bottom, 25);
  EXPECT_EQ(opened.cursor, (CursorShape{1, 5}));
}

TEST_F(SettingsScreenTest, TheScreenStaysAsLeftAndHotKeysEndWithTheForm) {
  WatchedKeys keys{kEscape};
  Show(keys);
  // The field left with Esc keeps the editing colour; nothing else is put back.
  EXPECT_EQ(Cells(6, 14, 64), "Log Path: C:\\MERLAN\\LOG" + std::string(28, ' '));
  // The colour is checked over all 40 cells of the field, not only under its text.
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), 6, 24, 63, 0x20), std::vector<int>{});
  EXPECT_EQ(RowText(1).substr(25, 28), "MERLAN Configuration program");
  // While a field is open the cursor shape is 1 to 5; after the screen ends it is 0, 0.
  EXPECT_EQ(HardwareCursor(), (CursorShape{0, 0}));
}

// Where a field's first cell is, how many characters it takes and what it shows and accepts. On
// the screen it is one cell wider than maxLength.
struct FieldPlace {
  int column;
  int row;
  int maxLength;
  std::string text;
  CharacterSet allowed;
};

// Every code from 32 up, including the upper half of the code page. The set is built here by hand,
// so the fields are held against a definition of its own.
const CharacterSet kPrintable = [] {
  CharacterSet set;
  for (int character = 32; character <= 255; ++character)
    set.set(static_cast<std::size_t>(character));
  return set;
}();
const CharacterSet kDigitKeys = CharactersOf("0123456789");
const CharacterSet kNumberKeys = CharactersOf("-0123456789");

// The fields in the order Down reaches them, as the record above fills them.
std::vector<FieldPlace> FieldsOf(bool siteNumberEditable) {
  std::vector<FieldPlace> fields = {
      {24, 6, 39, "C:\\MERLAN\\LOG", kPrintable},
      {29, 8, 39, "D:\\KORA", kPrintable},
      {30, 10, 5, "10", kDigitKeys},
  };
  // The site number is a stop only when it is editable, between Basic Security and Screen Length.
  // That makes eleven fields with it and ten without, and shifts the number of Downs needed for
  // everything behind it.
  if (siteNumberEditable) fields.push_back({27, 12, 3, "7", kDigitKeys});
  const std::vector<FieldPlace> rest = {
      {30, 16, 5, "24", kDigitKeys},     {30, 17, 1, "1", CharactersOf("01")},
      {30, 18, 11, "-500", kNumberKeys}, {60, 16, 11, "1200", kNumberKeys},
      {60, 17, 1, "Z", kPrintable},      {60, 18, 5, "3", kDigitKeys},
      {60, 19, 3, "2", kDigitKeys},
  };
  fields.insert(fields.end(), rest.begin(), rest.end());
  return fields;
}

class SettingsFieldOrder : public SettingsScreenTest, public ::testing::WithParamInterface<bool> {};

// Runs once with the site number editable and once without, and looks at each field at the moment
// its Down is read.
TEST_P(SettingsFieldOrder, DownVisitsEveryFieldInPlaceAndStopsAtTheLast) {
  const bool editable = GetParam();
  settings.SiteNumberEditable = editable ? 1 : 0;
  // A different number for each variant, so the check at the end also shows that the current value
  // is painted.
  settings.SiteNumber = editable ? 7 : 123;
  const std::vector<FieldPlace> fields = FieldsOf(editable);
  // One Down more than there are fields, to press Down on the last field too. With eleven fields
  // that is twelve Downs and an Esc, thirteen reads in all.
  std::vector<Key> script(fields.size() + 1, kDown);
  script.push_back(kEscape);
  WatchedKeys keys(script);
  Show(keys);

  // The field is open while its Down is read.
  ASSERT_EQ(keys.moments.size(), fields.size() + 2);
  for (std::size_t at = 0; at <= fields.size(); ++at) {
    // The extra Down must open the last field again, so index 11 of eleven fields is held to field
    // 10.
    const FieldPlace& field = fields[std::min(at, fields.size() - 1)];
    const ReadMoment& moment = keys.moments[at];
    const auto length = static_cast<int>(field.text.size());
    // A field opens with the cursor behind its text.
    EXPECT_EQ(moment.column, field.column + length) << at;
    EXPECT_EQ(moment.row, field.row) << at;
    // One cell beyond the field is read as well. Basic Security, with "10" and a maximum of 5,
    // must show "10####" and then a blank of the panel.
    EXPECT_EQ(
        CellsIn(moment.screen, field.row, field.column, field.column + field.maxLength + 1),
        field.text + std::string(static_cast<std::size_t>(field.maxLength + 1 - length), '#') + " ")
        << at;
    EXPECT_EQ(
        ColumnsNotIn(moment.screen, field.row, field.column, field.column + field.maxLength, 0x20),
        std::vector<int>{})
        << at;
  }
  // Fields that were left show their text in the panel's colour again.
  const TextScreenImage& last = keys.moments.back().screen;
  // The last field is left out because it is still open when Esc is read.
  for (std::size_t at = 0; at + 1 < fields.size(); ++at) {
    const FieldPlace& field = fields[at];
    EXPECT_EQ(ColumnsNotIn(last, field.row, field.column, field.column + field.maxLength, 0x70),
              std::vector<int>{})
        << at;
  }
  // The site number is shown whether it can be edited or not.
  EXPECT_EQ(Cells(12, 14, 30), editable ? "Site Number: 7   " : "Site Number: 123 ");
}

// Each field, once emptied, keeps of a typed probe only the characters of its own set.
TEST_P(SettingsFieldOrder, EveryFieldTakesOnlyItsOwnCharacters) {
  // The script does the same for each field in turn: empty it, type the probe, go on with Down.
  // The check then works out from the field's set and maximum what should have been kept.
  const bool editable = GetParam();
  settings.SiteNumberEditable = editable ? 1 : 0;
  settings.SiteNumber = editable ? 7 : 123;
  const std::vector<FieldPlace> fields = FieldsOf(editable);
  // The four characters separate the sets. Digit fields keep "71", number fields "-71" and the
  // date format, which takes 0 or 1, only "1". The one-character protocol keeps "x" because it is
  // full after that.
  const std::string probe = "x-71";
  std::vector<Key> script;
  std::vector<std::size_t> readAfterProbe;
  for (const FieldPlace& field : fields) {
    script.push_back(kEnd);
    // One Backspace for each character the field shows, so a text in FieldsOf that differs from
    // the record would leave a remainder.
    const std::vector<Key> erase = Repeated(kBackspace, static_cast<int>(field.text.size()));
    script.insert(script.end(), erase.begin(), erase.end());
    script.push_back(Type(probe));
    // Keys are counted, not script entries, because one Type entry stands for several key presses.
    // Taken before Down is added, the count is the index of the read at which Down arrives, when
    // the whole probe has been handled.
    readAfterProbe.push_back(KeyCount(script));
    script.push_back(kDown);
  }
  script.push_back(kEscape);
  WatchedKeys keys(script);
  Show(keys);

  ASSERT_EQ(keys.moments.size(), KeyCount(script));
  for (std::size_t at = 0; at < fields.size(); ++at) {
    const FieldPlace& field = fields[at];
    std::string kept;
    for (const char character : probe) {
      // A refused character uses no room: in the date format 7 is turned away, and 1 still fits in
      // the single place.
      if (field.allowed.test(static_cast<unsigned char>(character)) &&
          static_cast<int>(kept.size()) < field.maxLength) {
        kept.push_back(character);
      }
    }
    const TextScreenImage& screen = keys.moments[readAfterProbe[at]].screen;
    EXPECT_EQ(CellsIn(screen, field.row, field.column, field.column + field.maxLength),
              kept + std::string(static_cast<std::size_t>(field.maxLength + 1) - kept.size(), '#'))
        << at;
  }
}

INSTANTIATE_TEST_SUITE_P(SiteNumber, SettingsFieldOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Editable" : "NotEditable"; });

struct DialogCase {
  const char* name;
  std::vector<Key> toField;  // from the first field
  Key opener;
  std::vector<Key> inDialog;
  int dialogColumn;  // where the dialog's mark is found at its first read, 0 for none
  int dialogRow;
  std::string dialogMark;
};
// GoogleTest finds this by argument type and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const DialogCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Key> Downs(int count) {
  return std::vector<Key>(static_cast<std::size_t>(count), kDown);
}

// The Downs count the site number as a stop: five reach Date Format, six Credit and eight
// Protocol. Rows with column 0 expect no dialog, so nothing is pressed between the opener and the
// closing Esc. The Down inside the attributes dialog must not move the form behind it to another
// field.
const std::vector<DialogCase> kDialogCases = {
    {"FlagsFromTheFirstField", {}, kF1, {kEscape}, 40, 9, "Flag A: "},
    {"FlagsFromTheLastField", Downs(10), kF1, {kEscape}, 40, 9, "Flag A: "},
    {"AttributesFromCredit", Downs(6), kF2, {kEscape}, 12, 6, "Deleted"},
    {"AttributesFromProtocol", Downs(8), kF2, {kDown, kEscape}, 12, 6, "Deleted"},
    {"DatePickerFromDateFormat", Downs(5), kEnter, {kEscape}, 32, 17, "MM-DD-YY"},
    {"EnterOnCreditOnlyEditsAgain", Downs(6), kEnter, {}, 0, 0, ""},
    {"EnterOnLogPathOnlyEditsAgain", {}, kEnter, {}, 0, 0, ""},
};

class SettingsDialogs : public SettingsScreenTest,
                        public ::testing::WithParamInterface<DialogCase> {};

TEST_P(SettingsDialogs, OpenOverTheScreenAndReturnToTheSameField) {
  const DialogCase& c = GetParam();
  std::vector<Key> script = c.toField;
  // Three key counts taken while the script grows mark the reads to look at. For the attributes
  // opened from Credit, F2 is read at 6, the dialog's first key at 7 and the form's next key at 8.
  const std::size_t beforeOpener = KeyCount(script);
  script.push_back(c.opener);
  const std::size_t inDialog = KeyCount(script);
  script.insert(script.end(), c.inDialog.begin(), c.inDialog.end());
  const std::size_t afterDialog = KeyCount(script);
  script.push_back(kEscape);
  WatchedKeys keys(script);
  Show(keys);

  ASSERT_EQ(keys.moments.size(), afterDialog + 1);
  const ReadMoment& before = keys.moments[beforeOpener];
  const ReadMoment& after = keys.moments[afterDialog];
  // The whole screen is compared, so a dialog must put back every cell it covered, and the field
  // must be open again just as it was.
  EXPECT_EQ(after.screen, before.screen);
  EXPECT_EQ(after.column, before.column);
  EXPECT_EQ(after.row, before.row);
  EXPECT_EQ(after.attribute, before.attribute);
  EXPECT_EQ(after.cursor, before.cursor);
  EXPECT_EQ(after.window.left, 1);
  EXPECT_EQ(after.window.bottom, 25);
  if (c.dialogColumn != 0) {
    const TextScreenImage& dialog = keys.moments[inDialog].screen;
    // Last column of the mark, inclusive: "Deleted" from column 12 ends in column 18.
    const int last = c.dialogColumn + static_cast<int>(c.dialogMark.size()) - 1;
    EXPECT_EQ(CellsIn(dialog, c.dialogRow, c.dialogColumn, last), c.dialogMark);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsDialogs, ::testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsScreenTest, DialogsChangeTheRecordAsTheyCloseAndFieldsOnlyAfterEsc) {
  // Cleared first, so whatever is set afterwards comes from the keys in the script.
  settings.Flags = {0, 0, 0, 0};
  settings.Attribute = 0;
  settings.Attribute2 = 0;
  // F1 on Basic Security: set A gets its first flag; F2: Deleted; then a digit there.
  std::vector<Key> script = Downs(2);
  script.insert(script.end(), {kF1, kHome, kDelete, Type("X"), kEscape, kF2, kEnter, kEscape,
                               Type("5"), kEscape});
  WatchedKeys keys(script);
  Show(keys);
  EXPECT_EQ(settings.Flags, (FlagSets{1, 0, 0, 0}));
  EXPECT_EQ(settings.Attribute, 1);
  // The field opens again with the cursor behind "10", so typing 5 makes 105 and does not replace
  // the number.
  EXPECT_EQ(settings.BasicSecurity, 105);
}

}  // namespace
}  // namespace merlan
