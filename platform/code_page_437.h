#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace merlan {

// Unicode code point of each code page 437 character; 0 maps to U+0020 so that an
// unset cell shows as a blank and 1 to 31 and 127 map to their glyphs, never controls.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 character for a code point, if the code page has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);

void AppendUtf8(std::string& out, char32_t codePoint);

// The code point of well-formed UTF-8 (RFC 3629) at `at`, which must be inside the text,
// and `at` moved past it; nothing, and `at` left alone, for overlong forms, surrogates,
// anything above U+10FFFF, stray or missing continuation bytes.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at);

// Code page 437 bytes as UTF-8 text.
std::string Cp437ToUtf8(std::string_view text);

// UTF-8 text as code page 437 bytes; nothing when the text is not UTF-8 or holds a
// character the code page lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

// Host text (UTF-8, as paths and error texts are) as code page 437 for the screen: a
// character the code page lacks shows as its escape ("\u0159"), a byte that is not UTF-8
// as its own ("\xC3"), so that the host bytes can be told from the line.
std::string HostTextToCp437(std::string_view text);

}  // namespace merlan
