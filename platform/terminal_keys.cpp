#include "platform/terminal_keys.h"

#include <array>
#include <utility>

#include "platform/code_page_437.h"

// curses last: its macros would rename standard identifiers.
#include <curses.h>

namespace merlan {
namespace {

constexpr std::uint8_t kEscape = 0x1b;
constexpr std::size_t kLongestSequence = 16;

constexpr PcKey Ordinary(std::uint8_t code) {
  return PcKey{false, code};
}
constexpr PcKey Scan(std::uint8_t code) {
  return PcKey{true, code};
}

constexpr PcKey kF1 = Scan(59), kF2 = Scan(60), kF3 = Scan(61), kF4 = Scan(62), kF5 = Scan(63),
                kF6 = Scan(64), kF7 = Scan(65), kF8 = Scan(66), kF9 = Scan(67), kF10 = Scan(68);
constexpr PcKey kHome = Scan(71), kUp = Scan(72), kPageUp = Scan(73), kLeft = Scan(75),
                kRight = Scan(77), kEnd = Scan(79), kDown = Scan(80), kPageDown = Scan(81),
                kInsert = Scan(82), kDelete = Scan(83);
constexpr PcKey kBackspaceKey = Ordinary(8), kEnterKey = Ordinary(13), kEscapeKey = Ordinary(27);

// Sequences that terminfo entries often lack or name differently: VT220-style editing and
// function keys (xterm, rxvt, screen/tmux), ECMA-48 and SS3 cursor keys, the Linux
// console's ESC [ [ function keys.
constexpr std::array<std::pair<std::string_view, PcKey>, 40> kSequences = {{
    {"\x1b[A", kUp},       {"\x1b[B", kDown},    {"\x1b[C", kRight},     {"\x1b[D", kLeft},
    {"\x1b[H", kHome},     {"\x1b[F", kEnd},     {"\x1bOA", kUp},        {"\x1bOB", kDown},
    {"\x1bOC", kRight},    {"\x1bOD", kLeft},    {"\x1bOH", kHome},      {"\x1bOF", kEnd},
    {"\x1bOM", kEnterKey}, {"\x1b[1~", kHome},   {"\x1b[2~", kInsert},   {"\x1b[3~", kDelete},
    {"\x1b[4~", kEnd},     {"\x1b[5~", kPageUp}, {"\x1b[6~", kPageDown}, {"\x1b[7~", kHome},
    {"\x1b[8~", kEnd},     {"\x1bOP", kF1},      {"\x1bOQ", kF2},        {"\x1bOR", kF3},
    {"\x1bOS", kF4},       {"\x1b[11~", kF1},    {"\x1b[12~", kF2},      {"\x1b[13~", kF3},
    {"\x1b[14~", kF4},     {"\x1b[15~", kF5},    {"\x1b[17~", kF6},      {"\x1b[18~", kF7},
    {"\x1b[19~", kF8},     {"\x1b[20~", kF9},    {"\x1b[21~", kF10},     {"\x1b[[A", kF1},
    {"\x1b[[B", kF2},      {"\x1b[[C", kF3},     {"\x1b[[D", kF4},       {"\x1b[[E", kF5},
}};

bool IsFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7e;
}

// Parameter and intermediate bytes of an ECMA-48 control sequence.
bool IsBodyByte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3f;
}

}  // namespace

std::optional<PcKey> PcKeyForCursesCode(int code) {
  // The keypad's corners are its Home, PgUp, End and PgDn; VT220 Find and Select sit
  // where the PC has Home and End.
  static constexpr std::pair<int, PcKey> kCursesKeys[] = {
      {KEY_UP, kUp},
      {KEY_DOWN, kDown},
      {KEY_LEFT, kLeft},
      {KEY_RIGHT, kRight},
      {KEY_HOME, kHome},
      {KEY_A1, kHome},
      {KEY_FIND, kHome},
      {KEY_END, kEnd},
      {KEY_C1, kEnd},
      {KEY_SELECT, kEnd},
      {KEY_PPAGE, kPageUp},
      {KEY_A3, kPageUp},
      {KEY_NPAGE, kPageDown},
      {KEY_C3, kPageDown},
      {KEY_IC, kInsert},
      {KEY_DC, kDelete},
      {KEY_BACKSPACE, kBackspaceKey},
      {KEY_ENTER, kEnterKey},
      {KEY_F(1), kF1},
      {KEY_F(2), kF2},
      {KEY_F(3), kF3},
      {KEY_F(4), kF4},
      {KEY_F(5), kF5},
      {KEY_F(6), kF6},
      {KEY_F(7), kF7},
      {KEY_F(8), kF8},
      {KEY_F(9), kF9},
      {KEY_F(10), kF10},
  };
  for (const auto& [cursesCode, key] : kCursesKeys) {
    if (cursesCode == code) return key;
  }
  return std::nullopt;
}

std::optional<PcKey> PcKeyForSequence(std::string_view sequence) {
  for (const auto& [text, key] : kSequences) {
    if (text == sequence) return key;
  }
  return std::nullopt;
}

