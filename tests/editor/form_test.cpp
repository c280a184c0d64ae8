/*
 * Drives Form with scripted keys and checks its field list, the loop in Run and what that loop
 * leaves on the screen. One pass of Run calls BeforeField, edits the current field, stores its
 * text and calls AfterField; the key that ended the edit then moves to a neighbouring field, calls
 * a further hook, edits the same field again or ends Run. LoggingForm records the hook calls and
 * lets a test act inside them, while WatchedKeys keeps the screen, cursor and colour seen at each
 * key read. Fields are numbered from 1, and Current() is null while there are none.
 */
#include "editor/form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

// Width is one more than maxLength so that the cursor has a cell after a full text. A field built
// without characters of its own accepts the form's AllowedKeys.
FieldLayout Field(std::string_view text, int column, int row, int maxLength,
                  std::string_view allowed = "") {
  FieldLayout layout;
  layout.Text.Assign(text);
  layout.Column = static_cast<std::uint8_t>(column);
  layout.Row = static_cast<std::uint8_t>(row);
  layout.MaxLength = static_cast<std::uint8_t>(maxLength);
  layout.Width = static_cast<std::uint8_t>(maxLength + 1);
  layout.Allowed = CharactersOf(allowed);
  return layout;
}

// The marker keeps a missing field apart from one whose text is empty.
std::string TextOf(const Form& form, int index) {
  FieldLayout layout;
  return form.GetField(index, layout) ? layout.Text.str() : "<none>";
}

// Logs each virtual operation with the index of the field current at the time, and lets a
// test hook in further.
class LoggingForm : public Form {
 public:
  using Form::Form;
  void OnHotKey(std::uint8_t scanCode) override {
    Note("hot " + std::to_string(scanCode), onHotKey);
  }
  void BeforeField() override { Note("before", beforeField); }
  void AfterField() override { Note("after", afterField); }
  void OnEnter() override { Note("enter", onEnter); }

  std::vector<std::string> log;
  std::function<void(LoggingForm&)> onHotKey, beforeField, afterField, onEnter;

 private:
  // The entry is logged before the hook runs, so a hook that changes the current field cannot
  // alter the index recorded for its own call.
  void Note(const std::string& what, const std::function<void(LoggingForm&)>& hook) {
    log.push_back(what + " " + (Current() ? std::to_string(Current()->Index) : "-"));
    if (hook) hook(*this);
  }
};

// Three fields on rows 2, 4 and 6, each four characters long from column 5.
class FormTest : public EditorTest {
 protected:
  void AddThreeFields(Form& form) {
    form.AddField(Field("one", 5, 2, 4));
    form.AddField(Field("two", 5, 4, 4));
    form.AddField(Field("six", 5, 6, 4));
  }

  // The field current at each pass, from the log.
  static std::vector<std::string> Passes(const LoggingForm& form) {
    std::vector<std::string> passes;
    for (const std::string& entry : form.log) {
      // The prefix is seven characters long, so "before 2" yields "2". BeforeField comes once per
      // pass, which makes these entries the list of passes.
      if (entry.starts_with("before ")) passes.push_back(entry.substr(7));
    }
    return passes;
  }
};

TEST_F(FormTest, AddedFieldsAreNumberedInOrderAndTheFirstStaysCurrent) {
  ScriptedKeys keys;
  Form form(keys);
  EXPECT_EQ(form.Current(), nullptr);
  AddThreeFields(form);

  ASSERT_NE(form.Current(), nullptr);
  EXPECT_EQ(form.Current()->Index, 1);
  EXPECT_EQ(form.Current()->Layout.Text.str(), "one");
  EXPECT_EQ(TextOf(form, 2), "two");
  EXPECT_EQ(TextOf(form, 3), "six");
  EXPECT_EQ(TextOf(form, 4), "<none>");
  FieldLayout third;
  ASSERT_TRUE(form.GetField(3, third));
  EXPECT_EQ(third.Row, 6);
  form.FreeFields();
}

