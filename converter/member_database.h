#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/scrambler.h"
#include "platform/record_file.h"

namespace merlan {

inline constexpr const char* kMemberDatabaseName = "USERS.KRA";
inline constexpr std::size_t kHeaderTrailerLength = 0;
inline constexpr std::size_t kMemberTrailerLength = 11;

// One record of the member database: its texts in file order (each 0 to 255 bytes).
struct KoraUserRecord {
  std::vector<std::string> texts;
};

// The fixed tail of a member record, each field stored as a scrambled number and decoded
// from its own bytes.
struct MemberTrailer {
  std::array<std::uint8_t, kMemberTrailerLength> bytes{};

  std::int32_t MemberNumber() const { return Field(0, 4); }
  std::uint16_t SecurityLevel() const { return static_cast<std::uint16_t>(Field(4, 2)); }
  std::int32_t ExpiryDate() const { return Field(6, 4); }
  std::uint8_t ActionCode() const { return static_cast<std::uint8_t>(Field(10, 1)); }

 private:
  std::int32_t Field(std::size_t offset, std::size_t width) const {
    return DecodeScrambledNumber(std::span(bytes).subspan(offset, width));
  }
};

// The member database as a stream of bytes, fetched from the file front to back in
// blocks of 64 KiB, so that the bytes of a record cost memory reads and not file calls.
// The file is open with one-byte records; the stream starts at its start and owns the
// file's position from then on.
class KoraStream {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  explicit KoraStream(RecordFile& file);

  // Bytes from the start of the file.
  std::int64_t Position() const { return blockStart_ + static_cast<std::int64_t>(offset_); }
  bool Eof() const { return Position() >= size_; }
  std::int64_t Size() const { return size_; }
  // Moves to a byte position; a position inside the block in hand costs nothing.
  void Seek(std::int64_t position);

  // Each read yields false, with the stream at its end, when fewer bytes remain.
  bool ReadByte(std::uint8_t& value) {
    if (offset_ == length_ && !Fill()) return false;
    value = block_[offset_++];
    return true;
  }
  bool Read(std::span<std::uint8_t> bytes) {
    if (bytes.size() > length_ - offset_) return ReadAcross(bytes);
    if (!bytes.empty()) std::memcpy(bytes.data(), block_.data() + offset_, bytes.size());
    offset_ += bytes.size();
    return true;
  }
  bool Skip(std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > length_ - offset_) {
      return SkipAcross(count);
    }
    offset_ += static_cast<std::size_t>(count);
    return true;
  }

 private:
  // Fetches the block that starts at the position; false at the end of the file.
  bool Fill();
  bool ReadAcross(std::span<std::uint8_t> bytes);
  bool SkipAcross(std::int64_t count);

  RecordFile& file_;
  std::int64_t size_ = 0;
  std::vector<std::uint8_t> block_;
  std::size_t length_ = 0;  // of the bytes in block_ that hold the file
  std::int64_t blockStart_ = 0;
  std::size_t offset_ = 0;  // of the position in block_
};

// Reads the record at the stream's position into `record`, whose texts reuse their
// storage, and copies its trailer. False, with the stream at its end, when the file ends
// inside the record.
bool ReadKoraRecord(KoraStream& stream, KoraUserRecord& record, std::span<std::uint8_t> trailer);
// The same into a record of its own; nothing when the file ends inside the record.
std::optional<KoraUserRecord> ReadKoraRecord(KoraStream& stream, std::span<std::uint8_t> trailer);

// Text `index` counted from 1; the empty text beyond the record's texts.
std::string_view KoraRecordText(const KoraUserRecord& record, std::size_t index);

// Why a member database is refused.
enum class KoraFault : std::uint8_t {
  kNone,
  kEmpty,
  kCutShort,    // the file ends inside a record
  kOtherKind,   // the kind tag is not the settings' signature
  kOtherBuild,  // made for another build of the converter
};

struct KoraHeader {
  bool accepted = false;
  std::int32_t memberCount = 0;
  KoraFault fault = KoraFault::kNone;
  // The refused kind tag or build date as the header holds it, unscrambled.
  std::string found;
};

// Reads the three header records from the start of the file: the kind tag must unscramble
// like `signature`, the date like this build's date, and the third holds the member count.
// When accepted, the stream stands at the first member record.
KoraHeader ValidateKoraHeader(KoraStream& stream, std::string_view signature);

struct MemberFraming {
  bool whole = true;              // the file ends exactly after a trailer
  std::int64_t wholeMembers = 0;  // member records before the end or the cut
};

// Walks the framing of every member record from the position to the end, without keeping
// anything. The position is restored.
MemberFraming CheckMemberFraming(KoraStream& stream);

// The member count text: a signed 32-bit decimal number after optional blanks; 0 otherwise.
std::int32_t ParseMemberCount(std::string_view text);

}  // namespace merlan
