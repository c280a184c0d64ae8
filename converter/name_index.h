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

  // Reads USERSIDX.BBS from its start while more than 8 bytes of the free memory figure
  // remain, counting it down by 8 for every record; returns the number of records read.
  // `handles`, when given, gets the handle checksums that are not the name's.
  std::int32_t Load(RecordFile& indexFile, std::int64_t freeMemory, const Progress& progress,
                    NameIndex* handles = nullptr);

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
  void Grow();
  std::size_t SlotOf(std::uint32_t crc) const;

  // Open addressing: each slot holds the checksum in the high half and its lowest
  // position in the low half; position 0 marks a free slot. next_[p] holds the position
  // after p with the same checksum (0: none).
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint32_t> next_;
  std::size_t used_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace merlan
