#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/little_endian.h"
#include "common/short_text.h"

namespace merlan {

inline constexpr std::size_t kUserRecordSize = 1016;
inline constexpr std::size_t kIndexRecordSize = 8;
inline constexpr std::size_t kUserXiRecordSize = 200;
inline constexpr std::size_t kLastReadRecordSize = 400;
inline constexpr std::size_t kUserNameLimit = 35;

inline constexpr const char* kUsersFileName = "USERS.BBS";
inline constexpr const char* kIndexFileName = "USERSIDX.BBS";
inline constexpr const char* kUserXiFileName = "USERSXI.BBS";
inline constexpr const char* kLastReadFileName = "LASTREAD.BBS";

inline constexpr std::uint8_t kDeletedMark = 0x01;
// RA 2.50 keeps the password in clear as a String[15] when the board saves passwords.
inline constexpr std::size_t kPlainPasswordSize = 16;

// Offsets of the USERS.BBS fields that MERLAN reads or writes; every other byte belongs
// to the bulletin-board package and is kept as it is.
namespace user_offset {
inline constexpr std::size_t Name = 0, Handle = 266, PasswordCrc = 383, Attribute = 434,
                             Attribute2 = 435, Flags = 436, Credit = 440, Pending = 444,
                             Security = 450, ScreenLength = 482, Group = 485,
                             SubscriptionDate = 905, Language = 915, DateFormat = 916,
                             DefaultProtocol = 957, PlainPassword = 969;
}  // namespace user_offset

// One USERS.BBS record, kept whole so that untouched bytes go back unchanged; the
// accessors read and write the fields at their offsets.
struct RaUserRecord {
  std::array<std::uint8_t, kUserRecordSize> bytes{};

  ShortText<35> Name() const { return TextAt<35>(user_offset::Name); }
  void SetName(std::string_view name) { SetTextAt<35>(user_offset::Name, name); }
  ShortText<35> Handle() const { return TextAt<35>(user_offset::Handle); }
  void SetHandle(std::string_view handle) { SetTextAt<35>(user_offset::Handle, handle); }
  ShortText<8> SubscriptionDate() const { return TextAt<8>(user_offset::SubscriptionDate); }
  void SetSubscriptionDate(std::string_view date) {
    SetTextAt<8>(user_offset::SubscriptionDate, date);
  }

  std::uint32_t PasswordCrc() const { return LoadU32(&bytes[user_offset::PasswordCrc]); }
  void SetPasswordCrc(std::uint32_t crc) { StoreU32(&bytes[user_offset::PasswordCrc], crc); }
  // A new password: its checksum, and the clear copy emptied, which would otherwise still
  // let the old password in; the board writes the copy again at the next log-on.
  void ReplacePassword(std::uint32_t crc) {
    SetPasswordCrc(crc);
    std::fill_n(bytes.begin() + user_offset::PlainPassword, kPlainPasswordSize, 0);
  }
  std::uint16_t Security() const { return LoadU16(&bytes[user_offset::Security]); }
  void SetSecurity(std::uint16_t level) { StoreU16(&bytes[user_offset::Security], level); }
  std::uint8_t& Attribute() { return bytes[user_offset::Attribute]; }
  std::uint8_t Attribute() const { return bytes[user_offset::Attribute]; }

 private:
  template <std::size_t N>
  ShortText<N> TextAt(std::size_t offset) const {
    ShortText<N> text;
    text.Load(std::span<const std::uint8_t, N + 1>(&bytes[offset], N + 1));
    return text;
  }
  template <std::size_t N>
  void SetTextAt(std::size_t offset, std::string_view value) {
    ShortText<N> text = TextAt<N>(offset);
    text.Assign(value);
    text.Store(std::span<std::uint8_t, N + 1>(&bytes[offset], N + 1));
  }
};
static_assert(sizeof(RaUserRecord::bytes) == kUserRecordSize);

// One USERSIDX.BBS record.
struct RaIndexRecord {
  std::uint32_t NameCrc = 0;
  std::uint32_t HandleCrc = 0;

  std::array<std::uint8_t, kIndexRecordSize> Encode() const {
    std::array<std::uint8_t, kIndexRecordSize> out{};
    StoreU32(&out[0], NameCrc);
    StoreU32(&out[4], HandleCrc);
    return out;
  }
  static RaIndexRecord Decode(std::span<const std::uint8_t, kIndexRecordSize> in) {
    return {LoadU32(&in[0]), LoadU32(&in[4])};
  }
};

}  // namespace merlan
