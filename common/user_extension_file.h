#pragma once

// USERSELE.BBS, EleBBS's user-extension file: where the board runs its usrsup script it
// keeps one record per user beside the user files, record k belonging to the user of
// record k of USERS.BBS. Only the script knows the record's size (EleBBS asks it at each
// start), so MERLAN takes it from the file itself where the file tells it, else from
// MERLAN_USERSELE_SIZE, else the size of the script EleBBS ships.
//
// A new user's record is all zero bytes: EleBBS zeroes each node's extension buffer when
// the node starts and writes it out as it stands at a sign-up where the script fills
// nothing, and its own rebuild of the file starts every record from zeros too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace merlan {

inline constexpr const char* kUserExtensionSizeVariable = "MERLAN_USERSELE_SIZE";
// The record of the usrsup script in EleBBS's distribution.
inline constexpr std::size_t kShippedExtensionSize = 251;
// EleBBS holds a user's extension in a buffer of this many bytes.
inline constexpr std::size_t kLargestExtensionSize = 1024;

enum class ExtensionSizeSource : std::uint8_t {
  kFile,            // the file holds whole records of this size for every user
  kVariable,        // MERLAN_USERSELE_SIZE
  kShippedExample,  // neither tells: the shipped script's size
};

enum class ExtensionFault : std::uint8_t {
  kNone,
  kBadVariable,    // MERLAN_USERSELE_SIZE is not a size from 1 to 1024
  kPartRecord,     // the file does not end on a record of the size chosen
  kMoreThanUsers,  // it holds more records than USERS.BBS holds users
};

// How USERSELE.BBS is to be read, and whether it can be kept in step.
struct ExtensionLayout {
  std::size_t recordSize = 0;  // 0 with kBadVariable
  ExtensionSizeSource source = ExtensionSizeSource::kFile;
  ExtensionFault fault = ExtensionFault::kNone;
  std::int64_t records = 0;  // the whole records the file holds at that size
  // The users of USERS.BBS that have no record yet: a file left behind by appends that
  // never reached it.
  std::int64_t missing = 0;
};

// The layout of a USERSELE.BBS of `fileBytes` bytes beside `users` users, with the
// variable's text if it is set. The file tells its size when it divides into `users`
// records of 1 to 1024 bytes. A variable that is set is taken over that when the file
// also holds whole records of the variable's size, no more than there are users: a file
// left short can divide evenly by chance.
ExtensionLayout ChooseExtensionLayout(std::int64_t users, std::int64_t fileBytes,
                                      const std::optional<std::string>& variable);

// "the file's length", "MERLAN_USERSELE_SIZE", "EleBBS's shipped usrsup script"
const char* SourceText(ExtensionSizeSource source);

}  // namespace merlan
