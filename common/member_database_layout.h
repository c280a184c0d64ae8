#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/scrambler.h"

// The member database of the KORA network (USERS.KRA): records of texts, each record a
// text count byte, then each text as a length byte and its bytes, then a trailer. Three
// header records (kind tag, build date, member count) have no trailer; every member
// record has the 11-byte member trailer.
namespace merlan {

inline constexpr const char* kMemberDatabaseName = "USERS.KRA";
inline constexpr std::size_t kHeaderRecordCount = 3;
inline constexpr std::size_t kHeaderTrailerLength = 0;
inline constexpr std::size_t kMemberTrailerLength = 11;

// The member trailer's fields: offset and width in bytes, each a scrambled number.
inline constexpr std::size_t kMemberNumberOffset = 0, kMemberNumberWidth = 4;
inline constexpr std::size_t kSecurityLevelOffset = 4, kSecurityLevelWidth = 2;
inline constexpr std::size_t kExpiryDateOffset = 6, kExpiryDateWidth = 4;
inline constexpr std::size_t kActionCodeOffset = 10, kActionCodeWidth = 1;
static_assert(kActionCodeOffset + kActionCodeWidth == kMemberTrailerLength);

// What a file is that ends inside header record `record` (from 1), as merlan and merlandb
// both say it: "not a member database: it ends inside header record 1 of 3".
std::string NotAMemberDatabaseText(std::size_t record);

// One record of the member database: its texts in file order (each 0 to 255 bytes).
struct KoraUserRecord {
  std::vector<std::string> texts;
};

// Text `index` counted from 1; the empty text beyond the record's texts.
std::string_view KoraRecordText(const KoraUserRecord& record, std::size_t index);

// The fixed tail of a member record, each field stored as a scrambled number and decoded
// from its own bytes.
struct MemberTrailer {
  std::array<std::uint8_t, kMemberTrailerLength> bytes{};

  std::int32_t MemberNumber() const { return Field(kMemberNumberOffset, kMemberNumberWidth); }
  std::uint16_t SecurityLevel() const {
    return static_cast<std::uint16_t>(Field(kSecurityLevelOffset, kSecurityLevelWidth));
  }
  std::int32_t ExpiryDate() const { return Field(kExpiryDateOffset, kExpiryDateWidth); }
  std::uint8_t ActionCode() const {
    return static_cast<std::uint8_t>(Field(kActionCodeOffset, kActionCodeWidth));
  }

 private:
  std::int32_t Field(std::size_t offset, std::size_t width) const {
    return DecodeScrambledNumber(std::span(bytes).subspan(offset, width));
  }
};

// The member trailer of number, security level, expiry date and action.
std::array<std::uint8_t, kMemberTrailerLength> EncodeMemberTrailer(std::int32_t memberNumber,
                                                                   std::uint16_t securityLevel,
                                                                   std::int32_t expiryDate,
                                                                   std::uint8_t actionCode);

}  // namespace merlan