void TerminalKeyDecoder::Byte(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;
    case State::kEscape:
      if (byte == '[') {
        sequence_ += '[';
        state_ = State::kControlSequence;
      } else if (byte == 'O') {
        sequence_ += 'O';
        state_ = State::kSingleShift;
      } else if (byte == kEscape) {
        // Esc pressed twice: the first one is a key of its own.
        Emit(kEscapeKey);
        sequence_.assign(1, static_cast<char>(kEscape));
      } else {
        // ESC before a character is the Alt or Meta chord, which the PC keys lack.
        Abandon();
      }
      return;
    case State::kControlSequence:
      if (sequence_ == "\x1b[" && byte == '[') {
        sequence_ += '[';
        state_ = State::kLinuxFunction;
        return;
      }
      [[fallthrough]];
    case State::kSingleShift:
      if (IsBodyByte(byte)) {
        if (sequence_.size() < kLongestSequence) {
          sequence_ += static_cast<char>(byte);
        } else {
          overlong_ = true;
        }
        return;
      }
      [[fallthrough]];
    case State::kLinuxFunction:
      if (IsFinalByte(byte)) {
        sequence_ += static_cast<char>(byte);
        Finish();
        return;
      }
      // A control character or non-ASCII byte cannot be part of the sequence: the part
      // read so far is dropped, and the byte stands on its own.
      Abandon();
      Ground(byte);
      return;
  }
}

void TerminalKeyDecoder::Ground(std::uint8_t byte) {
  if (byte >= 0x80 || continuationBytes_ > 0) {
    Utf8(byte);
    return;
  }
  switch (byte) {
    case 0:
      return;  // Ctrl+@ and Ctrl+Space: a lone 0 would read as an extended key
    case kEscape:
      state_ = State::kEscape;
      sequence_.assign(1, static_cast<char>(kEscape));
      return;
    case 8:
    case 127:
      Emit(kBackspaceKey);
      return;
    case '\r':
    case '\n':
      Emit(kEnterKey);
      return;
    default:
      Emit(Ordinary(byte));
  }
}

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF. A
// byte that breaks a character drops the character and is read afresh.
void TerminalKeyDecoder::Utf8(std::uint8_t byte) {
  if (continuationBytes_ > 0) {
    if ((byte & 0xc0) == 0x80) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3f);
      if (--continuationBytes_ > 0) return;
      const bool valid = codePoint_ >= smallestCodePoint_ && codePoint_ <= 0x10ffff &&
                         (codePoint_ < 0xd800 || codePoint_ > 0xdfff);
      const std::optional<std::uint8_t> code = valid ? UnicodeToCp437(codePoint_) : std::nullopt;
      // Glyphs of the codes below 32 and 127 would read as control keys.
      if (code && *code >= 32 && *code != 127) Emit(Ordinary(*code));
      return;
    }
    continuationBytes_ = 0;
    Ground(byte);
    return;
  }
  if (byte >= 0xc2 && byte <= 0xdf) {
    codePoint_ = byte & 0x1f;
    continuationBytes_ = 1;
    smallestCodePoint_ = 0x80;
  } else if (byte >= 0xe0 && byte <= 0xef) {
    codePoint_ = byte & 0x0f;
    continuationBytes_ = 2;
    smallestCodePoint_ = 0x800;
  } else if (byte >= 0xf0 && byte <= 0xf4) {
    codePoint_ = byte & 0x07;
    continuationBytes_ = 3;
    smallestCodePoint_ = 0x10000;
  }
  // Anything else (a stray continuation byte, C0, C1, F5 to FF) is no character.
}

void TerminalKeyDecoder::CursesKey(int code) {
  if (state_ != State::kGround) {
    // ESC before a recognised key is its Alt chord; inside a sequence it is noise.
    const bool afterLoneEscape = state_ == State::kEscape;
    Abandon();
    if (afterLoneEscape) return;
  }
  continuationBytes_ = 0;
  if (const std::optional<PcKey> key = PcKeyForCursesCode(code)) Emit(*key);
}

void TerminalKeyDecoder::Pause() {
  if (state_ == State::kEscape) Emit(kEscapeKey);
  Abandon();
  continuationBytes_ = 0;
}

TerminalKeyDecoder::Waiting TerminalKeyDecoder::Pending() const {
  if (state_ == State::kEscape) return Waiting::kAfterEscape;
  if (state_ != State::kGround || continuationBytes_ > 0) return Waiting::kSequence;
  return Waiting::kNothing;
}

std::optional<PcKey> TerminalKeyDecoder::NextKey() {
  if (keys_.empty()) return std::nullopt;
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalKeyDecoder::Finish() {
  if (!overlong_) {
    if (const std::optional<PcKey> key = PcKeyForSequence(sequence_)) Emit(*key);
  }
  Abandon();
}

void TerminalKeyDecoder::Abandon() {
  state_ = State::kGround;
  sequence_.clear();
  overlong_ = false;
}

std::vector<std::uint8_t> DecodeTerminalBytes(std::string_view bytes) {
  TerminalKeyDecoder decoder;
  for (const char byte : bytes)
    decoder.Byte(static_cast<std::uint8_t>(byte));
  decoder.Pause();
  std::vector<std::uint8_t> out;
  while (const std::optional<PcKey> key = decoder.NextKey()) {
    if (key->extended) out.push_back(0);
    out.push_back(key->code);
  }
  return out;
}

}  // namespace merlan
