#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/short_text.h"
#include "common/user_base_records.h"
#include "converter/run_plan.h"
#include "platform/record_file.h"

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

// The warning line for new users whose names the two upper-casing rules tell apart, made
// under a-z because nothing told the board's rule (code page 437): the first names, and
// the variable and the repair that a board of the accented rule needs.
std::string GuessedRuleLine(const std::vector<std::string>& names);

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

// The users that one run changed, one entry each however often it changed. Held packed,
// some sixty bytes a user, and looked up by position, so that a run that changes most of
// a large base keeps its account in little memory. A run whose files stay as its plan read
// them (a dry run) may keep of each user only its changes and its member, six bytes, and
// take the rest from the plan and the file when the account is read.
class RunChanges {
 public:
  // From here on keeps only the changes and the member of each user: the names and the
  // values come from TakeValuesFrom.
  void NoteChangesOnly() { changesOnly_ = true; }
  bool changesOnly() const { return changesOnly_; }
  // The plan whose notes these are and USERS.BBS as it read, which gives the values
  // before: of a run that noted changes only.
  void TakeValuesFrom(RunPlan plan, RecordFile usersFile);

  // Notes a change of the user at `position` from `before` to `after`; `before` is null
  // for a user the run creates.
  void Note(std::int32_t position, std::int32_t memberNumber, UserChangeKind kind,
            const RaUserRecord* before, const RaUserRecord& after);
  // Notes that the user at `position`, noted already, clashes with another.
  void NoteClash(std::int32_t position, const NameClash& clash);
  // Forgets the user's changes, which were not written after all.
  void Drop(std::int32_t position);
  // Hands each changed user's entry to `visit`, by position.
  template <typename Visit>
  void ForEachByPosition(Visit&& visit) const {
    UserChange change;
    const std::size_t end = changesOnly_ ? marks_.size() * kMarkBlock : entryOf_.size();
    for (std::size_t position = 0; position < end; ++position) {
      if (!Unpack(static_cast<std::int32_t>(position), change)) continue;
      visit(static_cast<const UserChange&>(change));
    }
  }
  // The characters of the longest name of a changed user.
  std::size_t LongestName() const;
  // One entry per changed user, by position.
  std::vector<UserChange> TakeByPosition();
  std::size_t size() const { return changesOnly_ ? marked_ : entries_.size() - dropped_; }

 private:
  // 40 bytes: the texts of the subscription dates without their length bytes, which share
  // one byte.
  struct Entry {
    std::int32_t memberNumber = 0;
    std::uint32_t passwordCrcBefore = 0;
    std::uint32_t passwordCrcAfter = 0;
    std::uint32_t nameAt = 0;  // in names_
    std::uint16_t kinds = 0;   // 3 bits a kind, the first lowest; up to five
    std::uint16_t securityBefore = 0;
    std::uint16_t securityAfter = 0;
    std::uint8_t flags = 0;                // bit 0 deleted before, bit 1 after
    std::uint8_t subscriptionLengths = 0;  // before in the low half, after in the high
    std::array<std::uint8_t, 8> subscriptionBefore{};
    std::array<std::uint8_t, 8> subscriptionAfter{};
  };
  static_assert(sizeof(Entry) == 40);

  // The changes and members of kMarkBlock positions, made when one of them is noted.
  static constexpr std::size_t kMarkBlock = 4096;
  struct Marks {
    std::array<std::int32_t, kMarkBlock> members{};
    std::array<std::uint16_t, kMarkBlock> kinds{};  // as Entry's; 0 for none
  };
  // What a run that noted changes only reads its users' values from: the record after
  // from the plan, the one before from the file, read a block of users at a time.
  struct Values {
    RunPlan plan;
    RecordFile usersFile;
    std::vector<std::uint8_t> block;
    std::int64_t blockFirst = 0;  // the block's first position and its number of users
    std::int64_t blockUsers = 0;

    void ReadOnFile(std::int32_t position, RaUserRecord& record);
  };

  // The user's entry in `change`; false for a user with none.
  bool Unpack(std::int32_t position, UserChange& change) const;
  void UnpackEntry(std::int32_t position, std::size_t index, UserChange& change) const;
  void UnpackMarks(std::int32_t position, std::uint16_t kinds, std::int32_t memberNumber,
                   UserChange& change) const;
  std::uint16_t* KindsAt(std::size_t position, bool make);
  std::uint32_t StoreName(const ShortText<35>& name);

  bool changesOnly_ = false;
  std::deque<Entry> entries_;
  // By position: 1 + the entry's index, 0 for none.
  std::vector<std::uint32_t> entryOf_;
  // Names, each as its length byte and text, packed into blocks.
  std::vector<std::vector<std::uint8_t>> names_;
  std::map<std::int32_t, NameClash> clashes_;
  std::size_t dropped_ = 0;  // entries no longer by any position
  // Of changes only: by position's block, none where no user of it was noted.
  std::vector<std::unique_ptr<Marks>> marks_;
  std::size_t marked_ = 0;
  std::unique_ptr<Values> values_;
};

// One user's line of the dry run's listing, in UTF-8.
std::string ChangeLine(const UserChange& change);
// The dry run's listing: a heading, then one line per changed user as given. On a
// terminal of `columns` (0: none) the name column is as wide as the longest name listed
// and a change too long for its row goes on in the rows below, under the change column.
void WriteChangeListing(const std::vector<UserChange>& changes, std::ostream& out,
                        std::size_t columns = 0);
// The same of a run's account, by position.
void WriteChangeListing(const RunChanges& changes, std::ostream& out, std::size_t columns = 0);
// A UTF-8 line below the listing: on a terminal of `columns` folded at blanks to its
// width, the further rows indented by four blanks; whole off a terminal (`columns` 0).
void WriteListingLine(std::string_view line, std::ostream& out, std::size_t columns = 0);

}  // namespace merlan
