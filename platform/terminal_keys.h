#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace merlan {

// The PC key for a curses key code (a terminfo key that curses recognised), if it is one
// the programs know.
std::optional<PcKey> PcKeyForCursesCode(int code);

// The PC key for a complete escape sequence (with its leading ESC) from the table of
// sequences that xterm, rxvt, screen/tmux and the Linux console send, if it is one.
std::optional<PcKey> PcKeyForSequence(std::string_view sequence);

// Turns what a terminal sends, as curses hands it over, into PC keys. Bytes that curses
// did not recognise arrive one at a time; ECMA-48 escape sequences among them are looked
// up whole and dropped whole when unknown, UTF-8 text becomes code page 437.
class TerminalKeyDecoder {
 public:
  // What the decoder holds that later input may still complete.
  enum class Waiting {
    kNothing,
    kAfterEscape,  // a lone ESC: a key, unless a sequence follows at once
    kSequence,     // part of an escape sequence or of a UTF-8 character
  };

  void Byte(std::uint8_t byte);
  void CursesKey(int code);
  // Nothing more arrived in time: a lone ESC is the Esc key, anything partial is dropped.
  void Pause();

  Waiting Pending() const;
  std::optional<PcKey> NextKey();

 private:
  enum class State { kGround, kEscape, kControlSequence, kLinuxFunction, kSingleShift };

  void Ground(std::uint8_t byte);
  void Utf8(std::uint8_t byte);
  void Emit(PcKey key) { keys_.push_back(key); }
  void Finish();
  void Abandon();

  State state_ = State::kGround;
  std::string sequence_;
  bool overlong_ = false;
  char32_t codePoint_ = 0;
  int continuationBytes_ = 0;
  char32_t smallestCodePoint_ = 0;
  std::deque<PcKey> keys_;
};

// Decodes bytes as one burst followed by a pause: the keys in the two-byte form, as read.
std::vector<std::uint8_t> DecodeTerminalBytes(std::string_view bytes);

}  // namespace merlan
