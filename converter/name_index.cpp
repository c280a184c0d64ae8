#include "converter/name_index.h"

#include <algorithm>
#include <array>

#include "common/name_crc.h"
#include "common/user_base_records.h"

namespace merlan {
namespace {

constexpr int kLeastBucketBits = 10;
// A bucket holds two users on average at most, so that a walk stays short.
constexpr std::size_t kUsersPerBucket = 2;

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

std::size_t NameIndex::BucketOf(std::uint32_t crc) const {
  // Checksums are well spread already; a multiplicative mix guards against patterns.
  const std::uint32_t mixed = crc * 0x9E3779B1u;
  return static_cast<std::size_t>(mixed >> (32 - bucketBits_));
}

void NameIndex::Reserve(std::int64_t positions) {
  if (positions <= 0) return;
  const auto wanted = static_cast<std::size_t>(positions);
  int bits = kLeastBucketBits;
  while ((std::size_t{1} << bits) * kUsersPerBucket < wanted)
    ++bits;
  if (bits > bucketBits_) Rehash(std::size_t{1} << bits);
  // Only the room is taken: pages that no position reaches are never touched.
  nodes_.reserve(wanted + 1);
}

void NameIndex::Rehash(std::size_t buckets) {
  std::vector<std::uint32_t> old = std::move(buckets_);
  buckets_.assign(buckets, 0);
  bucketBits_ = 0;
  while ((std::size_t{1} << bucketBits_) < buckets)
    ++bucketBits_;
  for (const std::uint32_t head : old) {
    for (std::uint32_t at = head; at != 0;) {
      const std::uint32_t after = nodes_[at].next;
      Link(at);
      at = after;
    }
  }
}

// Puts `position` into its bucket in rising order; false when it is there already.
bool NameIndex::Link(std::uint32_t position) {
  std::uint32_t& head = buckets_[BucketOf(nodes_[position].crc)];
  if (head == 0 || position < head) {
    nodes_[position].next = head;
    head = position;
    return true;
  }
  if (head == position) return false;
  std::uint32_t before = head;
  while (nodes_[before].next != 0 && nodes_[before].next < position)
    before = nodes_[before].next;
  if (nodes_[before].next == position) return false;
  nodes_[position].next = nodes_[before].next;
  nodes_[before].next = position;
  return true;
}

void NameIndex::Add(std::uint32_t crc, std::int32_t position) {
  if (position <= 0) return;
  const auto at = static_cast<std::uint32_t>(position);
  if (nodes_.size() <= at) {
    nodes_.resize(std::max<std::size_t>(at + 1, nodes_.size() + nodes_.size() / 2));
  }
  if (buckets_.empty() || (used_ + 1) > buckets_.size() * kUsersPerBucket) {
    Rehash(buckets_.empty() ? std::size_t{1} << kLeastBucketBits : buckets_.size() * 2);
  }
  // A position holds one checksum; the same user added again changes nothing.
  nodes_[at].crc = crc;
  if (Link(at)) ++used_;
}

std::int32_t NameIndex::Find(std::uint32_t crc) const {
  if (buckets_.empty()) return -1;
  for (std::uint32_t at = buckets_[BucketOf(crc)]; at != 0; at = nodes_[at].next) {
    if (nodes_[at].crc == crc) return static_cast<std::int32_t>(at);
  }
  return -1;
}

std::int32_t NameIndex::FindNext(std::int32_t position) const {
  if (position <= 0 || static_cast<std::size_t>(position) >= nodes_.size()) return -1;
  const Node& node = nodes_[static_cast<std::size_t>(position)];
  for (std::uint32_t at = node.next; at != 0; at = nodes_[at].next) {
    if (nodes_[at].crc == node.crc) return static_cast<std::int32_t>(at);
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
  // table is never rebuilt and never held twice.
  if (total + added > 0) Reserve(total + added);
  nodes_.push_back({});  // position 0 is none
  std::int64_t remaining = freeMemory;
  bool memoryLeft = remaining > kBytesPerEntry;
  std::array<std::uint8_t, kIndexRecordSize> record{};
  while (!indexFile.Eof() && memoryLeft) {
    ++count_;
    progress(indexFile.Position(), total);
    indexFile.Read(record);
    const RaIndexRecord entry = RaIndexRecord::Decode(record);
    nodes_.push_back({entry.NameCrc, 0});
    if (handles != nullptr && entry.HandleCrc != entry.NameCrc)
      handles->Add(entry.HandleCrc, count_);
    remaining -= kBytesPerEntry;
    memoryLeft = remaining > kBytesPerEntry;
  }
  // Linked from the last user down, each in front of its bucket: the buckets come out
  // lowest first without a walk along them.
  if (buckets_.empty() && count_ > 0) Reserve(count_);
  for (std::int32_t position = count_; position > 0; --position) {
    Node& node = nodes_[static_cast<std::size_t>(position)];
    std::uint32_t& head = buckets_[BucketOf(node.crc)];
    node.next = head;
    head = static_cast<std::uint32_t>(position);
  }
  used_ = static_cast<std::size_t>(count_);
  return count_;
}

}  // namespace merlan
