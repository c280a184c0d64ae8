#pragma once

// What "in step" means for a user base, the one rule that the converter, merlanls and the
// commit apply. Positions are what ties the files together: record k of each file is
// user k of USERS.BBS, and a new user goes at the end of each.
//
// Faults, each of which makes some write land on another user's record:
//   - USERS.BBS ends inside a record: an append would write over the part user.
//   - USERSIDX.BBS does not hold exactly one whole entry per user: its positions name the
//     wrong users, so every look-up and every new entry would be someone else's.
//   - USERSXI.BBS or LASTREAD.BBS holds more whole records than USERS.BBS holds users: a
//     new user would be given the records of one who is not there.
// Notes, which are in step:
//   - USERSXI.BBS or LASTREAD.BBS holds fewer records than USERS.BBS holds users: a board
//     that has not written them for every user (EleBBS keeps USERSXI.BBS empty) finds no
//     record there, and the converter extends the file with zeroed records before it
//     appends a user.
//   - USERSXI.BBS or LASTREAD.BBS ends inside the record after its last user's: no user
//     has it, and the next append writes over it.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/user_base_files.h"

namespace merlan {

enum class StepDeparture : std::uint8_t {
  kUsersPartRecord,     // fault
  kIndexNotOnePerUser,  // fault
  kSideFileLonger,      // fault
  kSideFileShorter,     // note
  kSidePartRecord,      // note
};

constexpr bool IsFault(StepDeparture departure) {
  return departure == StepDeparture::kUsersPartRecord ||
         departure == StepDeparture::kIndexNotOnePerUser ||
         departure == StepDeparture::kSideFileLonger;
}

struct Departure {
  StepDeparture kind;
  UserFile file;
  std::int64_t records = 0;    // the file's whole records
  std::int64_t partBytes = 0;  // the bytes past them
  bool fault() const { return IsFault(kind); }
};

// What the rule finds in files of `lengths`, in the order of the files.
struct StepCheck {
  std::int64_t users = 0;  // whole records of USERS.BBS
  std::vector<Departure> departures;

  bool InStep() const { return !FirstFault(); }
  std::optional<Departure> FirstFault() const;
  // Whether a fault other than the index's is found: the index can be rebuilt from
  // USERS.BBS, the others only by cutting or extending files.
  bool FaultBesideIndex() const;
};

StepCheck CheckStep(const FileLengths& lengths, const RecordSizes& sizes = {});

}  // namespace merlan
