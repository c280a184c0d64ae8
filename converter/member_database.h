#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_file.h"

namespace merlan {

inline constexpr const char* kMemberDatabaseName = "USERS.KRA";
inline constexpr std::size_t kHeaderTrailerLength = 0;
inline constexpr std::size_t kMemberTrailerLength = 11;

// One record of the member database: its texts in file order (each 0 to 255 bytes).
struct KoraUserRecord {
  std::vector<std::string> texts;
};

// The fixed tail of a member record, each field stored as a scrambled number.
struct MemberTrailer {
  std::array<std::uint8_t, kMemberTrailerLength> bytes{};

  std::int32_t MemberNumber() const;
  std::uint16_t SecurityLevel() const;
  std::int32_t ExpiryDate() const;
  std::uint8_t ActionCode() const;
};

// Reads the record at the file's position and copies its trailer. Nothing, with the file
// at its end, when the file ends inside the record.
std::optional<KoraUserRecord> ReadKoraRecord(RecordFile& file, std::span<std::uint8_t> trailer);

// Text `index` counted from 1; the empty text beyond the record's texts.
std::string_view KoraRecordText(const KoraUserRecord& record, std::size_t index);

struct KoraHeader {
  bool accepted = false;
  std::int32_t memberCount = 0;
};

// Reads the three header records from the start of the file: the kind tag must unscramble
// like `signature`, the date like this build's date, and the third holds the member count.
// When accepted, the file stands at the first member record.
KoraHeader ValidateKoraHeader(RecordFile& file, std::string_view signature);

// Walks the framing of every member record from the position to the end, without keeping
// anything; true when the file ends exactly after a trailer. The position is restored.
bool CheckMemberFraming(RecordFile& file);

// The member count text: a signed 32-bit decimal number after optional blanks; 0 otherwise.
std::int32_t ParseMemberCount(std::string_view text);

}  // namespace merlan
