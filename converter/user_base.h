#pragma once

#include <cstdint>

#include "converter/user_base_records.h"
#include "platform/record_file.h"

namespace merlan {

// The four user files, open for reading and writing; record k of each is the same user.
struct UserBase {
  RecordFile& users;
  RecordFile& index;
  RecordFile& userXi;
  RecordFile& lastRead;
};

// Read and rewrite the user at the 1-based position.
RaUserRecord ReadUser(UserBase& base, std::int32_t position);
void RewriteUser(UserBase& base, std::int32_t position, const RaUserRecord& user);

// Appends a user to all four files, each at its own end, with its index record; returns
// the user's position in USERS.BBS. When one append fails, the files already extended are
// cut back to their earlier size before the failure goes on, so the files stay in step.
std::int32_t AppendUser(UserBase& base, const RaUserRecord& user, const RaIndexRecord& index);

}  // namespace merlan
