#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/remote_access_location.h"
#include "converter/member_database.h"

namespace merlan {

// A refusal keeps the one line that sysops know; the lines below it say which file was
// meant, the host path that was tried and why it would not do.

// A piece of a detail line, in code page 437. Host paths may lose their middle when the
// line does not fit under the refusal.
struct DetailPiece {
  std::string text;
  bool path = false;
};
using RefusalDetail = std::vector<DetailPiece>;

// The detail lines, each beginning with two blanks, fitted into `rows` rows of the screen
// so that writing them never scrolls the refusal away: each line gets its share of the
// rows, the longest paths give up their middle to "..." until it fits, and a line that is
// still too long is cut at its end.
std::vector<std::string> FitRefusalDetails(std::span<const RefusalDetail> details, int rows);

// The whole line of a detail, two blanks first, its paths as they are.
std::string DetailLine(const RefusalDetail& detail);

// A data file that would not open: its name, the host path tried and the system's reason.
RefusalDetail OpenFailureDetail(std::string_view name, const std::string& hostPath, int error);

// MERLAN.CFG: the directory searched when it is not there, else why it would not open.
// `named`: the path is the one MERLAN_CFG gives, not a search beside the program.
RefusalDetail SettingsFailureDetail(const std::string& hostPath, int error, bool named = false);

// CONFIG.RA: what RA holds, the host path tried and the system's reason.
RefusalDetail RemoteAccessFailureDetail(const RemoteAccessLookup& lookup);

// The member database check that failed. `expectedKind` is the plain signature of the
// settings; `fileSize` the database's size in bytes.
RefusalDetail MemberDatabaseDetail(const std::string& hostPath, const KoraHeader& header,
                                   const MemberFraming& framing, std::int64_t fileSize,
                                   std::string_view expectedKind);

}  // namespace merlan
