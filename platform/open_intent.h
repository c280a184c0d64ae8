#pragma once

#include <cstdint>

namespace merlan {

// What an open asks of the file, in the program's own terms; each host turns it into its
// own flags. Every open file is the program's alone: a program it starts never inherits it.
enum class OpenIntent : std::uint16_t {
  kRead = 1 << 0,
  kWrite = 1 << 1,
  kReadWrite = kRead | kWrite,
  kCreate = 1 << 2,       // makes the file when there is none
  kExclusive = 1 << 3,    // with kCreate: fails (EEXIST) rather than open a file that is there
  kTruncate = 1 << 4,     // empties the file
  kAppend = 1 << 5,       // every write goes to the end
  kNoFollow = 1 << 6,     // a symbolic link of the name is refused (ELOOP), not followed
  kDirectory = 1 << 7,    // only a directory opens, to make its entries durable
  kNonBlocking = 1 << 8,  // a pipe or a device does not make the open wait
};

constexpr OpenIntent operator|(OpenIntent left, OpenIntent right) {
  return static_cast<OpenIntent>(static_cast<std::uint16_t>(left) |
                                 static_cast<std::uint16_t>(right));
}

// Whether `intent` asks for every part of `part`.
constexpr bool Asks(OpenIntent intent, OpenIntent part) {
  return (static_cast<std::uint16_t>(intent) & static_cast<std::uint16_t>(part)) ==
         static_cast<std::uint16_t>(part);
}

inline constexpr OpenIntent kCreateNew = OpenIntent::kCreate | OpenIntent::kExclusive;

}  // namespace merlan
