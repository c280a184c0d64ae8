/*
 * Plays the board's part on the user files with plain POSIX calls, so that tests can mix its
 * sign-ups, log-ons and log-offs with other work on the same directory. Records carry no key: a
 * user's position times the record size is the offset, and that one number ties the user, index
 * and extension records together. A sign-up appends to the files in turn and returns the position,
 * a search finds it again, and the extension calls take it. Nothing is kept between calls but what
 * the files hold. A failed open, stat or write throws std::runtime_error, while a short read is
 * left to the caller.
 */
#include "tests/support/elebbs_user_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "common/upcase_rules.h"
#include "common/user_base_records.h"

namespace merlan::testing {
namespace {

std::string PathOf(const EleBbsBase& base, const char* name) {
  return base.directory + "/" + name;
}

// An open file that the board closes after each record, as EleBBS does.
class BoardFile {
 public:
  // The default flags lack O_CREAT, so a missing file throws instead of being made: the files must
  // exist beforehand. The 0644 counts only if a caller adds O_CREAT.
  BoardFile(const EleBbsBase& base, const char* name, int flags = O_RDWR)
      : fd_(open(PathOf(base, name).c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error(std::string("EleBBS cannot open ") + name);
  }
  // One object owns the descriptor; a copy would close the same number twice.
  BoardFile(const BoardFile&) = delete;
  BoardFile& operator=(const BoardFile&) = delete;
  ~BoardFile() { close(fd_); }

  std::int64_t Length() const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) throw std::runtime_error("EleBBS cannot stat a user file");
    return static_cast<std::int64_t>(status.st_size);
  }
  // As many bytes as the file holds there, up to `bytes.size()`.
  std::size_t ReadAt(std::span<std::uint8_t> bytes, std::int64_t offset) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = pread(fd_, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      // The end of the file (0) and a read error (-1) both end the loop, so the caller sees either
      // one only as a count below the size asked for.
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  void WriteAt(std::span<const std::uint8_t> bytes, std::int64_t offset) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      // Zero counts as a failure too, or the loop would repeat without moving on.
      if (put <= 0) throw std::runtime_error("EleBBS cannot write a user file");
      done += static_cast<std::size_t>(put);
    }
  }
  void Append(std::span<const std::uint8_t> bytes) const { WriteAt(bytes, Length()); }

 private:
  int fd_ = -1;
};

std::int64_t Offset(std::int64_t position, std::size_t size) {
  return position * static_cast<std::int64_t>(size);
}

// EleBBS's UpCase of one code page 437 character: a-z, and its table of nine small letters
// beyond ASCII, whose third entry (a circumflex) it maps to itself.
unsigned char EleBbsUpCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  // The two tables pair up by index and must keep the same length and order: 0x81 at index 0 gives
  // 0x9A, and 0x83 at index 2 gives itself.
  constexpr unsigned char kSmall[] = {0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
  constexpr unsigned char kCapital[] = {0x9A, 0x90, 0x83, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};
  for (std::size_t i = 0; i < sizeof kSmall; ++i) {
    if (c == kSmall[i]) return kCapital[i];
  }
  return c;
}

// Built byte by byte, so the host's byte order does not matter: 78 56 34 12 in the file gives
// 0x12345678.
std::uint32_t LoadLittle32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::int64_t EleBbsSignUp(const EleBbsBase& base, const std::string& name,
                          std::span<const std::uint8_t> extension) {
  RaUserRecord user;
  user.SetName(name);
  user.SetHandle(name);
  user.SetSecurity(10);
  std::int64_t position = 0;
  {
    const BoardFile users(base, kUsersFileName);
    // Taken before the append, so it is the place of the record about to be added: with two
    // records there, the new one is at 2.
    position = users.Length() / static_cast<std::int64_t>(kUserRecordSize);
    users.Append(user.bytes);
  }
  // Name and handle are the same at a sign-up, so the entry holds one checksum twice.
  const auto entry = RaIndexRecord{EleBbsNameCrc(name), EleBbsNameCrc(name)}.Encode();
  BoardFile(base, kIndexFileName).Append(entry);
  const std::vector<std::uint8_t> lastRead(kLastReadRecordSize, 0);
  BoardFile(base, kLastReadFileName).Append(lastRead);
  if (base.extensionSize > 0) {
    BoardFile(base, kEleBbsUserFileName).Append(extension.first(base.extensionSize));
  }
  return position;
}

