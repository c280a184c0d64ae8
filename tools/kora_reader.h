#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/member_database_writer.h"

namespace merlan {

// A member database read back whole: the plain texts of its header, its members and the
// keys that its texts were scrambled with, which is all it takes to write it again.
struct KoraContents {
  std::string kindTag;      // plain, code page 437
  std::string buildDate;    // plain, as stored (MM-DD-YYYY)
  std::string memberCount;  // the count text as stored
  std::vector<KoraMember> members;
  KoraKeys keys;
  // Why the reading stopped before the end of the file; the members before it are kept.
  std::optional<std::string> fault;
  bool headerWhole = false;
  // The header record (from 1) the file ends inside, when the header is not whole.
  std::size_t cutHeaderRecord = 0;
};

// Reads a database from its bytes as the converter frames them: three header records
// without a trailer, then member records with the 11-byte trailer.
KoraContents ReadKoraContents(std::span<const std::uint8_t> bytes);

}  // namespace merlan
