#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/short_text.h"
#include "common/user_base_records.h"

namespace merlan {

// A new user whose name is the handle of a user before it: the board's log-on finds that
// other user for both.
struct NameClash {
  std::int32_t position = 0;
  ShortText<35> name;  // code page 437
  std::int32_t otherPosition = 0;
  ShortText<35> otherName;
};

// The warning line of a clash, in code page 437.
std::string ClashLine(const NameClash& clash);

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
  std::int32_t memberNumber = 0;  // of the member record that made the last change
  ShortText<35> name;             // code page 437
  // One UserChangeKind a byte, in order: most users change once or twice, and a short
  // string holds that without an allocation of its own.
  std::string kindCodes;
  std::uint16_t securityBefore = 0;
  std::uint16_t securityAfter = 0;
  std::uint32_t passwordCrcBefore = 0;
  std::uint32_t passwordCrcAfter = 0;
  ShortText<8> subscriptionBefore;
  ShortText<8> subscriptionAfter;
  bool deletedBefore = false;
  bool deletedAfter = false;
  // A created user whose name is another user's handle: that user, or position 0.
  std::int32_t clashPosition = 0;
  ShortText<35> clashName;

  std::vector<UserChangeKind> Kinds() const;
  bool Created() const {
    return !kindCodes.empty() &&
           static_cast<UserChangeKind>(kindCodes.front()) == UserChangeKind::kCreated;
  }
  // A created user always gets a password; a known one when its checksum is another.
  bool PasswordChanged() const { return Created() || passwordCrcBefore != passwordCrcAfter; }
};

// The users that one run changed, one entry each however often it changed.
class RunChanges {
 public:
  // Notes a change of the user at `position` from `before` to `after`; `before` is null
  // for a user the run creates.
  void Note(std::int32_t position, std::int32_t memberNumber, UserChangeKind kind,
            const RaUserRecord* before, const RaUserRecord& after);
  // Notes that the user at `position`, noted already, clashes with another.
  void NoteClash(std::int32_t position, const NameClash& clash);
  // One entry per changed user, by position, handed over once the run is done: nothing
  // is left behind to note more.
  std::vector<UserChange> TakeByPosition();
  std::size_t size() const { return changes_.size(); }

 private:
  std::vector<UserChange> changes_;
  std::unordered_map<std::int32_t, std::size_t> entryOf_;
};

// One user's line of the dry run's listing, in UTF-8.
std::string ChangeLine(const UserChange& change);
// The dry run's listing: a heading, then one line per changed user as given.
void WriteChangeListing(const std::vector<UserChange>& changes, std::ostream& out);

}  // namespace merlan
