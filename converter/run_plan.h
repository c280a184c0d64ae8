#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/short_text.h"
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
// changed bytes twice and a byte for where they lie (most users change in the same few
// places), a new user its name and the bytes in which its record differs from that of an
// earlier new user. A known user's entry also tells what its record read when the plan
// first read it and which members changed it, so that the commit can merge them again on
// a record the board changed meanwhile.
class RunPlan {
 public:
  // Members are found again by stretches of this many, each a start offset and where the
  // plan's entries then stood: the place of a user's entry tells its member's stretch.
  static constexpr std::uint32_t kMembersAStretch = 128;

  // A plan over `usersOnFile` users; `newUser` is the record of a new user before its name
  // and its member's fields, and `newEntryRule` the rule of its index entry.
  void Begin(std::int32_t usersOnFile, const RaUserRecord& newUser, UpcaseRule newEntryRule);

  std::int32_t usersOnFile() const { return usersOnFile_; }
  // Counts the plans begun, so that what was read for one is not taken for the next.
  std::uint64_t generation() const { return generation_; }
  std::int32_t addedCount() const { return addedCount_; }
  // Known users with changes.
  std::int32_t changedCount() const { return changedCount_; }
  bool Empty() const { return changedCount_ == 0 && addedCount_ == 0; }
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
  static std::uint32_t RecordChecksum(std::span<const std::uint8_t> record);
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
  // The index record of the new user at `position`, from its name alone.
  RaIndexRecord NewIndexRecord(std::int32_t position) const;
  // The name of the new user at `position`.
  ShortText<35> NewUserName(std::int32_t position) const;

  // Bytes held, for the memory figures.
  std::size_t HeldBytes() const;

 private:
  // Entries packed into blocks, one store for the known users and one for the new ones.
  class Store {
   public:
    std::uint32_t Put(std::span<const std::uint8_t> entry);
    const std::uint8_t* At(std::uint32_t place) const;
    // Where the next entry would start if it fits the last block.
    std::uint32_t Next() const;
    std::uint32_t End() const;
    std::size_t HeldBytes() const;
    void Clear() { blocks_.clear(); }

   private:
    static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
    std::vector<std::vector<std::uint8_t>> blocks_;
  };

  // The ranges of an entry, starting at `at`: where each lies, and its bytes.
  template <typename Each>
  const std::uint8_t* WalkRanges(const std::uint8_t* at, bool withOld, Each&& each) const;
  // The shape of heads_, found or made; past the last shape when there is none.
  std::size_t ShapeOf();
  void AppendRanges(const RaUserRecord& next, const RaUserRecord& old, bool withOld,
                    std::vector<std::uint8_t>& out);
  const std::uint8_t* ApplyRanges(const std::uint8_t* ranges, bool withOld, bool takeOld,
                                  RaUserRecord& record) const;
  void RangesAt(std::uint32_t place, std::vector<ChangedRange>& ranges) const;
  // Where a known user's ranges start in its entry, after the checksum and the members.
  const std::uint8_t* KnownRanges(std::uint32_t place) const;
  void NewUserStart(std::string_view name, RaUserRecord& record) const;
  // Reads the name of a new user's entry; returns where its ranges start.
  static const std::uint8_t* NameIn(const std::uint8_t* entry, ShortText<35>& name);
  // The record that a new user's ranges are against, with its name: the new-user record
  // for the first entry of the user's group, else that entry's record.
  void NewUserReference(std::size_t group, bool first, std::string_view name,
                        RaUserRecord& record) const;
  std::uint32_t NewPlace(std::int32_t added) const;
  void PlaceNew(std::int32_t added, std::uint32_t place);

