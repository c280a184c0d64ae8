/*
 * Describes a 128-byte settings record twice: as a struct to work with, and as the byte offsets at
 * which its fields are stored. The two are tied together by the codec functions, which copy field
 * by field. The struct must not be copied to or from the file as raw memory, because the compiler
 * may pad it: SiteNumber, for one, is stored at the odd offset 107.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/short_text.h"

namespace merlan {

inline constexpr std::size_t kSettingsRecordSize = 128;
inline constexpr const char* kSettingsFileName = "MERLAN.CFG";

// Record 0 of MERLAN.CFG.
struct SettingsRecord {
  std::int32_t Credit = 0;
  std::int32_t Pending = 0;
  std::uint32_t ReservedLong = 0;
  ShortText<39> LogPath;
  ShortText<39> KoraDatabasePath;
  std::array<std::uint8_t, 4> Flags{};  // flag sets A to D
  std::uint16_t ScreenLength = 0;
  std::uint16_t BasicSecurity = 0;
  std::uint16_t Group = 0;
  std::uint8_t Attribute = 0;
  std::uint8_t Attribute2 = 0;
  std::uint8_t DateFormat = 0;
  std::uint8_t Language = 0;
  std::uint8_t DefaultProtocol = '@';
  std::int16_t SiteNumber = 0;
  std::uint8_t ReservedByte = 0;
  std::array<std::uint8_t, 8> ReservedTail{};
  ShortText<8> Signature;
  std::uint8_t SiteNumberEditable = 1;

  // Spare bytes behind the texts are compared too, so two records can show the same texts and
  // still differ.
  bool operator==(const SettingsRecord&) const = default;
};

// Field offsets within the 128 bytes.
namespace settings_offset {
inline constexpr std::size_t Credit = 0, Pending = 4, ReservedLong = 8, LogPath = 12,
                             KoraDatabasePath = 52, Flags = 92, ScreenLength = 96,
                             BasicSecurity = 98, Group = 100, Attribute = 102, Attribute2 = 103,
                             DateFormat = 104, Language = 105, DefaultProtocol = 106,
                             SiteNumber = 107, ReservedByte = 109, ReservedTail = 110,
                             Signature = 118, SiteNumberEditable = 127;
}  // namespace settings_offset
// The last field is one byte at 127, so the record ends at exactly 128.
static_assert(settings_offset::SiteNumberEditable + 1 == kSettingsRecordSize);

using SettingsBytes = std::array<std::uint8_t, kSettingsRecordSize>;

SettingsRecord DecodeSettings(std::span<const std::uint8_t, kSettingsRecordSize> bytes);
SettingsBytes EncodeSettings(const SettingsRecord& settings);

// The record of a newly created file, with the given scrambled signature.
SettingsRecord NewSettingsRecord(std::string_view scrambledSignature);

}  // namespace merlan