TEST_F(FormTest, FieldsAddedAfterCurrentMovedStillGoToTheEnd) {
  ScriptedKeys keys;
  Form form(keys);
  AddThreeFields(form);
  ASSERT_TRUE(form.MakeCurrent(2));  // as after a move inside Run
  // Current is now in the middle of the list, so a field linked in right after it would take the
  // wrong place and number.
  form.AddField(Field("last", 5, 8, 4));

  EXPECT_EQ(form.Current()->Index, 2);
  EXPECT_EQ(TextOf(form, 4), "last");
  EXPECT_EQ(TextOf(form, 5), "<none>");
  // An index that no field has leaves the current one.
  EXPECT_FALSE(form.MakeCurrent(5));
  EXPECT_FALSE(form.MakeCurrent(0));
  EXPECT_EQ(form.Current()->Index, 2);
  form.FreeFields();
}

TEST_F(FormTest, GetAndSetFieldFindFieldsFromAnywhereAndLeaveCurrent) {
  ScriptedKeys keys;
  Form form(keys);
  AddThreeFields(form);
  ASSERT_TRUE(form.MakeCurrent(3));

  FieldLayout layout;
  ASSERT_TRUE(form.GetField(1, layout));
  EXPECT_EQ(layout.Text.str(), "one");
  EXPECT_EQ(layout.Row, 2);

  FieldLayout replacement = Field("new", 40, 12, 9, "0123456789");
  form.SetField(1, replacement);
  ASSERT_TRUE(form.GetField(1, layout));
  EXPECT_EQ(layout.Text.str(), "new");
  EXPECT_EQ(layout.Column, 40);
  EXPECT_EQ(layout.Row, 12);
  EXPECT_EQ(layout.MaxLength, 9);
  EXPECT_EQ(layout.Width, 10);
  EXPECT_EQ(layout.Allowed, CharactersOf("0123456789"));
  EXPECT_EQ(form.Current()->Index, 3);

  // Unknown indexes: nothing copied, nothing changed.
  FieldLayout untouched = Field("keep", 1, 1, 1);
  EXPECT_FALSE(form.GetField(4, untouched));
  EXPECT_FALSE(form.GetField(0, untouched));
  // 257 cut to eight bits would be 1, an existing field, so the index has to be compared at its
  // full width.
  EXPECT_FALSE(form.GetField(257, untouched));
  EXPECT_EQ(untouched.Text.str(), "keep");
  form.SetField(4, replacement);
  form.SetField(0, replacement);
  EXPECT_EQ(TextOf(form, 2), "two");
  EXPECT_EQ(TextOf(form, 3), "six");
  EXPECT_EQ(form.Current()->Index, 3);
  form.FreeFields();
}

// The 256th field is dropped without disturbing those before it: field 255 keeps its text and
// index 256 finds nothing.
TEST_F(FormTest, AFormNumbersAtMost255Fields) {
  ScriptedKeys keys;
  Form form(keys);
  for (int field = 1; field <= 256; ++field)
    form.AddField(Field(std::to_string(field), 1, 1, 3));
  EXPECT_EQ(TextOf(form, 255), "255");
  EXPECT_EQ(TextOf(form, 256), "<none>");
  form.FreeFields();
}

// Run ends with field 2 current, so freeing has to begin at the first field and not at Current().
// The second FreeFields checks that an emptied form can be freed again.
TEST_F(FormTest, FreeFieldsFromTheMiddleReleasesEveryField) {
  WatchedKeys keys{kDown, kEscape};
  Form form(keys);
  AddThreeFields(form);
  form.Run();
  ASSERT_EQ(form.Current()->Index, 2);

  form.FreeFields();  // the leak checker sees to fields 1 and 3
  EXPECT_EQ(form.Current(), nullptr);
  FieldLayout layout;
  EXPECT_FALSE(form.GetField(1, layout));
  form.FreeFields();
}

