#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/short_text.h"
#include "editor/character_set.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace merlan {

// What a screen supplies for one editable value; positions are window-relative.
struct FieldLayout {
  ShortText<70> Text;
  std::uint8_t Column = 0;
  std::uint8_t Row = 0;
  std::uint8_t MaxLength = 0;  // most characters the text may grow to
  std::uint8_t Width = 0;      // cells from Column recoloured when the field is left
  CharacterSet Allowed;        // empty: the form's AllowedKeys
};

// One field of a form.
struct FormField {
  FieldLayout Layout;
  std::uint8_t Index = 0;  // 1 for the first field added, then one more each
};

// A full-screen form edited field by field. Screens derive from it and hook in through the
// four virtual operations; the form reads its keys from the source it is built with.
class Form {
 public:
  static constexpr int kMostFields = 255;  // what an 8-bit Index can number

  explicit Form(KeySource& keys) : keys_(keys) {}
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Called by Run: after a hot key ended an edit (with its scan code), before each field
  // is edited, after each edit once its text is stored, and after Enter when CallOnEnter.
  virtual void OnHotKey(std::uint8_t /*scanCode*/) {}
  virtual void BeforeField() {}
  virtual void AfterField() {}
  virtual void OnEnter() {}
  // A form dropped without FreeFields still gives its fields back.
  virtual ~Form() = default;

  // Appends a copy of `layout` behind the last field; the first field becomes current.
  // A field beyond kMostFields could not be told apart by its Index and is not added.
  void AddField(const FieldLayout& layout);
  // Copies the layout of the field numbered `index`; false, with `layout` untouched, if none.
  bool GetField(int index, FieldLayout& layout) const;
  // Replaces the whole layout of the field numbered `index`; nothing if there is none.
  void SetField(int index, const FieldLayout& layout);
  // The edit loop, from Current until Esc or Finished; returns at once without fields.
  void Run();
  // Releases every field, wherever Current stands.
  void FreeFields();

  KeySource& Keys() const { return keys_; }

  // The field being edited; none without fields.
  FormField* Current() { return fields_.empty() ? nullptr : &fields_[current_]; }
  const FormField* Current() const { return fields_.empty() ? nullptr : &fields_[current_]; }
  // Makes the field numbered `index` current; false, with the current one kept, if none.
  bool MakeCurrent(int index);

  std::uint8_t EditColour = TextAttribute(kBlack, kGreen);
  CharacterSet FormHotKeys;  // the scan codes that end an edit with ResultHotKey
  CharacterSet AllowedKeys = PrintableCharacters();  // for a field whose Allowed set is empty
  bool Finished = false;  // set by a virtual operation to end Run after the current field
  bool CallOnEnter = false;

 private:
  FormField* FindField(int index);
  void LeaveCurrentField(std::uint8_t entryAttribute);

  KeySource& keys_;
  // Every field added, in order: the field numbered Index is at Index - 1. Up and Down
  // stop at the first and the last.
  std::vector<FormField> fields_;
  std::size_t current_ = 0;
};

}  // namespace merlan
