#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kora_writer.h"

namespace merlan {

// The header row a member list must start with, in this column order.
inline constexpr std::string_view kMemberListHeader = "name,number,security,expiry,action";

// Longest plain name in code page 437: its scrambled form takes one byte more and must
// fit a 255-byte text.
inline constexpr std::size_t kMemberNameLimit = 254;

// What is wrong with a member list, and the line its record starts on (from 1).
struct MemberListFault {
  std::size_t line = 0;
  std::string what;
};

// A member list read from CSV: every member, or the first fault and no members.
struct MemberList {
  std::vector<KoraMember> members;
  std::optional<MemberListFault> fault;
};

// Reads a member list in CSV (RFC 4180 quoting, CR LF or LF line ends, an optional UTF-8
// byte order mark, empty lines skipped). Names are UTF-8 and come out in code page 437.
MemberList ParseMemberList(std::string_view csv);

}  // namespace merlan