// The script is empty, so Run has to notice the missing fields before it reads a key or calls a
// hook.
TEST_F(FormTest, RunOnAFormWithoutFieldsReturnsAtOnce) {
  WatchedKeys keys;
  LoggingForm form(keys);
  const TextScreenImage before = VideoMemory();
  form.Run();
  EXPECT_TRUE(keys.moments.empty());
  EXPECT_TRUE(form.log.empty());
  EXPECT_EQ(VideoMemory(), before);
}

struct NavigationCase {
  const char* name;
  std::vector<Key> keys;
  bool callOnEnter;
  // In these cases each key ends one edit, so there are as many passes as keys, and the last entry
  // is also the field current after Run.
  std::vector<std::string> passes;  // the field edited in each pass
};

const std::vector<NavigationCase> kNavigationCases = {
    {"DownWalksTheFields", {kDown, kDown, kEscape}, false, {"1", "2", "3"}},
    {"TabMovesDownToo", {kTab, kEscape}, false, {"1", "2"}},
    {"UpMovesBack", {kDown, kDown, kUp, kEscape}, false, {"1", "2", "3", "2"}},
    {"UpOnTheFirstFieldStays", {kUp, kEscape}, false, {"1", "1"}},
    {"DownOnTheLastFieldStays",
     {kDown, kDown, kDown, kTab, kEscape},
     false,
     {"1", "2", "3", "3", "3"}},
    {"EnterNeverMoves", {kEnter, kDown, kEnter, kEscape}, false, {"1", "1", "2", "2"}},
    {"EnterNeverMovesWithOnEnterEither", {kEnter, kEscape}, true, {"1", "1"}},
    {"EscEndsAtOnce", {kEscape}, false, {"1"}},
};

class FormNavigation : public FormTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(FormNavigation, MovesBetweenFields) {
  const NavigationCase& c = GetParam();
  WatchedKeys keys(c.keys);
  LoggingForm form(keys);
  form.CallOnEnter = c.callOnEnter;
  AddThreeFields(form);
  form.Run();
  EXPECT_EQ(Passes(form), c.passes);
  EXPECT_EQ(std::to_string(form.Current()->Index), c.passes.back());
  EXPECT_TRUE(keys.Empty());
  form.FreeFields();
}

