/*
 * Supplies the layout's helpers: the message for a file cut short in its header, numbered access
 * to a record's texts, and the packing of a member trailer at the same offsets and widths that
 * MemberTrailer decodes from.
 */
#include "common/member_database_layout.h"

#include <algorithm>

namespace merlan {

std::string NotAMemberDatabaseText(std::size_t record) {
  return "not a member database: it ends inside header record " + std::to_string(record) + " of " +
         std::to_string(kHeaderRecordCount);
}

std::string_view KoraRecordText(const KoraUserRecord& record, std::size_t index) {
  // Index 0 must be refused here too, because index - 1 would wrap around. The view returned
  // points into the record and lasts only as long as that text is unchanged.
  if (index < 1 || index > record.texts.size()) return {};
  return record.texts[index - 1];
}

std::array<std::uint8_t, kMemberTrailerLength> EncodeMemberTrailer(std::int32_t memberNumber,
                                                                   std::uint16_t securityLevel,
                                                                   std::int32_t expiryDate,
                                                                   std::uint8_t actionCode) {
  std::array<std::uint8_t, kMemberTrailerLength> trailer{};
  // The cast keeps the bit pattern of a negative number: -1 goes in as 0xFFFFFFFF.
  const auto number =
      EncodeScrambledNumber<kMemberNumberWidth>(static_cast<std::uint32_t>(memberNumber));
  const auto security = EncodeScrambledNumber<kSecurityLevelWidth>(securityLevel);
  const auto expiry =
      EncodeScrambledNumber<kExpiryDateWidth>(static_cast<std::uint32_t>(expiryDate));
  const auto action = EncodeScrambledNumber<kActionCodeWidth>(actionCode);
  std::copy(number.begin(), number.end(), trailer.begin() + kMemberNumberOffset);
  std::copy(security.begin(), security.end(), trailer.begin() + kSecurityLevelOffset);
  std::copy(expiry.begin(), expiry.end(), trailer.begin() + kExpiryDateOffset);
  std::copy(action.begin(), action.end(), trailer.begin() + kActionCodeOffset);
  return trailer;
}

}  // namespace merlan
