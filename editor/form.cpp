#include "editor/form.h"

#include <memory>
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

FormField* FirstField(FormField* field) {
  while (field != nullptr && field->Prev != nullptr)
    field = field->Prev;
  return field;
}

}  // namespace

void Form::AddField(const FieldLayout& layout) {
  FormField* last = Current;
  while (last != nullptr && last->Next != nullptr)
    last = last->Next;
  if (last != nullptr && last->Index >= kMostFields) return;

  FormField* field = fields_.emplace_back(std::make_unique<FormField>()).get();
  field->Layout = layout;
  if (last == nullptr) {
    field->Index = 1;
    Current = field;
    return;
  }
  field->Index = static_cast<std::uint8_t>(last->Index + 1);
  field->Prev = last;
  last->Next = field;
}

FormField* Form::FindField(int index) const {
  for (FormField* field = FirstField(Current); field != nullptr; field = field->Next) {
    if (field->Index == index) return field;
  }
  return nullptr;
}

bool Form::GetField(int index, FieldLayout& layout) const {
  const FormField* field = FindField(index);
  if (field == nullptr) return false;
  layout = field->Layout;
  return true;
}

void Form::SetField(int index, const FieldLayout& layout) {
  FormField* field = FindField(index);
  if (field != nullptr) field->Layout = layout;
}

void Form::LeaveCurrentField(std::uint8_t entryAttribute) {
  SetTextAttr(entryAttribute);
  const FieldLayout& layout = Current->Layout;
  RecolourRow(layout.Column, layout.Column + layout.Width - 1, layout.Row);
}

void Form::Run() {
  if (Current == nullptr) return;
  const AttributeKeeper caller;
  // The sets as they stand when Run begins hold for the whole run.
  const CharacterSet hotKeys = FormHotKeys;
  const CharacterSet formAllowed = AllowedKeys;
  Finished = false;

  EditResult result;
  do {
    BeforeField();
    FormField* field = Current;
    if (field == nullptr) return;  // a virtual operation freed the fields

    SetTextAttr(EditColour);
    GotoXY(field->Layout.Column, field->Layout.Row);
    std::string working = field->Layout.Text.str();
    SetCursorShape(kBlockCursor);
    const CharacterSet allowed = field->Layout.Allowed.any() ? field->Layout.Allowed : formAllowed;
    const LineEditOutcome outcome =
        EditLine(keys_, working, field->Layout.MaxLength, allowed, hotKeys);
    result = outcome.result;
    SetCursorShape(kHiddenCursor);
    field->Layout.Text.Assign(working);
    AfterField();

    if (result == ResultUp && Current != nullptr && Current->Prev != nullptr) {
      LeaveCurrentField(caller.Attribute());
      Current = Current->Prev;
    }
    if (result == ResultDown && Current != nullptr && Current->Next != nullptr) {
      LeaveCurrentField(caller.Attribute());
      Current = Current->Next;
    }
    if (result == ResultHotKey) OnHotKey(outcome.hotKey);
    if (result == ResultEnter && CallOnEnter) OnEnter();
  } while (result != ResultEscape && !Finished);
}

void Form::FreeFields() {
  Current = nullptr;
  fields_.clear();
}

}  // namespace merlan