INSTANTIATE_TEST_SUITE_P(Keys, FormNavigation, ::testing::ValuesIn(kNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, VirtualOperationsComeInTheirOrderAroundEachEdit) {
  WatchedKeys keys{Type("x"), kEnter, kF1, kDown, kEscape};
  LoggingForm form(keys);
  form.CallOnEnter = true;
  // The set holds scan codes, not typed characters: 0x3b is 59, the code F1 sends and the one
  // logged as "hot 59".
  form.FormHotKeys = CharactersOf("\x3b");
  AddThreeFields(form);
  std::vector<std::string> seenAfterEdit;
  form.afterField = [&](LoggingForm& self) {
    seenAfterEdit.push_back(TextOf(self, self.Current()->Index) + " in " +
                            std::to_string(TextAttr()));
  };
  form.Run();

  // Four keys end an edit, so there are four passes. Enter and F1 call their hook after AfterField
  // and then start another pass on field 1; Down and Esc log nothing further.
  EXPECT_EQ(form.log,
            (std::vector<std::string>{"before 1", "after 1", "enter 1", "before 1", "after 1",
                                      "hot 59 1", "before 1", "after 1", "before 2", "after 2"}));
  // The edited text is stored before AfterField, which runs in the editing colour.
  EXPECT_EQ(seenAfterEdit,
            (std::vector<std::string>{"onex in 32", "onex in 32", "onex in 32", "two in 32"}));
  form.FreeFields();
}

TEST_F(FormTest, EachFieldIsEditedInTheEditColourWithABlockCursor) {
  SetTextAttr(0x1F);
  WatchedKeys keys{Type("x"), kDown, kEscape};
  Form form(keys);
  form.EditColour = 0x3E;
  AddThreeFields(form);
  form.Run();

  const ReadMoment& first = keys.moments.front();
  EXPECT_EQ(first.column, 5 + 3);
  EXPECT_EQ(first.row, 2);
  EXPECT_EQ(first.attribute, 0x3E);
  EXPECT_EQ(first.cursor, (CursorShape{1, 5}));
  // The text fills columns 5 to 7 and shading the remaining two of the field's five cells; column
  // 10 is still backdrop.
  EXPECT_EQ(CellsIn(first.screen, 2, 5, 10), "one##.");
  const ReadMoment& second = keys.moments.back();
  EXPECT_EQ(second.row, 4);
  EXPECT_EQ(second.cursor, (CursorShape{1, 5}));
  EXPECT_EQ(HardwareCursor(), (CursorShape{0, 0}));
  EXPECT_EQ(TextAttr(), 0x1F);
  form.FreeFields();
}

TEST_F(FormTest, ALeftFieldTakesTheEntryAttributeAndTheLastStaysHighlighted) {
  // Width reaches two cells past the editor's cells; a full block there keeps its colours.
  VideoMemory()[static_cast<std::size_t>(CellOffset(11, 2)) + 1] = 0x0C;
  VideoMemory()[static_cast<std::size_t>(CellOffset(11, 2))] = kFullBlock;
  SetTextAttr(0x1F);
  WatchedKeys keys{Type("x"), kDown, kEscape};
  Form form(keys);
  FieldLayout wide = Field("one", 5, 2, 4);
  wide.Width = 7;
  form.AddField(wide);
  form.AddField(Field("two", 5, 4, 4));
  form.Run();

  EXPECT_EQ(Cells(2, 4, 12), ".onex .\xDB.");
  // The editor draws MaxLength + 1 = 5 cells, columns 5 to 9, while Width 7 reaches column 11.
  // Leaving the field recolours by Width without changing characters: column 10 keeps its dot but
  // takes 0x1F, the full block in column 11 keeps 0x0C, and column 12 lies outside.
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), 2, 5, 10, 0x1F), std::vector<int>{});
  EXPECT_EQ(AttrAt(11, 2), 0x0C);
  EXPECT_EQ(AttrAt(12, 2), kBackdropAttribute);
  EXPECT_EQ(Cells(4, 4, 10), ".two  .");
  // Esc ends Run without recolouring, so the last field keeps the default EditColour, 32.
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), 4, 5, 9, 32), std::vector<int>{});
  EXPECT_EQ(AttrAt(10, 4), kBackdropAttribute);
  form.FreeFields();
}

TEST_F(FormTest, LeavingUpwardsRecoloursTheFieldToo) {
  SetTextAttr(0x1F);
  WatchedKeys keys{kDown, Type("y"), kUp, kEscape};
  Form form(keys);
  AddThreeFields(form);
  form.Run();

  EXPECT_EQ(Cells(4, 4, 10), ".twoy .");
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), 4, 5, 9, 0x1F), std::vector<int>{});
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), 2, 5, 9, 32), std::vector<int>{});
  form.FreeFields();
}

TEST_F(FormTest, HotKeysAreLiveOnlyInsideTheFormAndReEditTheField) {
  // F3 is no hot key of this form.
  WatchedKeys keys{Type("a"), kF2, kF1, Extended(61), kEscape};
  LoggingForm form(keys);
  form.FormHotKeys = CharactersOf("\x3b");
  AddThreeFields(form);
  form.Run();

  // F2 and F3 are ignored inside the edit and start no new pass; F1 ends the first one, with the
  // typed "a" already stored.
  EXPECT_EQ(form.log,
            (std::vector<std::string>{"before 1", "after 1", "hot 59 1", "before 1", "after 1"}));
  EXPECT_EQ(TextOf(form, 1), "onea");
  form.FreeFields();
}

