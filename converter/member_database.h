#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/member_database_reader.h"

namespace merlan {

// Why a member database is refused.
enum class KoraFault : std::uint8_t {
  kNone,
  kEmpty,
  kCutShort,    // the file ends inside a record
  kOtherKind,   // the kind tag is not the settings' signature
  kOtherBuild,  // made for another build of the converter
};

struct KoraHeader {
  bool accepted = false;
  std::int32_t memberCount = 0;
  KoraFault fault = KoraFault::kNone;
  // The refused kind tag or build date as the header holds it, unscrambled.
  std::string found;
  // For kCutShort: the header record (from 1) the file ends inside.
  std::size_t cutRecord = 0;
};

// Reads the three header records from the start of the file: the kind tag must unscramble
// like `signature`, the date like this build's date, and the third holds the member count.
// When accepted, the stream stands at the first member record.
KoraHeader ValidateKoraHeader(KoraStream& stream, std::string_view signature);

}  // namespace merlan
