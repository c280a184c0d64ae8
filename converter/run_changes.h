#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/short_text.h"
#include "common/user_base_records.h"

namespace merlan {

// One change of a user, as the counters count it.
enum class UserChangeKind : std::uint8_t { kCreated, kRefreshed, kReset, kMoved, kDeleted };

// What it is called in the dry run's listing and in the report.
const char* ListingText(UserChangeKind kind);
const char* ReportName(UserChangeKind kind);

// Everything one run did to one user: its changes in the order they happened, the fields
// as they were before the first and as they are after the last. A user the run created
// has no values before.
struct UserChange {
  std::int32_t position = 0;
  ShortText<35> name;  // code page 437
  std::vector<UserChangeKind> kinds;
  std::uint16_t securityBefore = 0;
  std::uint16_t securityAfter = 0;
  std::uint32_t passwordCrcBefore = 0;
  std::uint32_t passwordCrcAfter = 0;
  ShortText<8> subscriptionBefore;
  ShortText<8> subscriptionAfter;
  bool deletedBefore = false;
  bool deletedAfter = false;

  bool Created() const { return !kinds.empty() && kinds.front() == UserChangeKind::kCreated; }
  // A created user always gets a password; a known one when its checksum is another.
  bool PasswordChanged() const { return Created() || passwordCrcBefore != passwordCrcAfter; }
};

// The users that one run changed, one entry each however often it changed.
class RunChanges {
 public:
  // Notes a change of the user at `position` from `before` to `after`; `before` is null
  // for a user the run creates.
  void Note(std::int32_t position, UserChangeKind kind, const RaUserRecord* before,
            const RaUserRecord& after);
  // One entry per changed user, by position.
  std::vector<UserChange> ByPosition() const;
  std::size_t size() const { return changes_.size(); }

 private:
  std::vector<UserChange> changes_;
  std::unordered_map<std::int32_t, std::size_t> entryOf_;
};

// The dry run's listing: a heading, then one line per changed user, by position.
std::vector<std::string> ChangeListing(const std::vector<UserChange>& changes);

}  // namespace merlan