TEST_F(FormTest, AFieldsOwnCharacterSetAppliesToThatFieldOnly) {
  const CharacterSet callerKeys = CharactersOf("ab12");
  // Field 1 takes the a and refuses the 9, field 2 the reverse. The b typed after going back up is
  // accepted only if the form's own set applies again once the digits field is left.
  WatchedKeys keys{Type("a9"), kDown, Type("a9"), kUp, Type("b"), kEscape};
  Form form(keys);
  form.AllowedKeys = callerKeys;
  form.AddField(Field("", 5, 2, 4));
  form.AddField(Field("", 5, 4, 4, "0123456789"));
  form.Run();

  EXPECT_EQ(TextOf(form, 1), "ab");
  EXPECT_EQ(TextOf(form, 2), "9");
  form.FreeFields();
}

TEST_F(FormTest, FinishedEndsRunAfterTheCurrentField) {
  WatchedKeys keys{Type("q"), kDown};  // nothing more: a further read would fail the test
  LoggingForm form(keys);
  AddThreeFields(form);
  form.afterField = [](LoggingForm& self) {
    self.Finished = self.Current()->Layout.Text.str() == "oneq";
  };
  form.Run();
  EXPECT_EQ(form.log, (std::vector<std::string>{"before 1", "after 1"}));
  // The Down that ended the edit is still carried out, so field 2 is current although no pass
  // began on it. Finished takes effect after the move and before the next BeforeField.
  EXPECT_EQ(form.Current()->Index, 2);
  EXPECT_TRUE(form.Finished);
  form.FreeFields();
}

TEST_F(FormTest, RunClearsFinishedWhenItStarts) {
  WatchedKeys keys{kDown, kEscape};
  LoggingForm form(keys);
  AddThreeFields(form);
  // A value left from an earlier run would otherwise stop this one before it reached field 2.
  form.Finished = true;
  form.Run();
  EXPECT_EQ(Passes(form), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(keys.Empty());
  form.FreeFields();
}

TEST_F(FormTest, ATextLongerThanSeventyIsStoredCut) {
  WatchedKeys keys{Type(std::string(75, 'w')), kEscape};
  Form form(keys);
  // MaxLength 78 lets all 75 characters be typed, so the cut to 70 comes from storing the text,
  // not from the editor.
  form.AddField(Field("", 1, 10, 78));
  form.Run();
  EXPECT_EQ(TextOf(form, 1), std::string(70, 'w'));
  form.FreeFields();
}

TEST_F(FormTest, ASpecSetDuringRunShowsWhenTheFieldIsEditedNext) {
  WatchedKeys keys{kF1, kEscape};
  LoggingForm form(keys);
  form.FormHotKeys = CharactersOf("\x3b");
  AddThreeFields(form);
  // The hook runs between two passes, so the next edit starts from the replaced text. ASSERT_TRUE
  // needs a function returning void, which this lambda is.
  form.onHotKey = [](LoggingForm& self) {
    FieldLayout layout;
    ASSERT_TRUE(self.GetField(1, layout));
    layout.Text.Assign("new");
    self.SetField(1, layout);
  };
  form.Run();
  EXPECT_EQ(CellsIn(keys.moments.back().screen, 2, 5, 10), "new##.");
  EXPECT_EQ(TextOf(form, 1), "new");
  form.FreeFields();
}

TEST_F(FormTest, AKeySourceThatGivesOutLeavesTheCallersStateBehind) {
  SetTextAttr(0x17);
  WatchedKeys keys{Type("a")};
  Form form(keys);
  form.FormHotKeys = CharactersOf("\x3b");
  // The field takes digits only, so the "a" is refused and the next read throws in the middle of
  // the edit. The caller's colour must then be put back while the exception unwinds Run.
  form.AddField(Field("", 5, 2, 4, "0123456789"));
  EXPECT_THROW(form.Run(), ScriptExhausted);
  EXPECT_EQ(TextAttr(), 0x17);
}

}  // namespace
}  // namespace merlan
