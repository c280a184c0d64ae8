/*
 * Reads length-prefixed records through a stream that holds one block at a time. The inline reads
 * of KoraStream work inside that block and turn to Fill, ReadAcross and SkipAcross at its edge.
 * ReadKoraRecord builds records on them, while CheckMemberFraming walks the same framing and keeps
 * only a count.
 */
#include "common/member_database_reader.h"

#include <algorithm>

#include "common/decimal_text.h"

namespace merlan {

KoraStream::KoraStream(RecordFile& file)
    : file_(&file),
      size_(file.SizeInRecords() * static_cast<std::int64_t>(file.recordSize())),
      block_(kBlockSize),
      data_(block_.data()) {}

KoraStream::KoraStream(std::span<const std::uint8_t> bytes)
    : size_(static_cast<std::int64_t>(bytes.size())), data_(bytes.data()), length_(bytes.size()) {}

void KoraStream::Seek(std::int64_t position) {
  const auto inBlock = position - blockStart_;
  // A position just past the block is accepted as well; the next read then finds offset_ equal to
  // length_ and calls Fill.
  if (inBlock >= 0 && inBlock <= static_cast<std::int64_t>(length_)) {
    offset_ = static_cast<std::size_t>(inBlock);
    return;
  }
  length_ = 0;
  blockStart_ = position;
  offset_ = 0;
}

bool KoraStream::Fill() {
  if (file_ == nullptr) return false;
  // Taken first, since Position() is computed from the two members reset below. length_ stays 0
  // until the read is done, so a read that throws leaves an empty block.
  const std::int64_t position = Position();
  length_ = 0;
  blockStart_ = position;
  offset_ = 0;
  const std::int64_t left = size_ - position;
  if (left <= 0) return false;
  const auto length = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlockSize));
  file_->Seek(position);
  file_->Read({block_.data(), length});
  length_ = length;
  return true;
}

bool KoraStream::ReadAcross(std::span<std::uint8_t> bytes) {
  // Checked before any copying, so the loop below cannot meet the end of the file. For 10 bytes
  // with 4 left in the block, it copies 4, fetches the next block and copies 6.
  if (size_ - Position() < static_cast<std::int64_t>(bytes.size())) {
    Seek(size_);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (offset_ == length_) Fill();
    const std::size_t count = std::min(bytes.size() - done, length_ - offset_);
    std::memcpy(bytes.data() + done, data_ + offset_, count);
    offset_ += count;
    done += count;
  }
  return true;
}

bool KoraStream::SkipAcross(std::int64_t count) {
  if (size_ - Position() < count) {
    Seek(size_);
    return false;
  }
  Seek(Position() + count);
  return true;
}

// After a false return `record` may hold part of the cut record, so its texts must not be used.
bool ReadKoraRecord(KoraStream& stream, KoraUserRecord& record, std::span<std::uint8_t> trailer) {
  std::uint8_t count = 0;
  if (!stream.ReadByte(count)) return false;
  record.texts.resize(count);
  for (std::string& text : record.texts) {
    std::uint8_t length = 0;
    if (!stream.ReadByte(length)) return false;
    text.resize(length);
    if (!stream.Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) return false;
  }
  return stream.Read(trailer);
}

std::optional<KoraUserRecord> ReadKoraRecord(KoraStream& stream, std::span<std::uint8_t> trailer) {
  KoraUserRecord record;
  if (!ReadKoraRecord(stream, record, trailer)) return std::nullopt;
  return record;
}

std::int32_t ParseMemberCount(std::string_view text) {
  constexpr DecimalRules kCountRules{.leadingBlanks = true, .sign = DecimalSign::kPlusThenMinus};
  // A text that breaks the rules has the value 0, and the default range is that of 32 bits, so the
  // cast loses nothing: "  42" gives 42, "42 " gives 0.
  return static_cast<std::int32_t>(ReadDecimal(text, kCountRules).value);
}

// The stream must stand past the header records, which have no trailer: here 11 trailer bytes are
// expected after each record's texts.
MemberFraming CheckMemberFraming(KoraStream& stream) {
  const std::int64_t start = stream.Position();
  MemberFraming framing;
  while (framing.whole && !stream.Eof()) {
    std::uint8_t count = 0;
    bool whole = stream.ReadByte(count);
    for (int i = 0; whole && i < count; ++i) {
      std::uint8_t length = 0;
      whole = stream.ReadByte(length) && stream.Skip(length);
    }
    framing.whole = whole && stream.Skip(kMemberTrailerLength);
    if (framing.whole) ++framing.wholeMembers;
  }
  stream.Seek(start);
  return framing;
}

}  // namespace merlan
