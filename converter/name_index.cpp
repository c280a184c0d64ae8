#include "converter/name_index.h"

#include <array>

#include "common/name_crc.h"
#include "common/user_base_records.h"

namespace merlan {
namespace {

constexpr std::size_t kInitialSlots = 1024;

std::uint32_t PositionOf(std::uint64_t slot) {
  return static_cast<std::uint32_t>(slot);
}
std::uint32_t CrcOf(std::uint64_t slot) {
  return static_cast<std::uint32_t>(slot >> 32);
}

}  // namespace

void NameIndex::Clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
  count_ = 0;
}

std::size_t NameIndex::SlotOf(std::uint32_t crc) const {
  // Checksums are well spread already; a multiplicative mix guards against patterns.
  const std::uint64_t mixed = static_cast<std::uint64_t>(crc) * 0x9E3779B97F4A7C15ull;
  std::size_t slot = static_cast<std::size_t>(mixed >> 32) & (slots_.size() - 1);
  while (PositionOf(slots_[slot]) != 0 && CrcOf(slots_[slot]) != crc) {
    slot = (slot + 1) & (slots_.size() - 1);
  }
  return slot;
}

void NameIndex::Grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? kInitialSlots : old.size() * 2, 0);
  for (const std::uint64_t entry : old) {
    if (PositionOf(entry) != 0) slots_[SlotOf(CrcOf(entry))] = entry;
  }
}

void NameIndex::Add(std::uint32_t crc, std::int32_t position) {
  if (position <= 0) return;
  // Kept at most half full so that probes stay short.
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  std::uint64_t& slot = slots_[SlotOf(crc)];
  if (PositionOf(slot) != 0) return;
  slot = (static_cast<std::uint64_t>(crc) << 32) | static_cast<std::uint32_t>(position);
  ++used_;
}

std::int32_t NameIndex::Find(std::uint32_t crc) const {
  if (slots_.empty()) return -1;
  const std::uint64_t slot = slots_[SlotOf(crc)];
  return PositionOf(slot) == 0 ? -1 : static_cast<std::int32_t>(PositionOf(slot));
}

std::int32_t NameIndex::FindUserPosition(std::string_view name) const {
  return Find(NameCrc(name));
}

std::int32_t NameIndex::Load(RecordFile& indexFile, std::int64_t freeMemory,
                             const Progress& progress) {
  indexFile.Seek(0);
  Clear();
  const std::int64_t total = indexFile.SizeInRecords();
  // Room for every record from the start, so that loading never rebuilds the table.
  if (total > 0) {
    std::size_t slots = kInitialSlots;
    while (slots < static_cast<std::size_t>(total) * 2)
      slots *= 2;
    slots_.assign(slots, 0);
  }
  std::int64_t remaining = freeMemory;
  bool memoryLeft = remaining > kBytesPerEntry;
  std::array<std::uint8_t, kIndexRecordSize> record{};
  while (!indexFile.Eof() && memoryLeft) {
    ++count_;
    progress(indexFile.Position(), total);
    indexFile.Read(record);
    Add(RaIndexRecord::Decode(record).NameCrc, count_);
    remaining -= kBytesPerEntry;
    memoryLeft = remaining > kBytesPerEntry;
  }
  return count_;
}

}  // namespace merlan
