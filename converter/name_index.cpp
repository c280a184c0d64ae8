#include "converter/name_index.h"

#include <algorithm>
#include <array>

#include "common/name_crc.h"
#include "common/user_base_records.h"

namespace merlan {
namespace {

// At least 16 bits of a checksum go into its bucket, so that a position needs to keep
// only the other 16.
constexpr int kLeastBucketBits = 16;
// A bucket holds four users on average at most: a walk stays short, and the buckets
// cost a byte a user.
constexpr std::size_t kUsersPerBucket = 4;

std::uint16_t CheckOf(std::uint32_t mixed) {
  return static_cast<std::uint16_t>(mixed & 0xFFFF);
}

}  // namespace

void NameIndex::Clear() {
  buckets_.clear();
  buckets_.shrink_to_fit();
  nodes_.clear();
  nodes_.shrink_to_fit();
  used_ = 0;
  bucketBits_ = 0;
  count_ = 0;
}

std::uint32_t NameIndex::Mixed(std::uint32_t crc) {
  // Checksums are well spread already; a multiplicative mix guards against patterns. It
  // is one to one, so the mixed value stands for the checksum.
  return crc * 0x9E3779B1u;
}

std::size_t NameIndex::BucketOf(std::uint32_t mixed) const {
  return static_cast<std::size_t>(mixed >> (32 - bucketBits_));
}

void NameIndex::Reserve(std::int64_t positions, std::int64_t users) {
  if (positions <= 0) return;
  int bits = kLeastBucketBits;
  while ((std::size_t{1} << bits) * kUsersPerBucket < static_cast<std::size_t>(users))
    ++bits;
  if (bits > bucketBits_) Rehash(std::size_t{1} << bits);
  // Only the room is taken: pages that no position reaches are never touched.
  nodes_.reserve(kNodeSize * (static_cast<std::size_t>(positions) + 1));
}

void NameIndex::Grow(std::size_t positions) {
  if (Positions() >= positions) return;
  // Within the room reserved nothing moves; past it the nodes double.
  nodes_.resize(kNodeSize * positions);
}

void NameIndex::Rehash(std::size_t buckets) {
  std::vector<std::uint32_t> old = std::move(buckets_);
  const int oldBits = bucketBits_;
  buckets_.assign(buckets, 0);
  bucketBits_ = 0;
  while ((std::size_t{1} << bucketBits_) < buckets)
    ++bucketBits_;
  for (std::size_t bucket = 0; bucket < old.size(); ++bucket) {
    // The old bucket holds the high bits of the mixed checksum, the position the rest.
    const auto high = static_cast<std::uint32_t>(bucket) << (32 - oldBits);
    for (std::uint32_t at = old[bucket]; at != 0;) {
      const std::uint32_t after = Next(at);
      Link(at, high | Check(at));
      at = after;
    }
  }
}

// Puts `position` into its bucket in rising order; false when it is there already.
bool NameIndex::Link(std::uint32_t position, std::uint32_t mixed) {
  std::uint32_t& head = buckets_[BucketOf(mixed)];
  if (head == 0 || position < head) {
    SetNext(position, head);
    head = position;
    return true;
  }
  if (head == position) return false;
  std::uint32_t before = head;
  while (Next(before) != 0 && Next(before) < position)
    before = Next(before);
  if (Next(before) == position) return false;
  SetNext(position, Next(before));
  SetNext(before, position);
  return true;
}

void NameIndex::Add(std::uint32_t crc, std::int32_t position) {
  if (position <= 0) return;
  const auto at = static_cast<std::uint32_t>(position);
  Grow(std::size_t{at} + 1);
  if (buckets_.empty() || (used_ + 1) > buckets_.size() * kUsersPerBucket) {
    Rehash(buckets_.empty() ? std::size_t{1} << kLeastBucketBits : buckets_.size() * 2);
  }
  const std::uint32_t mixed = Mixed(crc);
  // A position holds one checksum; the same user added again changes nothing.
  nodes_[kNodeSize * at + 2] = CheckOf(mixed);
  if (Link(at, mixed)) ++used_;
}

std::int32_t NameIndex::Find(std::uint32_t crc) const {
  if (buckets_.empty()) return -1;
  const std::uint32_t mixed = Mixed(crc);
  const std::uint16_t check = CheckOf(mixed);
  for (std::uint32_t at = buckets_[BucketOf(mixed)]; at != 0; at = Next(at)) {
    if (Check(at) == check) return static_cast<std::int32_t>(at);
  }
  return -1;
}

std::int32_t NameIndex::FindNext(std::int32_t position) const {
  if (position <= 0 || static_cast<std::size_t>(position) >= Positions()) return -1;
  // The positions after it in its bucket share the high bits of its checksum.
  const auto from = static_cast<std::uint32_t>(position);
  const std::uint16_t check = Check(from);
  for (std::uint32_t at = Next(from); at != 0; at = Next(at)) {
    if (Check(at) == check) return static_cast<std::int32_t>(at);
  }
  return -1;
}

std::int32_t NameIndex::FindUserPosition(std::string_view name) const {
  return Find(NameCrc(name));
}

std::int32_t NameIndex::Load(RecordFile& indexFile, std::int64_t freeMemory,
                             const Progress& progress, NameIndex* handles, std::int64_t added) {
  if (handles != nullptr) handles->Clear();
  indexFile.Seek(0);
  Clear();
  const std::int64_t total = indexFile.SizeInRecords();
  // Room for every record and every user the run may add from the start, so that the
  // chains are never moved and never held twice; the buckets double as users are added.
  if (total + added > 0) Reserve(total + added, total);
  nodes_.resize(kNodeSize);  // position 0 is none
  std::int64_t remaining = freeMemory;
  bool memoryLeft = remaining > kBytesPerEntry;
  std::array<std::uint8_t, kIndexRecordSize> record{};
  while (!indexFile.Eof() && memoryLeft) {
    ++count_;
    progress(indexFile.Position(), total);
    indexFile.Read(record);
    const RaIndexRecord entry = RaIndexRecord::Decode(record);
    // Until the position is linked, its next holds its whole mixed checksum.
    const std::uint32_t mixed = Mixed(entry.NameCrc);
    nodes_.push_back(static_cast<std::uint16_t>(mixed & 0xFFFF));
    nodes_.push_back(static_cast<std::uint16_t>(mixed >> 16));
    nodes_.push_back(CheckOf(mixed));
    if (handles != nullptr && entry.HandleCrc != entry.NameCrc)
      handles->Add(entry.HandleCrc, count_);
    remaining -= kBytesPerEntry;
    memoryLeft = remaining > kBytesPerEntry;
  }
  // Linked from the last user down, each in front of its bucket: the buckets come out
  // lowest first without a walk along them.
  if (buckets_.empty() && count_ > 0) Reserve(count_, count_);
  for (std::int32_t position = count_; position > 0; --position) {
    const auto at = static_cast<std::uint32_t>(position);
    std::uint32_t& head = buckets_[BucketOf(Next(at))];
    SetNext(at, head);
    head = at;
  }
  used_ = static_cast<std::size_t>(count_);
  return count_;
}

}  // namespace merlan
