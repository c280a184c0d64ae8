#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/record_file.h"

namespace merlan {

// The name checksums of the user base, each mapped to the first (lowest) position that
// holds it, so a lookup costs the same whatever the size of the base.
class NameIndex {
 public:
  using Progress = std::function<void(std::int64_t position, std::int64_t total)>;

  // Bytes that the memory estimate counts for every index record.
  static constexpr std::int64_t kBytesPerEntry = 8;

  void Clear();

  // Reads USERSIDX.BBS from its start while more than 8 bytes of the free memory figure
  // remain, counting it down by 8 for every record; returns the number of records read.
  std::int32_t Load(RecordFile& indexFile, std::int64_t freeMemory, const Progress& progress);

  // The 1-based position of the first user whose name checksum is `crc`, or -1.
  std::int32_t Find(std::uint32_t crc) const;
  // FindUserPosition of a plain name.
  std::int32_t FindUserPosition(std::string_view name) const;

  // Records a user at `position` unless an earlier one has the same checksum.
  void Add(std::uint32_t crc, std::int32_t position);

  std::int32_t IndexCount() const { return count_; }

 private:
  void Grow();
  std::size_t SlotOf(std::uint32_t crc) const;

  // Open addressing: each slot holds the checksum in the high half and the position in
  // the low half; position 0 marks a free slot.
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace merlan
