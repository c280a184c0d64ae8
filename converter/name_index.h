#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/record_file.h"

namespace merlan {

// The name checksums of the user base. Each checksum leads to every position that holds
// it, lowest first, so that a name can be verified against the users that share its
// checksum; a lookup costs the same whatever the size of the base.
class NameIndex {
 public:
  using Progress = std::function<void(std::int64_t position, std::int64_t total)>;

  // Bytes that the memory estimate counts for every index record.
  static constexpr std::int64_t kBytesPerEntry = 8;

  void Clear();
  // Room for positions up to `positions`, so that adding them never moves the chains;
  // the buckets are made for `users` and double as users are added.
  void Reserve(std::int64_t positions, std::int64_t users);

  // Reads USERSIDX.BBS from its start while more than 8 bytes of the free memory figure
  // remain, counting it down by 8 for every record; returns the number of records read.
  // `handles`, when given, gets the handle checksums that are not the name's. `added` is
  // how many users the run may add at most, for whom the index makes room at once.
  std::int32_t Load(RecordFile& indexFile, std::int64_t freeMemory, const Progress& progress,
                    NameIndex* handles = nullptr, std::int64_t added = 0);

  // The 1-based position of the first user whose name checksum is `crc`, or -1.
  std::int32_t Find(std::uint32_t crc) const;
  // The next position after `position` with the same checksum, or -1.
  std::int32_t FindNext(std::int32_t position) const;
  // Find of a plain name's checksum under the a-z rule.
  std::int32_t FindUserPosition(std::string_view name) const;

  // Records a user at `position` behind the users that already have the checksum.
  void Add(std::uint32_t crc, std::int32_t position);

  std::int32_t IndexCount() const { return count_; }

 private:
  static std::uint32_t Mixed(std::uint32_t crc);
  std::size_t BucketOf(std::uint32_t mixed) const;
  void Rehash(std::size_t buckets);
  bool Link(std::uint32_t position, std::uint32_t mixed);
  void Grow(std::size_t positions);

  // Chained by bucket: buckets_ holds the lowest position of each bucket (0: none); each
  // position's node, three 16-bit words, the next position in its bucket (0: none) and
  // the low 16 bits of its mixed checksum, which with the bucket's at least 16 bits make
  // the whole checksum; so a user costs 6 bytes beside its share of a bucket, a step of a
  // walk touches one place, and the chains are built only once.
  static constexpr std::size_t kNodeSize = 3;
  std::size_t Positions() const { return nodes_.size() / kNodeSize; }
  std::uint32_t Next(std::uint32_t at) const {
    return nodes_[kNodeSize * at] | static_cast<std::uint32_t>(nodes_[kNodeSize * at + 1]) << 16;
  }
  void SetNext(std::uint32_t at, std::uint32_t next) {
    nodes_[kNodeSize * at] = static_cast<std::uint16_t>(next & 0xFFFF);
    nodes_[kNodeSize * at + 1] = static_cast<std::uint16_t>(next >> 16);
  }
  std::uint16_t Check(std::uint32_t at) const { return nodes_[kNodeSize * at + 2]; }

  std::vector<std::uint32_t> buckets_;
  std::vector<std::uint16_t> nodes_;
  std::size_t used_ = 0;
  int bucketBits_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace merlan
