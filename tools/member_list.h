#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/member_database_writer.h"

namespace merlan {

// The header row a member list must start with, in this column order.
inline constexpr std::string_view kMemberListHeader = "name,number,security,expiry,action";
// The same with the column of the keys that the names are scrambled with, as
// `merlandb --show` writes it.
inline constexpr std::string_view kKeyedMemberListHeader = "name,number,security,expiry,action,key";
// Lines before the header row that start with "#" are comments; this one carries the keys
// of the kind tag and the build date, so that a shown database can be made again.
inline constexpr std::string_view kHeaderKeysComment = "# header keys:";

// How many faults a member list keeps for the report; the rest are only counted.
inline constexpr std::size_t kMostFaultsKept = 20;

// Longest plain name in code page 437: its scrambled form takes one byte more and must
// fit a 255-byte text.
inline constexpr std::size_t kMemberNameLimit = 254;

// What is wrong with a member list, and the line its record starts on (from 1).
struct MemberListFault {
  std::size_t line = 0;
  std::string what;
};

// A member list read from CSV: every member with the keys the list gives, or the faults
// and no members.
struct MemberList {
  std::vector<KoraMember> members;
  std::vector<std::size_t> lines;  // where each member's row starts
  KoraKeys keys;
  std::vector<MemberListFault> faults;  // the first kMostFaultsKept, in line order
  std::size_t faultCount = 0;
};

// Reads a member list in CSV (RFC 4180 quoting, CR LF or LF line ends, an optional UTF-8
// byte order mark, empty lines skipped). Names are UTF-8 and come out in code page 437.
// Every bad row is a fault; a row with broken quoting is skipped to its line's end, and a
// quote that is never closed ends the list.
MemberList ParseMemberList(std::string_view csv);

// One member as a row under kKeyedMemberListHeader, line end included; the name in UTF-8,
// quoted when it holds a comma, a quote or a line end. No key leaves the key field empty.
std::string MemberListRow(const KoraMember& member, std::optional<std::uint8_t> nameKey);

}  // namespace merlan
