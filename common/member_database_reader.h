#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/member_database_layout.h"
#include "platform/record_file.h"

namespace merlan {

// The member database as a stream of bytes, fetched from the file front to back in
// blocks of 64 KiB, so that the bytes of a record cost memory reads and not file calls;
// or the bytes of one already in memory. The file is open with one-byte records; the
// stream starts at its start and owns the file's position from then on.
class KoraStream {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  explicit KoraStream(RecordFile& file);
  // The bytes must outlive the stream.
  explicit KoraStream(std::span<const std::uint8_t> bytes);

  // Bytes from the start of the file.
  std::int64_t Position() const { return blockStart_ + static_cast<std::int64_t>(offset_); }
  bool Eof() const { return Position() >= size_; }
  std::int64_t Size() const { return size_; }
  // Moves to a byte position; a position inside the block in hand costs nothing.
  void Seek(std::int64_t position);

  // Each read yields false, with the stream at its end, when fewer bytes remain.
  bool ReadByte(std::uint8_t& value) {
    if (offset_ == length_ && !Fill()) return false;
    value = data_[offset_++];
    return true;
  }
  bool Read(std::span<std::uint8_t> bytes) {
    if (bytes.size() > length_ - offset_) return ReadAcross(bytes);
    if (!bytes.empty()) std::memcpy(bytes.data(), data_ + offset_, bytes.size());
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

  RecordFile* file_ = nullptr;  // none for bytes in memory, which are one block
  std::int64_t size_ = 0;
  std::vector<std::uint8_t> block_;
  const std::uint8_t* data_ = nullptr;  // the block in hand
  std::size_t length_ = 0;              // of the bytes in the block that hold the file
  std::int64_t blockStart_ = 0;
  std::size_t offset_ = 0;  // of the position in the block
};

// Reads the record at the stream's position into `record`, whose texts reuse their
// storage, and copies its trailer. False, with the stream at its end, when the file ends
// inside the record.
bool ReadKoraRecord(KoraStream& stream, KoraUserRecord& record, std::span<std::uint8_t> trailer);
// The same into a record of its own; nothing when the file ends inside the record.
std::optional<KoraUserRecord> ReadKoraRecord(KoraStream& stream, std::span<std::uint8_t> trailer);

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
