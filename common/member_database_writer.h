#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/member_database_layout.h"

namespace merlan {

// One member as the network records it; texts are code page 437.
struct KoraMember {
  std::string name;  // plain, at most 254 characters
  std::int32_t memberNumber = 0;
  std::uint16_t securityLevel = 0;
  std::int32_t expiryDate = 0;  // date number
  std::uint8_t actionCode = 0;
  std::vector<std::string> extraTexts;  // stored as they are, ignored by the converter
};

// The keys that a database's scrambled texts were made with, so that it can be made again
// byte for byte. A key left out is drawn at random, as for a new database.
struct KoraKeys {
  std::optional<std::uint8_t> kindTag;
  std::optional<std::uint8_t> buildDate;
  std::vector<std::optional<std::uint8_t>> names;  // by member in file order; may be shorter
};

// Appends one record: the text count, each text with its length, then the trailer.
void AppendKoraRecord(std::vector<std::uint8_t>& out, std::span<const std::string> texts,
                      std::span<const std::uint8_t> trailer);

void AppendKoraMember(std::vector<std::uint8_t>& out, const KoraMember& member,
                      std::optional<std::uint8_t> nameKey = std::nullopt);

// The three header records: kind tag and build date scrambled, the count in plain digits.
void AppendKoraHeader(std::vector<std::uint8_t>& out, std::string_view kindTag,
                      std::string_view buildDate, std::string_view memberCount,
                      const KoraKeys& keys = {});

// A whole database for this build: the kind tag, the build date and the members.
std::vector<std::uint8_t> KoraDatabase(std::span<const KoraMember> members,
                                       const KoraKeys& keys = {});

}  // namespace merlan
