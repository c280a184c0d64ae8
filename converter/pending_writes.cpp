#include "converter/pending_writes.h"

#include <algorithm>

namespace merlan {
namespace {

// A run's offset and length cost four bytes, so equal bytes shorter than that between two
// changes are cheaper kept inside one run.
constexpr std::size_t kRunHeader = 4;

void PutU16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::size_t GetU16(const std::uint8_t* bytes) {
  return static_cast<std::size_t>(bytes[0]) | static_cast<std::size_t>(bytes[1]) << 8;
}

// The runs in which `next` differs from `old`, after their 2-byte count.
std::vector<std::uint8_t> ChangedRuns(const RaUserRecord& next, const RaUserRecord& old) {
  std::vector<std::uint8_t> runs(2);
  const auto& to = next.bytes;
  const auto& from = old.bytes;
  std::size_t at = 0;
  while (at < to.size()) {
    if (to[at] == from[at]) {
      ++at;
      continue;
    }
    // The run goes on over gaps of equal bytes too short to pay for a run of their own.
    std::size_t end = at + 1;
    for (std::size_t same = 0; end < to.size(); ++end) {
      same = to[end] == from[end] ? same + 1 : 0;
      if (same == kRunHeader) {
        end -= kRunHeader - 1;
        break;
      }
    }
    while (to[end - 1] == from[end - 1])
      --end;
    PutU16(runs, at);
    PutU16(runs, end - at);
    runs.insert(runs.end(), to.begin() + static_cast<std::ptrdiff_t>(at),
                to.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  runs[0] = static_cast<std::uint8_t>((runs.size() - 2) & 0xFF);
  runs[1] = static_cast<std::uint8_t>((runs.size() - 2) >> 8);
  return runs;
}

}  // namespace

void PendingWrites::ApplyTo(std::int32_t position, RaUserRecord& record) const {
  const auto found = placeOf_.find(position);
  if (found == placeOf_.end()) return;
  const std::uint8_t* held =
      blocks_[found->second / kBlockSize].data() + found->second % kBlockSize;
  const std::size_t size = GetU16(held);
  for (std::size_t at = 2; at < size + 2;) {
    const std::size_t offset = GetU16(held + at);
    const std::size_t length = GetU16(held + at + 2);
    at += kRunHeader;
    std::copy_n(held + at, length, record.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    at += length;
  }
}

void PendingWrites::Hold(std::int32_t position, const RaUserRecord& user,
                         const RaUserRecord& onFile) {
  const std::vector<std::uint8_t> runs = ChangedRuns(user, onFile);
  // A whole record in runs still fits a block many times over.
  if (blocks_.empty() || blocks_.back().size() + runs.size() > kBlockSize) {
    blocks_.emplace_back().reserve(kBlockSize);
  }
  std::vector<std::uint8_t>& block = blocks_.back();
  placeOf_[position] = (blocks_.size() - 1) * kBlockSize + block.size();
  block.insert(block.end(), runs.begin(), runs.end());
}

std::int32_t PendingWrites::TakeAppendPosition(std::int64_t usersOnFile) {
  if (appendedCount_ == 0) firstAppended_ = static_cast<std::int32_t>(usersOnFile + 1);
  return firstAppended_ + appendedCount_++;
}

}  // namespace merlan
