#include "converter/name_index.h"

#include <algorithm>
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
  next_.clear();
  next_.shrink_to_fit();
  used_ = 0;
  count_ = 0;
}

std::size_t NameIndex::SlotOf(std::uint32_t crc) const {
  // Checksums are well spread already; a multiplicative mix guards against patterns.
  const std::uint64_t mixed = static_cast<std::uint64_t>(crc) * 0x9E3779B97F4A7C15ull;
  // The mixed value's top half scaled to the table, whatever its size.
  const std::uint64_t high = mixed >> 32;
  std::size_t slot = static_cast<std::size_t>((high * slots_.size()) >> 32);
  while (PositionOf(slots_[slot]) != 0 && CrcOf(slots_[slot]) != crc) {
    slot = slot + 1 == slots_.size() ? 0 : slot + 1;
  }
  return slot;
}

void NameIndex::Grow() {
  std::vector<std::uint64_t> oldSlots = std::move(slots_);
  slots_.assign(oldSlots.empty() ? kInitialSlots : oldSlots.size() + oldSlots.size() / 2, 0);
  for (std::size_t i = 0; i < oldSlots.size(); ++i) {
    if (PositionOf(oldSlots[i]) == 0) continue;
    const std::size_t slot = SlotOf(CrcOf(oldSlots[i]));
    slots_[slot] = oldSlots[i];
  }
}

void NameIndex::Add(std::uint32_t crc, std::int32_t position) {
  if (position <= 0) return;
  const auto at = static_cast<std::uint32_t>(position);
  if (next_.size() <= at) {
    next_.resize(std::max<std::size_t>(at + 1, next_.size() + next_.size() / 2), 0);
  }
  // Kept at most three quarters full, so that probes stay short.
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::size_t slot = SlotOf(crc);
  const std::uint32_t first = PositionOf(slots_[slot]);
  if (first == 0) {
    slots_[slot] = (static_cast<std::uint64_t>(crc) << 32) | at;
    ++used_;
    return;
  }
  // Few users share a checksum, so the chain's end is found by walking it.
  std::uint32_t last = first;
  while (next_[last] != 0)
    last = next_[last];
  if (at > last) {
    next_[last] = at;
    return;
  }
  // Positions come in rising order; one that does not is put in its place in the chain.
  if (at < first) {
    next_[at] = first;
    slots_[slot] = (static_cast<std::uint64_t>(crc) << 32) | at;
    return;
  }
  std::uint32_t before = first;
  while (next_[before] != 0 && next_[before] < at)
    before = next_[before];
  if (next_[before] == at || before == at) return;
  next_[at] = next_[before];
  next_[before] = at;
}

std::int32_t NameIndex::Find(std::uint32_t crc) const {
  if (slots_.empty()) return -1;
  const std::uint64_t slot = slots_[SlotOf(crc)];
  return PositionOf(slot) == 0 ? -1 : static_cast<std::int32_t>(PositionOf(slot));
}

std::int32_t NameIndex::FindNext(std::int32_t position) const {
  if (position <= 0 || static_cast<std::size_t>(position) >= next_.size()) return -1;
  const std::uint32_t next = next_[static_cast<std::size_t>(position)];
  return next == 0 ? -1 : static_cast<std::int32_t>(next);
}

std::int32_t NameIndex::FindUserPosition(std::string_view name) const {
  return Find(NameCrc(name));
}

std::int32_t NameIndex::Load(RecordFile& indexFile, std::int64_t freeMemory,
                             const Progress& progress, NameIndex* handles) {
  if (handles != nullptr) handles->Clear();
  indexFile.Seek(0);
  Clear();
  const std::int64_t total = indexFile.SizeInRecords();
  // Room for every record from the start, so that loading never rebuilds the table.
  if (total > 0) {
    const std::size_t slots = std::max(kInitialSlots, static_cast<std::size_t>(total) * 2);
    slots_.assign(slots, 0);
    next_.assign(static_cast<std::size_t>(total) + 1, 0);
  }
  std::int64_t remaining = freeMemory;
  bool memoryLeft = remaining > kBytesPerEntry;
  std::array<std::uint8_t, kIndexRecordSize> record{};
  while (!indexFile.Eof() && memoryLeft) {
    ++count_;
    progress(indexFile.Position(), total);
    indexFile.Read(record);
    const RaIndexRecord entry = RaIndexRecord::Decode(record);
    Add(entry.NameCrc, count_);
    if (handles != nullptr && entry.HandleCrc != entry.NameCrc)
      handles->Add(entry.HandleCrc, count_);
    remaining -= kBytesPerEntry;
    memoryLeft = remaining > kBytesPerEntry;
  }
  return count_;
}

}  // namespace merlan
