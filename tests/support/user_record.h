#pragma once

#include <cstdint>
#include <string>

#include "common/user_base_records.h"

namespace merlan::testing {

// A user with the fields that a run's listing and report show. Another attribute bit is
// set beside the deleted mark, so that only the mark tells a deleted user.
inline RaUserRecord UserRecord(const std::string& name, std::uint16_t security,
                               std::uint32_t password, const std::string& subscription,
                               bool deleted) {
  RaUserRecord user;
  user.SetName(name);
  user.SetSecurity(security);
  user.SetPasswordCrc(password);
  user.SetSubscriptionDate(subscription);
  user.Attribute() = static_cast<std::uint8_t>(0x40 | (deleted ? kDeletedMark : 0));
  return user;
}

}  // namespace merlan::testing
