/*
 * Keeps an ordered list of fields and edits them one at a time: Run hands a copy of the current
 * field's text to EditLine, stores what comes back and then moves, calls a hook or stops according
 * to the result. The hooks may change the fields or the current one, so the field is looked up
 * again on each pass. Callers number fields from 1, while fields_ and current_ count from 0.
 */
#include "editor/form.h"

#include <string>

#include "common/screen_toolkit.h"
#include "editor/edit_result.h"
#include "editor/line_editor.h"
#include "platform/console.h"

namespace merlan {
namespace {

// Whatever way Run is left, a key source that gave out included, the caller's attribute is
// back.
class AttributeKeeper {
 public:
  AttributeKeeper() : attribute_(TextAttr()) {}
  AttributeKeeper(const AttributeKeeper&) = delete;
  AttributeKeeper& operator=(const AttributeKeeper&) = delete;
  ~AttributeKeeper() { SetTextAttr(attribute_); }

  std::uint8_t Attribute() const { return attribute_; }

 private:
  std::uint8_t attribute_;
};

}  // namespace

void Form::AddField(const FieldLayout& layout) {
  if (fields_.size() >= kMostFields) return;
  fields_.push_back({layout, static_cast<std::uint8_t>(fields_.size() + 1)});
}

FormField* Form::FindField(int index) {
  if (index < 1 || static_cast<std::size_t>(index) > fields_.size()) return nullptr;
  return &fields_[static_cast<std::size_t>(index - 1)];
}

bool Form::MakeCurrent(int index) {
  if (FindField(index) == nullptr) return false;
  current_ = static_cast<std::size_t>(index - 1);
  return true;
}

bool Form::GetField(int index, FieldLayout& layout) const {
  if (index < 1 || static_cast<std::size_t>(index) > fields_.size()) return false;
  layout = fields_[static_cast<std::size_t>(index - 1)].Layout;
  return true;
}

void Form::SetField(int index, const FieldLayout& layout) {
  FormField* field = FindField(index);
  if (field != nullptr) field->Layout = layout;
}

void Form::LeaveCurrentField(std::uint8_t entryAttribute) {
  SetTextAttr(entryAttribute);
  const FieldLayout& layout = fields_[current_].Layout;
  // The last column counts too: Column 24 with Width 40 recolours 24 to 63.
  RecolourRow(layout.Column, layout.Column + layout.Width - 1, layout.Row);
}

void Form::Run() {
  if (fields_.empty()) return;
  const AttributeKeeper caller;
  // The sets as they stand when Run begins hold for the whole run.
  const CharacterSet hotKeys = FormHotKeys;
  const CharacterSet formAllowed = AllowedKeys;
  Finished = false;

  EditResult result;
  do {
    BeforeField();
    FormField* field = Current();
    if (field == nullptr) return;  // a virtual operation freed the fields

    SetTextAttr(EditColour);
    GotoXY(field->Layout.Column, field->Layout.Row);
    // Edited in a copy and stored before AfterField, so the hooks see the new text; Esc stores it
    // as well.
    std::string working = field->Layout.Text.str();
    SetCursorShape(kBlockCursor);
    const CharacterSet allowed = field->Layout.Allowed.any() ? field->Layout.Allowed : formAllowed;
    const LineEditOutcome outcome =
        EditLine(keys_, working, field->Layout.MaxLength, allowed, hotKeys);
    result = outcome.result;
    SetCursorShape(kHiddenCursor);
    field->Layout.Text.Assign(working);
    AfterField();

    // AfterField may have freed the fields, hence the test. Up in the first field changes nothing,
    // and the next pass edits it again.
    if (result == EditResult::ResultUp && !fields_.empty() && current_ > 0) {
      LeaveCurrentField(caller.Attribute());
      --current_;
    }
    // Adding to current_ keeps this false for an empty list, where size() - 1 would wrap.
    if (result == EditResult::ResultDown && current_ + 1 < fields_.size()) {
      LeaveCurrentField(caller.Attribute());
      ++current_;
    }
    if (result == EditResult::ResultHotKey) OnHotKey(outcome.hotKey);
    // Enter does not move on: without a change by OnEnter the same field is edited again.
    if (result == EditResult::ResultEnter && CallOnEnter) OnEnter();
  } while (result != EditResult::ResultEscape && !Finished);
}

void Form::FreeFields() {
  fields_.clear();
  current_ = 0;
}

}  // namespace merlan
