#pragma once

// EleBBS's own handling of its user files, for tests that sign callers up and log them on
// and off beside the converter's runs. As EleBBS's public sources have it (user_u.pas, usrext.pas,
// eleuser.pas, global.pas):
// - The files are users.bbs, usersidx.bbs, lastread.bbs and usersele.bbs, all in the
//   directory of the user files; EleBBS writes no usersxi.bbs record of its own. It uses
//   usersele.bbs only when its usrsup script answers a record size above zero.
// - The node's extension buffer is zeroed when the node starts. The shipped usrsup script
//   (records of 251 bytes: a home directory path) fills it when asked for defaults, but the
//   new-user path saves the buffer before it runs the script and puts it back after, so a
//   sign-up appends the buffer as the node held it: zeros for the node's first caller.
//   Only EleUSER's rebuild of the file (-E) keeps the script's defaults.
// - A sign-up appends the caller to USERS.BBS, USERSIDX.BBS, LASTREAD.BBS and last to
//   USERSELE.BBS, each at that file's own end, never at the position of the user record:
//   a USERSELE.BBS that is short gives the caller's record to the user of that slot.
// - A log-on reads the caller's extension record at the caller's position; a read past the
//   end comes short and leaves the node's buffer as it was. A log-off writes the record back
//   at the caller's position: past the end the file grows, the gap filled with zero bytes.
// - The packer reads the users and their extension records side by side and writes those it
//   keeps to new files; past the end of USERSELE.BBS its read fails, and the record read
//   last goes to every user after it.
// Each call opens the files and makes its calls straight to the system, as another program
// would, never through the converter's code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merlan::testing {

struct EleBbsBase {
  std::string directory;          // host directory of the user files
  std::size_t extensionSize = 0;  // what the usrsup script answers; 0: no USERSELE.BBS
};

// The records of a caller's sign-up. `extension` is the node's buffer, of at least
// `extensionSize` bytes. The caller's position in USERS.BBS, from 0.
std::int64_t EleBbsSignUp(const EleBbsBase& base, const std::string& name,
                          std::span<const std::uint8_t> extension);

// A log-on's read of the extension record at `position` into `buffer` (extensionSize
// bytes): left as it was where the file holds no whole record there.
void EleBbsReadExtension(const EleBbsBase& base, std::int64_t position,
                         std::vector<std::uint8_t>& buffer);

// A log-off's write of the extension record at `position`.
void EleBbsWriteExtension(const EleBbsBase& base, std::int64_t position,
                          std::span<const std::uint8_t> record);

// The node's buffer at a sign-up where the script fills nothing: zeros, as EleBBS makes
// it when the node starts.
std::vector<std::uint8_t> EleBbsBlankExtension(const EleBbsBase& base);

// The index checksum EleBBS gives a name (RaCrc in crc_unit.pas): the CRC-32 register
// over the name upper-cased by its own UpCase (cases.pas: a-z and nine letters of code
// page 437, of which it leaves one as it is), before the final complement. Worked out here
// on its own, never through the converter's code.
std::uint32_t EleBbsNameCrc(std::string_view name);

// EleBBS's look-up of a name typed at log-on (SearchUser in user_u.pas): the name trimmed,
// upper-cased and its double blanks made single, then the first index entry whose name or
// handle checksum is the name's, passing over a user with the deleted mark. The user's
// position from 0, or -1.
std::int64_t EleBbsSearchUser(const EleBbsBase& base, std::string_view typed);

// The extension record of each user of USERS.BBS as a log-on of that user reads it, each
// read into a fresh blank buffer.
std::vector<std::vector<std::uint8_t>> EleBbsExtensionsByUser(const EleBbsBase& base);

}  // namespace merlan::testing
