/*
 * Converts the settings between their stored bytes and SettingsRecord, field by field at the
 * offsets of settings_offset, and makes the record of a new file. DecodeSettings and
 * EncodeSettings mirror each other: a field added or moved in one needs the same change in the
 * other, or a file that is read and written back loses data. Reserved fields and the texts' spare
 * bytes are carried along for the same reason.
 */
#include "common/settings_record.h"

#include <algorithm>

#include "common/little_endian.h"

namespace merlan {
namespace {

namespace off = settings_offset;

// Each assert ties a field's offset to the field before it plus that field's stored width, so a
// changed text capacity or array size stops the build instead of shifting what is read. With
// Credit at n, Pending must be at n + 4 and ReservedLong at n + 8.
static_assert(off::Pending == off::Credit + 4);
static_assert(off::ReservedLong == off::Pending + 4);
static_assert(off::LogPath == off::ReservedLong + 4);
static_assert(off::KoraDatabasePath ==
              off::LogPath + decltype(SettingsRecord::LogPath)::kStoredSize);
static_assert(off::Flags ==
              off::KoraDatabasePath + decltype(SettingsRecord::KoraDatabasePath)::kStoredSize);
static_assert(off::ScreenLength == off::Flags + std::tuple_size_v<decltype(SettingsRecord::Flags)>);
static_assert(off::BasicSecurity == off::ScreenLength + 2);
static_assert(off::Group == off::BasicSecurity + 2);
static_assert(off::Attribute == off::Group + 2);
static_assert(off::SiteNumber == off::DefaultProtocol + 1);
static_assert(off::ReservedByte == off::SiteNumber + 2);
static_assert(off::ReservedTail == off::ReservedByte + 1);
static_assert(off::Signature ==
              off::ReservedTail + std::tuple_size_v<decltype(SettingsRecord::ReservedTail)>);
static_assert(off::SiteNumberEditable ==
              off::Signature + decltype(SettingsRecord::Signature)::kStoredSize);

// A stored text takes Capacity + 1 bytes, the length byte first. The caller's offset must leave
// that many bytes before the end of the record, as nothing here checks it.
template <std::size_t Capacity>
void LoadText(std::span<const std::uint8_t, kSettingsRecordSize> bytes, std::size_t offset,
              ShortText<Capacity>& text) {
  text.Load(std::span<const std::uint8_t, Capacity + 1>(bytes.data() + offset, Capacity + 1));
}

// Writes the length byte and the full capacity, whatever the text's length, so the bytes behind
// the text go back too.
template <std::size_t Capacity>
void StoreText(SettingsBytes& bytes, std::size_t offset, const ShortText<Capacity>& text) {
  text.Store(std::span<std::uint8_t, Capacity + 1>(bytes.data() + offset, Capacity + 1));
}

}  // namespace

SettingsRecord DecodeSettings(std::span<const std::uint8_t, kSettingsRecordSize> bytes) {
  const std::uint8_t* at = bytes.data();
  SettingsRecord settings;
  // The same 32 bits are taken as signed: four stored bytes of FF give -1.
  settings.Credit = static_cast<std::int32_t>(LoadU32(at + off::Credit));
  settings.Pending = static_cast<std::int32_t>(LoadU32(at + off::Pending));
  settings.ReservedLong = LoadU32(at + off::ReservedLong);
  LoadText(bytes, off::LogPath, settings.LogPath);
  LoadText(bytes, off::KoraDatabasePath, settings.KoraDatabasePath);
  std::copy_n(at + off::Flags, settings.Flags.size(), settings.Flags.begin());
  settings.ScreenLength = LoadU16(at + off::ScreenLength);
  settings.BasicSecurity = LoadU16(at + off::BasicSecurity);
  settings.Group = LoadU16(at + off::Group);
  settings.Attribute = at[off::Attribute];
  settings.Attribute2 = at[off::Attribute2];
  settings.DateFormat = at[off::DateFormat];
  settings.Language = at[off::Language];
  settings.DefaultProtocol = at[off::DefaultProtocol];
  // Narrowing to 16 signed bits keeps negative numbers: a stored FFFF is -1, not 65535.
  settings.SiteNumber = static_cast<std::int16_t>(LoadU16(at + off::SiteNumber));
  settings.ReservedByte = at[off::ReservedByte];
  std::copy_n(at + off::ReservedTail, settings.ReservedTail.size(), settings.ReservedTail.begin());
  LoadText(bytes, off::Signature, settings.Signature);
  settings.SiteNumberEditable = at[off::SiteNumberEditable];
  return settings;
}

SettingsBytes EncodeSettings(const SettingsRecord& settings) {
  // Starts zeroed, so a byte that no field covers is written as zero.
  SettingsBytes bytes{};
  std::uint8_t* at = bytes.data();
  StoreU32(at + off::Credit, static_cast<std::uint32_t>(settings.Credit));
  StoreU32(at + off::Pending, static_cast<std::uint32_t>(settings.Pending));
  StoreU32(at + off::ReservedLong, settings.ReservedLong);
  StoreText(bytes, off::LogPath, settings.LogPath);
  StoreText(bytes, off::KoraDatabasePath, settings.KoraDatabasePath);
  std::copy(settings.Flags.begin(), settings.Flags.end(), at + off::Flags);
  StoreU16(at + off::ScreenLength, settings.ScreenLength);
  StoreU16(at + off::BasicSecurity, settings.BasicSecurity);
  StoreU16(at + off::Group, settings.Group);
  at[off::Attribute] = settings.Attribute;
  at[off::Attribute2] = settings.Attribute2;
  at[off::DateFormat] = settings.DateFormat;
  at[off::Language] = settings.Language;
  at[off::DefaultProtocol] = settings.DefaultProtocol;
  StoreU16(at + off::SiteNumber, static_cast<std::uint16_t>(settings.SiteNumber));
  at[off::ReservedByte] = settings.ReservedByte;
  std::copy(settings.ReservedTail.begin(), settings.ReservedTail.end(), at + off::ReservedTail);
  StoreText(bytes, off::Signature, settings.Signature);
  at[off::SiteNumberEditable] = settings.SiteNumberEditable;
  return bytes;
}

SettingsRecord NewSettingsRecord(std::string_view scrambledSignature) {
  // Everything else, the reserved fields and the texts' spare bytes included, is zero.
  SettingsRecord settings{};
  settings.DefaultProtocol = '@';
  settings.SiteNumber = 0;
  settings.SiteNumberEditable = 1;
  // Assign cuts a signature longer than the field without reporting it, and sets the length byte
  // to what was kept.
  settings.Signature.Assign(scrambledSignature);
  return settings;
}

}  // namespace merlan
