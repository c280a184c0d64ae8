#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/refusal_detail.h"
#include "converter/member_database.h"

namespace merlan {

// MERLAN.CFG: the directory searched when it is not there, else why it would not open.
// `named`: the path is the one MERLAN_CFG gives, not a search beside the program.
RefusalDetail SettingsFailureDetail(const std::string& hostPath, int error, bool named = false);

// A user file of a base out of step: "USERS.BBS: PATH: 14 users", with the bytes of a part
// record after the whole ones.
RefusalDetail UserCountDetail(std::string_view name, const std::string& hostPath,
                              std::int64_t bytes, std::size_t recordSize);

// MERLAN.LOG could not be made: its host path and the system's reason.
RefusalDetail LogFailureDetail(const std::string& hostPath, int error);

// The member database check that failed. `expectedKind` is the plain signature of the
// settings; `fileSize` the database's size in bytes.
RefusalDetail MemberDatabaseDetail(const std::string& hostPath, const KoraHeader& header,
                                   const MemberFraming& framing, std::int64_t fileSize,
                                   std::string_view expectedKind);

}  // namespace merlan
