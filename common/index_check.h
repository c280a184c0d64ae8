#pragma once

#include <cstdint>
#include <string>

#include "common/upcase_rules.h"
#include "platform/record_file.h"

namespace merlan {

// What comparing USERSIDX.BBS with the names in USERS.BBS found.
struct IndexCheck {
  // 1-based position of the first entry whose name checksum is its user's name under
  // neither rule, or 0 when every entry matches.
  std::int32_t mismatchPosition = 0;
  std::string mismatchName;  // that user's name, code page 437
  UpcaseRules rules;         // counted over the entries up to a mismatch
};

// Reads the names of USERS.BBS and the entries of USERSIDX.BBS from their start in large
// blocks, up to the shorter file's end; the handle checksums are not looked at.
IndexCheck CheckNameIndex(RecordFile& users, RecordFile& index);

}  // namespace merlan
