#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "platform/record_file.h"

namespace merlan {

// Where a member record lies in the member database: the record `skip` records after the
// one that starts at `offset`.
struct MemberPlace {
  std::int64_t offset = 0;
  std::uint32_t skip = 0;
  bool operator==(const MemberPlace&) const = default;
};

// One byte range of a user record that a run changes: where it lies in the record, what
// the record held there when the run read it, and what the run puts there.
struct ChangedRange {
  std::size_t offset = 0;
  std::span<const std::uint8_t> old;
  std::span<const std::uint8_t> next;
};

// The whole merge of a run, worked out before anything is written: for each known user
// the run changes, the byte ranges that change; and the users it adds. Held compactly,
// so that memory grows with the changes and not with the records: a known user costs its
// changed bytes twice and two bytes a range, a new user its name and the bytes in which
// its record differs from the record every new user starts from. A known user's entry
// also tells what its record read when the plan first read it and which members changed
// it, so that the commit can merge them again on a record the board changed meanwhile.
class RunPlan {
 public:
  // Members are found again by stretches of this many, each a start offset and where the
  // plan's entries then stood: the place of a user's entry tells its member's stretch.
  static constexpr std::uint32_t kMembersAStretch = 128;

  // A plan over `usersOnFile` users; `newUser` is the record of a new user before its name
  // and its member's fields, and `newEntryRule` the rule of its index entry.
  void Begin(std::int32_t usersOnFile, const RaUserRecord& newUser, UpcaseRule newEntryRule);

  std::int32_t usersOnFile() const { return usersOnFile_; }
  std::int32_t addedCount() const { return static_cast<std::int32_t>(newPlaces_.size()); }
  // Known users with changes.
  std::int32_t changedCount() const { return changedCount_; }
  bool Empty() const { return changedCount_ == 0 && newPlaces_.empty(); }
  UpcaseRule newEntryRule() const { return newEntryRule_; }

  // The record at a 1-based position as the run leaves it: `onFile` holds the file's
  // bytes for a known user and is ignored for a new one.
  void Planned(std::int32_t position, RaUserRecord& record) const;
  // Puts the planned bytes of a known user over the file's bytes in `record`.
  void ApplyTo(std::int32_t position, RaUserRecord& record) const;
  // Plans `after` for the user at `position`, whose record reads `before` with the plan
  // applied. A record that ends as the file held it is no longer part of the plan.
  void Change(std::int32_t position, const RaUserRecord& before, const RaUserRecord& after);
  // Plans a new user; returns its position, after the users on file and those added.
  std::int32_t Add(const RaUserRecord& user);
  // Tells the plan that the member record at `offset` of the member database is merged
  // next, so that the changes it makes can lead back to it.
  void BeginMember(std::int64_t offset);

  // The checksum of a record's bytes, as the plan keeps it of each changed user.
  static std::uint32_t RecordChecksum(const RaUserRecord& record);
  // Of the record of a changed known user as the plan first read it.
  std::uint32_t ReadChecksum(std::int32_t position) const;
  // The members whose merge changed the known user, in their order in the file (none when
  // the plan was not told of its members).
  void MembersOf(std::int32_t position, std::vector<MemberPlace>& members) const;

  // Calls `visit(position, ranges)` for each changed known user, by position.
  template <typename Visit>
  void ForEachChange(Visit&& visit) const {
    std::vector<ChangedRange> ranges;
    for (std::size_t position = 1; position < placeOf_.size(); ++position) {
      if (placeOf_[position] == 0) continue;
      RangesAt(placeOf_[position] - 1, ranges);
      visit(static_cast<std::int32_t>(position), std::span<const ChangedRange>(ranges));
    }
  }
  // The index record of a new user.
  RaIndexRecord IndexRecordOf(const RaUserRecord& user) const;

  // Bytes held, for the memory figures.
  std::size_t HeldBytes() const;

 private:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  std::uint32_t Store(std::span<const std::uint8_t> entry);
  const std::uint8_t* At(std::uint32_t place) const;
  void RangesAt(std::uint32_t place, std::vector<ChangedRange>& ranges) const;
  void NewUserStart(std::string_view name, RaUserRecord& record) const;
  // Where a known user's ranges start in its entry, after the checksum and the members.
  const std::uint8_t* KnownRanges(std::uint32_t place) const;
  std::uint32_t NextPlace() const;

  std::int32_t usersOnFile_ = 0;
  std::int32_t changedCount_ = 0;
  RaUserRecord newUser_;
  UpcaseRule newEntryRule_ = UpcaseRule::kAToZ;
  // Entries packed into blocks: a known user's is the checksum of its record as first read
  // (4 bytes), its member's place in its stretch (the low 7 bits of a byte; the high bit
  // set when an earlier entry of the user follows, as 4 bytes: 1 + its place), its range count (one
  // byte, or 255 and two more from 255 ranges on), then each range as a 2-byte head (offset in the
  // low 10 bits, length - 1 in the high 6), its old bytes and its new bytes; a new user's is its
  // name (a length byte and the text), then its ranges against the new-user record with that name,
  // with their new bytes only. An entry changed again is stored anew; the old one stays unused.
  std::vector<std::vector<std::uint8_t>> blocks_;
  // By position: 1 + where the user's entry starts (block * kBlockSize + offset), 0: none.
  std::vector<std::uint32_t> placeOf_;
  std::vector<std::uint32_t> newPlaces_;
  // Members begun so far; by stretch, its first member's offset and the next entry's place.
  std::int64_t members_ = 0;
  std::vector<std::int64_t> stretchOffsets_;
  std::vector<std::uint32_t> stretchPlaces_;
};

}  // namespace merlan

namespace merlan {

// The users as the merge sees them: USERS.BBS with the plan over it. Every read of a
// known user goes to the file, as the board may change it while the run works.
struct PlannedUsers {
  RecordFile& file;
  RunPlan& plan;
};

void ReadUser(PlannedUsers& users, std::int32_t position, RaUserRecord& user);
RaUserRecord ReadUser(PlannedUsers& users, std::int32_t position);
// Plans `user` for the position, whose record reads `previous` now.
void RewriteUser(PlannedUsers& users, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous);
// Plans a new user; returns its position.
std::int32_t AppendUser(PlannedUsers& users, const RaUserRecord& user);

}  // namespace merlan
