/*
 * Converts text between code page 437 and UTF-8 through one 256-entry table and a reverse of it
 * built at compile time. Cp437ToUtf8 goes from bytes to code points to UTF-8. The other way,
 * DecodeUtf8 takes one character at a time and UnicodeToCp437 looks it up. Utf8ToCp437 gives up at
 * the first character that fails, while HostTextToCp437 writes an escape and goes on. Both rely on
 * DecodeUtf8 moving its position only on success.
 */
#include "platform/code_page_437.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace merlan {
namespace {

// Code page 437 as the PC's character generator shows it: 1 to 31 and 127 are glyphs,
// not control characters. Cell 0 is shown as a blank.
constexpr std::array<char32_t, 256> kUnicodeOf = {
    // 0x00
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    // 0x40
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    // 0x50
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    // 0x60
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    // 0x70
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

using ReverseEntry = std::pair<char32_t, std::uint8_t>;

// The table sorted by code point. Code 0 is left out so that U+0020 maps back to 32.
constexpr std::array<ReverseEntry, 255> kReverse = [] {
  std::array<ReverseEntry, 255> entries{};
  for (int code = 1; code < 256; ++code) {
    // Code 1 goes to slot 0 and code 255 to slot 254, which fills the 255 slots exactly.
    entries[code - 1] = {kUnicodeOf[code], static_cast<std::uint8_t>(code)};
  }
  // UnicodeToCp437 searches by halves, so it needs this order. Pairs compare by code point first.
  std::sort(entries.begin(), entries.end());
  return entries;
}();

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
  return kUnicodeOf[code];
}

// U+00E9 finds 0x82. Control characters such as U+000A find nothing, because codes 1 to 31 stand
// for glyphs in the table.
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint) {
  const auto found =
      std::lower_bound(kReverse.begin(), kReverse.end(), codePoint,
                       [](const ReverseEntry& entry, char32_t key) { return entry.first < key; });
  // The search stops at the first entry not below the key, which may be a larger code point or the
  // end, so equality still has to be checked.
  if (found == kReverse.end() || found->first != codePoint) return std::nullopt;
  return found->second;
}

// The lead byte carries the length and the top bits, and each later byte carries six bits under
// the mark 0x80. U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    codePoint = 0xFFFD;  // not a character: the replacement character stands in
  }
  const auto put = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

// Works on a local code point and writes `at` only once every check has passed, so a caller can
// still find the offending byte after a failure.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  const std::uint8_t lead = byte(at);
  int length = 0;
  char32_t codePoint = 0;
  // The lowest code point that needs this length. The bytes 0xC0 0x80 would decode to 0, which is
  // below 0x80, and are refused as overlong.
  char32_t smallest = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
    smallest = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) cannot start a character, nor can 0xF8 and above.
    return std::nullopt;
  }
  // Keeps the loop below from reading past the end. The subtraction cannot wrap, as `at` is inside
  // the text.
  if (text.size() - at < static_cast<std::size_t>(length)) return std::nullopt;
  for (int index = 1; index < length; ++index) {
    const std::uint8_t continuation = byte(at + index);
    if ((continuation & 0xC0) != 0x80) return std::nullopt;
    // For 0xC3 0xA9 the lead leaves 3, and 3 << 6 | 0x29 gives 0xE9.
    codePoint = (codePoint << 6) | (continuation & 0x3F);
  }
  // Four bytes can hold values up to 0x1FFFFF, so the upper limit needs its own test.
  if (codePoint < smallest || codePoint > 0x10FFFF) return std::nullopt;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;
  at += length;
  return codePoint;
}

namespace {

// Printable ASCII is the same character in the code page and one byte in UTF-8.
constexpr bool IsPrintableAscii(char character) {
  // Bytes above 127 fail whether char is signed or not: they are negative in one case and above
  // 0x7F in the other.
  return character >= 0x20 && character < 0x7F;
}

constexpr bool PrintableAsciiIsItself() {
  for (char character = 0x20; character < 0x7F; ++character) {
    if (kUnicodeOf[static_cast<std::uint8_t>(character)] != static_cast<char32_t>(character)) {
      return false;
    }
  }
  return true;
}
// Cp437ToUtf8 copies ASCII runs without looking at the table, so a table edit that changes one of
// these entries has to stop the build.
static_assert(PrintableAsciiIsItself());

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // Enough for pure ASCII; other characters take two or three bytes, and the string then grows.
  out.reserve(text.size());
  // Names are mostly ASCII: each run of it is copied whole.
  std::size_t at = 0;
  while (at < text.size()) {
    // The run is empty when the byte at `at` is not printable ASCII. For 'a', 0x82, 'b' the loop
    // copies "a", converts 0x82 to 0xC3 0xA9, then copies "b".
    const std::size_t runEnd =
        static_cast<std::size_t>(std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                  text.end(), IsPrintableAscii) -
                                 text.begin());
    out.append(text.substr(at, runEnd - at));
    // The run reached the end, so there is no byte at runEnd to convert.
    if (runEnd == text.size()) break;
    AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(text[runEnd])));
    at = runEnd + 1;
  }
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Moves `at` past the character, which is what advances this loop.
    const std::optional<char32_t> codePoint = DecodeUtf8(text, at);
    if (!codePoint) return std::nullopt;
    const std::optional<std::uint8_t> code = UnicodeToCp437(*codePoint);
    if (!code) return std::nullopt;
    out.push_back(static_cast<char>(*code));
  }
  return out;
}

std::string HostTextToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Kept for the escape of a bad byte, which shows the byte where decoding began.
    const std::size_t from = at;
    const std::optional<char32_t> codePoint = DecodeUtf8(text, at);
    // Empty both for bad UTF-8 and for a character the code page lacks; codePoint tells the two
    // apart below.
    const std::optional<std::uint8_t> code = codePoint ? UnicodeToCp437(*codePoint) : std::nullopt;
    std::array<char, 16> escape{};
    if (code) {
      out.push_back(static_cast<char>(*code));
    } else if (codePoint) {
      // As C and most shells write them: \u and four hex digits, \U and eight above those.
      const bool wide = *codePoint > 0xFFFF;
      // The longest escape, such as \U0001F600, is ten characters and fits the buffer with its
      // terminator.
      std::snprintf(escape.data(), escape.size(), wide ? "\\U%08X" : "\\u%04X",
                    static_cast<unsigned>(*codePoint));
      out += escape.data();
    } else {
      std::snprintf(escape.data(), escape.size(), "\\x%02X",
                    static_cast<unsigned>(static_cast<std::uint8_t>(text[from])));
      out += escape.data();
      // Decoding failed and left `at` in place, so one byte is skipped here or the loop would
      // never end. With 0xC3 followed by 'a', the result is \xC3 and then a plain 'a'.
      at = from + 1;
    }
  }
  return out;
}

}  // namespace merlan