  std::uint64_t generation_ = 0;
  std::int32_t usersOnFile_ = 0;
  std::int32_t changedCount_ = 0;
  std::int32_t addedCount_ = 0;
  RaUserRecord newUser_;
  UpcaseRule newEntryRule_ = UpcaseRule::kAToZ;
  // A known user's entry is the checksum of its record as first read (4 bytes), its
  // member's place in its stretch (the low 7 bits of a byte; the high bit set when an
  // earlier entry of the user follows, as 4 bytes: 1 + its place), then its ranges, each
  // range's old bytes before its new bytes; a new
  // user's is its name (a length byte and the text, or five bits a letter), then its
  // ranges against the record
  // it starts from (with that name), with their new bytes only. The ranges begin with a byte: below
  // kShapeBase their count, each range then led by a 2-byte head (offset in the low 10
  // bits, length - 1 in the high 6); from kShapeBase on, the number of a shape (in one
  // byte or two), the heads that the shape holds once for every entry that has them;
  // 255, a count in the next two bytes. An entry changed again is stored anew; the old one stays
  // unused.
  Store known_;
  Store added_;
  // The heads of each shape one after the other, where each shape's begin, and a table
  // from a hash of heads to the shape, so that the same heads are found at once.
  std::vector<std::uint16_t> shapeHeads_;
  std::vector<std::uint32_t> shapeStarts_;
  std::array<std::uint16_t, 4096> shapeSlots_{};
  // The entry being made, its heads and the record a new user's entry is against, kept
  // from one change to the next.
  std::vector<std::uint8_t> entry_;
  RaUserRecord start_;
  std::vector<std::uint16_t> heads_;
  // By position: 1 + where a known user's entry starts in known_, 0: none.
  std::vector<std::uint32_t> placeOf_;
  // Where a new user's entry starts in added_: from the place of its group of
  // kNewGroup, the distance of its own, or kMoved when that is too far (an entry stored
  // anew), then the place is looked up in moved_.
  std::vector<std::uint32_t> groupPlaces_;
  std::vector<std::uint16_t> newOffsets_;
  std::unordered_map<std::int32_t, std::uint32_t> moved_;
  // The record of the first entry of the group looked at last.
  mutable std::size_t referenceGroup_ = ~std::size_t{0};
  mutable RaUserRecord reference_;
  // Members begun so far; by stretch, its first member's offset and the next known entry's
  // place.
  std::int64_t members_ = 0;
  std::vector<std::int64_t> stretchOffsets_;
  std::vector<std::uint32_t> stretchPlaces_;
};

}  // namespace merlan

namespace merlan {

// The users as the merge sees them: USERS.BBS with the plan over it. Members come mostly
// in the order their users were made, so reads that go forward take the next stretch of
// users in one call; any other read goes to the file alone. What a stretch holds may be
// older than the file by the time it is used, as any read may be: the commit merges again
// a user whose record changed after the plan read it.
class PlannedUsers {
 public:
  PlannedUsers(RecordFile& usersFile, RunPlan& runPlan) : file(usersFile), plan(runPlan) {}

  // The file's bytes of a known user.
  void ReadOnFile(std::int32_t position, RaUserRecord& user);

  RecordFile& file;
  RunPlan& plan;

 private:
  // Users a stretch holds: about 127 KiB of USERS.BBS.
  static constexpr std::int32_t kStretchUsers = 128;

  std::vector<std::uint8_t> stretch_;
  // The stretch's first position and its number of users, and the plan it was read for.
  std::int32_t stretchFirst_ = 0;
  std::int32_t stretchCount_ = 0;
  std::uint64_t stretchPlan_ = 0;
  // The position read alone last, 0 when none.
  std::int32_t lastAlone_ = 0;
};

void ReadUser(PlannedUsers& users, std::int32_t position, RaUserRecord& user);
RaUserRecord ReadUser(PlannedUsers& users, std::int32_t position);
// Plans `user` for the position, whose record reads `previous` now.
void RewriteUser(PlannedUsers& users, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous);
// Plans a new user; returns its position.
std::int32_t AppendUser(PlannedUsers& users, const RaUserRecord& user);

}  // namespace merlan
