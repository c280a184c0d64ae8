/*
 * Feeds byte strings and curses key codes to the key decoder and compares what comes out with PC
 * keyboard codes: a plain key is one byte, an extended key is 0 followed by its scan code. Most of
 * the tables go through ExpectDecoded, which hands a complete string to DecodeTerminalBytes. The
 * two lookup functions are checked on their own, without a decoder. The last two tests drive one
 * TerminalKeyDecoder step by step, so there each call depends on the state the calls before it
 * left.
 */
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// After gtest: curses defines macros such as TRUE and OK.
#include <curses.h>

namespace merlan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An empty expected list means that the input must produce no key. sent is a std::string because
// one case holds a zero byte, which a plain literal would end at.
struct Case {
  const char* what;
  std::string sent;
  Bytes expected;
};

// Each case is followed by a plain key, so that a sequence dropped in part, or a byte
// swallowed after it, shows up as a difference.
void ExpectDecoded(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // For Up the decoder gets ESC [ A z and must return 0, 72, 'z'. If the final A were left over,
    // the result would be longer and the comparison would fail.
    Bytes expected = c.expected;
    expected.push_back('z');
    EXPECT_EQ(DecodeTerminalBytes(c.sent + "z"), expected) << c.what;
  }
}

// A key has to give the same scan code in both cursor modes: ESC [ A and ESC O A are both 0, 72.
TEST(TerminalKeyDecoder, DecodesWhatXtermSends) {
  ExpectDecoded({
      {"Up, normal cursor keys", "\x1b[A", {0, 72}},
      {"Down, normal cursor keys", "\x1b[B", {0, 80}},
      {"Right, normal cursor keys", "\x1b[C", {0, 77}},
      {"Left, normal cursor keys", "\x1b[D", {0, 75}},
      {"Up, application cursor keys", "\x1bOA", {0, 72}},
      {"Down, application cursor keys", "\x1bOB", {0, 80}},
      {"Right, application cursor keys", "\x1bOC", {0, 77}},
      {"Left, application cursor keys", "\x1bOD", {0, 75}},
      {"Home, normal", "\x1b[H", {0, 71}},
      {"End, normal", "\x1b[F", {0, 79}},
      {"Home, application", "\x1bOH", {0, 71}},
      {"End, application", "\x1bOF", {0, 79}},
      {"Insert", "\x1b[2~", {0, 82}},
      {"Delete", "\x1b[3~", {0, 83}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"F1", "\x1bOP", {0, 59}},
      {"F2", "\x1bOQ", {0, 60}},
      {"F3", "\x1bOR", {0, 61}},
      {"F4", "\x1bOS", {0, 62}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F8", "\x1b[19~", {0, 66}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"keypad Enter", "\x1bOM", {13}},
      {"Backspace as DEL", "\x7f", {8}},
  });
}

// F1 to F5 carry a second bracket here. That bracket lies in the range of final bytes, so the
// decoder must not end the sequence on it: ESC [ [ A is F1, while ESC [ A is Up.
TEST(TerminalKeyDecoder, DecodesWhatTheLinuxConsoleSends) {
  ExpectDecoded({
      {"Home", "\x1b[1~", {0, 71}},
      {"End", "\x1b[4~", {0, 79}},
      {"Insert", "\x1b[2~", {0, 82}},
      {"Delete", "\x1b[3~", {0, 83}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"Up", "\x1b[A", {0, 72}},
      {"Left", "\x1b[D", {0, 75}},
      {"F1", "\x1b[[A", {0, 59}},
      {"F2", "\x1b[[B", {0, 60}},
      {"F3", "\x1b[[C", {0, 61}},
      {"F4", "\x1b[[D", {0, 62}},
      {"F5", "\x1b[[E", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F10", "\x1b[21~", {0, 68}},
      {"Backspace as DEL", "\x7f", {8}},
  });
}

// Home and End have the numbers 7 and 8 here, against 1 and 4 on the Linux console.
// DecodeTerminalBytes is told no terminal type, so both pairs have to work side by side.
TEST(TerminalKeyDecoder, DecodesWhatRxvtSends) {
  ExpectDecoded({
      {"Home", "\x1b[7~", {0, 71}},
      {"End", "\x1b[8~", {0, 79}},
      {"F1", "\x1b[11~", {0, 59}},
      {"F2", "\x1b[12~", {0, 60}},
      {"F3", "\x1b[13~", {0, 61}},
      {"F4", "\x1b[14~", {0, 62}},
      {"F5", "\x1b[15~", {0, 63}},
      {"Up", "\x1b[A", {0, 72}},
      {"Backspace as BS", "\x08", {8}},
  });
}

// These mix the other styles: numbered Home and End as on the Linux console, SS3 cursor and
// function keys as in xterm.
TEST(TerminalKeyDecoder, DecodesWhatScreenAndTmuxSend) {
  ExpectDecoded({
      {"Home", "\x1b[1~", {0, 71}},
      {"End", "\x1b[4~", {0, 79}},
      {"Up, application cursor keys", "\x1bOA", {0, 72}},
      {"Down, application cursor keys", "\x1bOB", {0, 80}},
      {"F1", "\x1bOP", {0, 59}},
      {"F2", "\x1bOQ", {0, 60}},
      {"F10", "\x1b[21~", {0, 68}},
      {"Delete", "\x1b[3~", {0, 83}},
  });
}

// The bytes that introduce or end sequences are plain characters when no ESC comes before them. CR
// and LF both become 13, BS and DEL both become 8, and a zero byte is dropped because 0 marks an
// extended key.
TEST(TerminalKeyDecoder, OrdinaryKeysKeepTheirCodes) {
  ExpectDecoded({
      {"letters and digits", "aZ9", {'a', 'Z', '9'}},
      {"punctuation", " ~[O", {' ', '~', '[', 'O'}},
      {"Tab", "\t", {9}},
      {"Enter as CR", "\r", {13}},
      {"Enter as LF", "\n", {13}},
      {"Backspace as BS", "\x08", {8}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Ctrl+A", "\x01", {1}},
      {"Ctrl+C is read as its code; ending the program is the session's business", "\x03", {3}},
      {"Ctrl+@ would look like an extended key and is dropped", std::string(1, '\0'), {}},
  });
}

TEST(TerminalKeyDecoder, LoneEscIsAKeyWhenNothingFollows) {
  // The end of the string counts as a pause, which turns a waiting ESC into the key 27.
  // ExpectDecoded cannot check this, since its added z would make an Alt chord of the ESC.
  EXPECT_EQ(DecodeTerminalBytes("\x1b"), Bytes({27}));
  EXPECT_EQ(DecodeTerminalBytes("\x1b\x1b"), Bytes({27, 27}));
  ExpectDecoded({{"Esc twice, then a cursor key", "\x1b\x1b[A", {27, 0, 72}}});
}

TEST(TerminalKeyDecoder, Utf8BecomesCodePage437) {
  // Bytes that form no valid character vanish without taking the next key along. The literal for
  // the lead byte followed by a is in two pieces because a is a hex digit and would otherwise
  // become part of the escape.
  ExpectDecoded({
      {"e acute", "\xc3\xa9", {130}},
      {"u umlaut and sharp s", "\xc3\xbc\xc3\x9f", {129, 225}},
      {"one half", "\xc2\xbd", {171}},
      {"box drawing, three bytes", "\xe2\x94\x80", {196}},
      {"no-break space", "\xc2\xa0", {255}},
      {"euro sign: not in the code page", "\xe2\x82\xac", {}},
      {"emoji, four bytes: not in the code page", "\xf0\x9f\x98\x80", {}},
      {"smiley: a glyph of code 1 would read as Ctrl+A", "\xe2\x98\xba", {}},
      {"house: a glyph of code 127 would read as Backspace", "\xe2\x8c\x82", {}},
      {"stray continuation byte", "\x80", {}},
      {"overlong slash", "\xc0\xaf", {}},
      {"overlong three-byte form", "\xe0\x80\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {}},
      {"lead byte cut short by a plain key",
       "\xc3"
       "a",
       {'a'}},
      {"lead byte cut short by an escape sequence", "\xe2\x94\x1b[A", {0, 72}},
  });
  // Checked without the added z, which would break the character off before the input ends.
  EXPECT_EQ(DecodeTerminalBytes("\xc3"), Bytes()) << "a character cut short by a pause";
}

// A modifier is not skipped over: Ctrl+Up gives nothing, not Up. An overlong sequence has to be
// swallowed up to its final byte, or the closing A after forty semicolons would come out as a
// letter or as Up.
TEST(TerminalKeyDecoder, UnknownSequencesAreDroppedWhole) {
  ExpectDecoded({
      {"Ctrl+Up", "\x1b[1;5A", {}},
      {"Shift+Tab", "\x1b[Z", {}},
      {"F11", "\x1b[23~", {}},
      {"unknown VT220 key", "\x1b[99~", {}},
      {"bracketed paste start", "\x1b[200~", {}},
      {"SGR mouse report", "\x1b[<0;12;5M", {}},
      {"keypad centre", "\x1b[E", {}},
      {"SS3 with a modifier", "\x1bO5P", {}},
      {"unknown Linux console function key", "\x1b[[Z", {}},
      {"Alt+x", "\x1bx", {}},
      {"Alt with a UTF-8 character", "\x1b\xc3\xa9", {}},
      {"a sequence longer than any key", "\x1b[" + std::string(40, '1') + "~", {}},
      {"a sequence longer than any key, ending like a known one",
       "\x1b[" + std::string(40, ';') + "A",
       {}},
  });
}

// The byte that breaks a sequence off is still decoded itself. In ESC [ 3 CR the 3 yields neither
// Delete nor a digit, and the CR arrives as 13.
TEST(TerminalKeyDecoder, ASequenceBrokenOffDropsOnlyWhatCameBefore) {
  ExpectDecoded({
      {"CSI then Enter", "\x1b[3\r", {13}},
      {"SS3 then Tab", "\x1bO\t", {9}},
      {"CSI then a new sequence", "\x1b[1\x1b[B", {0, 80}},
      {"CSI then a UTF-8 character", "\x1b[\xc3\xa9", {130}},
  });
  // Unlike a lone ESC, an unfinished sequence gives no 27 when the input stops.
  EXPECT_EQ(DecodeTerminalBytes("\x1b["), Bytes()) << "ESC [ cut short by a pause";
  EXPECT_EQ(DecodeTerminalBytes("\x1b[1;5"), Bytes()) << "parameters cut short by a pause";
  EXPECT_EQ(DecodeTerminalBytes("\x1bO"), Bytes()) << "SS3 cut short by a pause";
}

// PcKeyForSequence takes one complete sequence, its ESC included, and returns nothing for one it
// does not know.
TEST(TerminalKeyDecoder, SequencesTerminfoOftenLacks) {
  const std::vector<std::pair<std::string, PcKey>> table = {
      {"\x1b[1~", {true, 71}},  {"\x1b[4~", {true, 79}}, {"\x1b[7~", {true, 71}},
      {"\x1b[8~", {true, 79}},  {"\x1b[H", {true, 71}},  {"\x1b[F", {true, 79}},
      {"\x1bOH", {true, 71}},   {"\x1bOF", {true, 79}},  {"\x1b[11~", {true, 59}},
      {"\x1b[12~", {true, 60}}, {"\x1b[[A", {true, 59}}, {"\x1b[[B", {true, 60}},
      {"\x1b[3~", {true, 83}},
  };
  for (const auto& [sequence, key] : table) {
    // The message leaves out the ESC, so a failure does not send a live control sequence to the
    // terminal showing it.
    EXPECT_EQ(PcKeyForSequence(sequence), key) << sequence.substr(1);
  }
  EXPECT_EQ(PcKeyForSequence("\x1b[1;5A"), std::nullopt);
  EXPECT_EQ(PcKeyForSequence("[A"), std::nullopt) << "without its ESC";
}

TEST(TerminalKeyDecoder, CursesKeyCodesBecomePcKeys) {
  struct CursesCase {
    const char* what;
    int code;
    std::optional<PcKey> expected;
  };
  // The keypad corners give the same scan codes as the navigation keys, so KEY_A1 and KEY_HOME are
  // both 71. Codes without a PC key must give an empty result, not a key with code 0.
  const CursesCase cases[] = {
      {"F1", KEY_F(1), PcKey{true, 59}},
      {"F2", KEY_F(2), PcKey{true, 60}},
      {"F3", KEY_F(3), PcKey{true, 61}},
      {"F10", KEY_F(10), PcKey{true, 68}},
      {"F11 has no key here", KEY_F(11), std::nullopt},
      {"Home", KEY_HOME, PcKey{true, 71}},
      {"Up", KEY_UP, PcKey{true, 72}},
      {"PgUp", KEY_PPAGE, PcKey{true, 73}},
      {"Left", KEY_LEFT, PcKey{true, 75}},
      {"Right", KEY_RIGHT, PcKey{true, 77}},
      {"End", KEY_END, PcKey{true, 79}},
      {"Down", KEY_DOWN, PcKey{true, 80}},
      {"PgDn", KEY_NPAGE, PcKey{true, 81}},
      {"Insert", KEY_IC, PcKey{true, 82}},
      {"Delete", KEY_DC, PcKey{true, 83}},
      {"Backspace", KEY_BACKSPACE, PcKey{false, 8}},
      {"keypad Enter", KEY_ENTER, PcKey{false, 13}},
      {"keypad upper left", KEY_A1, PcKey{true, 71}},
      {"keypad upper right", KEY_A3, PcKey{true, 73}},
      {"keypad lower left", KEY_C1, PcKey{true, 79}},
      {"keypad lower right", KEY_C3, PcKey{true, 81}},
      {"keypad centre", KEY_B2, std::nullopt},
      {"VT220 Find, where Home is", KEY_FIND, PcKey{true, 71}},
      {"VT220 Select, where End is", KEY_SELECT, PcKey{true, 79}},
      {"Shift+Tab", KEY_BTAB, std::nullopt},
      {"resize", KEY_RESIZE, std::nullopt},
      {"no code at all", 0, std::nullopt},
      {"a key terminfo defines beyond the standard ones", KEY_MAX + 5, std::nullopt},
  };
  for (const CursesCase& c : cases) {
    EXPECT_EQ(PcKeyForCursesCode(c.code), c.expected) << c.what;
  }
}

TEST(TerminalKeyDecoder, CursesKeysMixWithBytes) {
  TerminalKeyDecoder decoder;
  // Empties the queue into the same byte form the tables use, so each check below starts with no
  // keys left over from the one before.
  const auto drain = [&decoder] {
    Bytes out;
    while (const std::optional<PcKey> key = decoder.NextKey()) {
      if (key->extended) out.push_back(0);
      out.push_back(key->code);
    }
    return out;
  };

  // Bytes and curses keys share one queue and come out in the order they went in.
  decoder.Byte('a');
  decoder.CursesKey(KEY_UP);
  decoder.Byte('b');
  EXPECT_EQ(drain(), Bytes({'a', 0, 72, 'b'}));

  // ESC before a key curses recognised is that key's Alt chord.
  decoder.Byte(0x1b);
  decoder.CursesKey(KEY_UP);
  EXPECT_EQ(drain(), Bytes());

  // A key that interrupts a sequence stands; the sequence does not.
  decoder.Byte(0x1b);
  decoder.Byte('[');
  decoder.CursesKey(KEY_DOWN);
  EXPECT_EQ(drain(), Bytes({0, 80}));
}

TEST(TerminalKeyDecoder, SaysWhatItIsWaitingFor) {
  using Waiting = TerminalKeyDecoder::Waiting;
  TerminalKeyDecoder decoder;
  EXPECT_EQ(decoder.Pending(), Waiting::kNothing);
  decoder.Byte(0x1b);
  // ESC alone has a state of its own because a pause turns it into a key, whereas a pause inside a
  // sequence discards it.
  EXPECT_EQ(decoder.Pending(), Waiting::kAfterEscape);
  decoder.Byte('[');
  EXPECT_EQ(decoder.Pending(), Waiting::kSequence);
  decoder.Byte('A');
  // Up is decoded but not yet fetched. Pending speaks of unfinished input, not of keys waiting in
  // the queue.
  EXPECT_EQ(decoder.Pending(), Waiting::kNothing);
  decoder.Byte(0xe2);
  EXPECT_EQ(decoder.Pending(), Waiting::kSequence) << "inside a UTF-8 character";
  // The pause drops the half character but leaves the finished Up in the queue, so NextKey returns
  // Up once and then nothing.
  decoder.Pause();
  EXPECT_EQ(decoder.Pending(), Waiting::kNothing);
  EXPECT_EQ(decoder.NextKey(), (PcKey{true, 72}));
  EXPECT_EQ(decoder.NextKey(), std::nullopt);
}

}  // namespace
}  // namespace merlan