std::uint32_t EleBbsNameCrc(std::string_view name) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char character : name) {
    crc ^= EleBbsUpCase(static_cast<unsigned char>(character));
    // Bits leave at the low end, so the constant is the CRC-32 polynomial in reversed bit order.
    // An empty name skips the loops and gives 0xFFFFFFFF.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320U : 0);
  }
  return crc;
}

std::int64_t EleBbsSearchUser(const EleBbsBase& base, std::string_view typed) {
  const std::size_t first = typed.find_first_not_of(' ');
  const std::size_t last = typed.find_last_not_of(' ');
  std::string name;
  if (first != std::string_view::npos) {
    for (const char character : typed.substr(first, last - first + 1)) {
      // The outer blanks are gone by now, so this meets only runs inside the name: "  ann   lee "
      // becomes "ANN LEE".
      if (character == ' ' && !name.empty() && name.back() == ' ') continue;
      name += static_cast<char>(EleBbsUpCase(static_cast<unsigned char>(character)));
    }
  }
  const std::uint32_t crc = EleBbsNameCrc(name);
  const BoardFile index(base, kIndexFileName, O_RDONLY);
  const BoardFile users(base, kUsersFileName, O_RDONLY);
  const std::int64_t entries = index.Length() / static_cast<std::int64_t>(kIndexRecordSize);
  for (std::int64_t position = 0; position < entries; ++position) {
    std::uint8_t entry[kIndexRecordSize] = {};
    index.ReadAt(entry, Offset(position, kIndexRecordSize));
    // Only checksums are compared, never the names, so of two users whose checksums collide the
    // one at the lower position is found.
    if (LoadLittle32(entry) != crc && LoadLittle32(entry + 4) != crc) continue;
    // Stays 0 when the users file ends before this record, so an index entry without a user record
    // counts as not deleted.
    std::uint8_t attribute = 0;
    // The deleted mark is bit 0 of the user's Attribute, at byte 434 of the record.
    users.ReadAt({&attribute, 1}, Offset(position, kUserRecordSize) + 434);
    if ((attribute & 1) == 0) return position;
  }
  return -1;
}

void EleBbsReadExtension(const EleBbsBase& base, std::int64_t position,
                         std::vector<std::uint8_t>& buffer) {
  const BoardFile file(base, kEleBbsUserFileName, O_RDONLY);
  std::vector<std::uint8_t> record(base.extensionSize);
  // A short read is no error to EleBBS: the buffer keeps what the read did not reach.
  const std::size_t got = file.ReadAt(record, Offset(position, base.extensionSize));
  buffer.resize(base.extensionSize);
  // With a size of 251 and 100 bytes read, bytes 100 to 250 of `buffer` keep what they held; the
  // resize adds zeros only where the buffer was shorter.
  std::copy_n(record.begin(), got, buffer.begin());
}

void EleBbsWriteExtension(const EleBbsBase& base, std::int64_t position,
                          std::span<const std::uint8_t> record) {
  BoardFile(base, kEleBbsUserFileName)
      .WriteAt(record.first(base.extensionSize), Offset(position, base.extensionSize));
}

std::vector<std::uint8_t> EleBbsBlankExtension(const EleBbsBase& base) {
  return std::vector<std::uint8_t>(base.extensionSize, 0);
}

std::vector<std::vector<std::uint8_t>> EleBbsExtensionsByUser(const EleBbsBase& base) {
  // The users file sets the number of rows, so a user past the end of a shorter extension file
  // still gets one, all zeros.
  const std::int64_t users = BoardFile(base, kUsersFileName, O_RDONLY).Length() /
                             static_cast<std::int64_t>(kUserRecordSize);
  std::vector<std::vector<std::uint8_t>> records;
  for (std::int64_t position = 0; position < users; ++position) {
    std::vector<std::uint8_t> buffer = EleBbsBlankExtension(base);
    EleBbsReadExtension(base, position, buffer);
    records.push_back(std::move(buffer));
  }
  return records;
}

}  // namespace merlan::testing
