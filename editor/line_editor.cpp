/*
 * Edits one text on one screen row: EditLine reads keys in a loop and passes each change or cursor
 * movement to a LineEdit, which alters the caller's string and redraws the cells it touches. A key
 * that ends the edit sets the outcome and leaves the loop, after which Close swaps the shade for
 * blanks. The string is changed directly, so Esc ends the edit without bringing the old text back.
 */
#include "editor/line_editor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/screen_toolkit.h"
#include "editor/key_codes.h"
#include "platform/console.h"

namespace merlan {
namespace {

constexpr std::uint8_t kLightShade = 176;
constexpr std::uint8_t kBlank = 32;
// A text of the run-time's string type holds at most 255 characters.
constexpr std::size_t kLongestText = 255;

// Cursor column and text position move together: position p (from 1) is column start + p - 1.
class LineEdit {
 public:
  // The field starts where the cursor stands, so the caller places it first. A maxLength below 0
  // gives a limit of 0, and nothing can be typed.
  LineEdit(std::string& text, int maxLength)
      : text_(text),
        start_(WhereX()),
        row_(WhereY()),
        limit_(
            std::min<std::size_t>(static_cast<std::size_t>(std::max(maxLength, 0)), kLongestText)),
        lastCell_(start_ + maxLength) {}

  void Open() {
    FillRow(start_, lastCell_, row_, kLightShade);
    GotoXY(start_, row_);
    WriteText(text_);
    WriteChar(kLightShade);
    // One behind the last character: ABC starting at column 24 gives position 4 and puts the
    // cursor in column 27.
    position_ = text_.size() + 1;
    PlaceCursor();
  }

  void Close() {
    FillRow(start_, lastCell_, row_, kBlank);
    GotoXY(start_, row_);
    WriteText(text_);
  }

  void Insert(std::uint8_t character) {
    if (text_.size() >= limit_) return;
    text_.insert(position_ - 1, 1, static_cast<char>(character));
    // Redrawn before position_ moves on, as the tail has to begin with the new character.
    RewriteTail();
    ++position_;
    PlaceCursor();
  }

  void Backspace() {
    if (position_ <= 1) return;
    --position_;
    // In ABC with the cursor on C, position_ drops from 3 to 2 and index 1 goes, which leaves AC
    // with the cursor still on C.
    text_.erase(position_ - 1, 1);
    RewriteTail();
  }

  void Delete() {
    if (position_ > text_.size()) return;
    text_.erase(position_ - 1, 1);
    RewriteTail();
  }

  void Home() { MoveTo(1); }
  void Left() {
    if (position_ > 1) MoveTo(position_ - 1);
  }
  void Right() {
    if (position_ <= text_.size()) MoveTo(position_ + 1);
  }
  void End() { MoveTo(text_.size() + 1); }

 private:
  void PlaceCursor() { GotoXY(start_ + static_cast<int>(position_) - 1, row_); }
  void MoveTo(std::size_t position) {
    position_ = position;
    PlaceCursor();
  }

  // The cell behind the text gets a light shade again, covering a character just removed.
  void RewriteTail() {
    PlaceCursor();
    // position_ is at most size() + 1, so substr starts no later than the end and gives an empty
    // view there.
    WriteText(std::string_view(text_).substr(position_ - 1));
    WriteChar(kLightShade);
    PlaceCursor();
  }

  std::string& text_;
  const int start_;
  const int row_;
  const std::size_t limit_;
  const int lastCell_;
  std::size_t position_ = 1;
};

}  // namespace

LineEditOutcome EditLine(KeySource& keys, std::string& text, int maxLength,
                         const CharacterSet& allowed, const CharacterSet& hotKeys) {
  using namespace key_code;
  LineEdit edit(text, maxLength);
  edit.Open();
  LineEditOutcome outcome;
  for (;;) {
    const PcKey pressed = keys.ReadPcKey();
    if (!pressed.extended) {
      const std::uint8_t key = pressed.code;
      // A character in the allowed set is typed, even one that is also a control key.
      if (allowed.test(key)) {
        edit.Insert(key);
        continue;
      }
      if (key == kBackspace) {
        edit.Backspace();
        continue;
      }
      if (key == kTab) {
        outcome.result = EditResult::ResultDown;
        break;
      }
      if (key == kEnter) {
        outcome.result = EditResult::ResultEnter;
        break;
      }
      if (key == kEscape) {
        outcome.result = EditResult::ResultEscape;
        break;
      }
      continue;
    }

    const std::uint8_t scanCode = pressed.code;
    // The editor's own keys are tested before hotKeys, so Up ends with ResultUp even when its scan
    // code is in that set.
    if (scanCode == kScanUp) {
      outcome.result = EditResult::ResultUp;
      break;
    }
    if (scanCode == kScanDown) {
      outcome.result = EditResult::ResultDown;
      break;
    }
    if (scanCode == kScanHome) {
      edit.Home();
    } else if (scanCode == kScanLeft) {
      edit.Left();
    } else if (scanCode == kScanRight) {
      edit.Right();
    } else if (scanCode == kScanEnd) {
      edit.End();
    } else if (scanCode == kScanDelete) {
      edit.Delete();
    } else if (hotKeys.test(scanCode)) {
      outcome.hotKey = scanCode;
      outcome.result = EditResult::ResultHotKey;
      break;
    }
  }
  edit.Close();
  return outcome;
}

}  // namespace merlan
