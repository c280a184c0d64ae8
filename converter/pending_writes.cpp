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

}  // namespace

void PendingWrites::ApplyTo(std::int32_t position, RaUserRecord& record) const {
  const auto found = held_.find(position);
  if (found == held_.end()) return;
  const std::vector<std::uint8_t>& runs = found->second;
  for (std::size_t at = 0; at + kRunHeader <= runs.size();) {
    const std::size_t offset = GetU16(&runs[at]);
    const std::size_t length = GetU16(&runs[at + 2]);
    at += kRunHeader;
    std::copy_n(runs.begin() + static_cast<std::ptrdiff_t>(at), length,
                record.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    at += length;
  }
}

void PendingWrites::Hold(std::int32_t position, const RaUserRecord& user,
                         const RaUserRecord& onFile) {
  std::vector<std::uint8_t> runs;
  const auto& next = user.bytes;
  const auto& old = onFile.bytes;
  std::size_t at = 0;
  while (at < next.size()) {
    if (next[at] == old[at]) {
      ++at;
      continue;
    }
    // The run goes on over gaps of equal bytes too short to pay for a run of their own.
    std::size_t end = at + 1;
    for (std::size_t same = 0; end < next.size(); ++end) {
      same = next[end] == old[end] ? same + 1 : 0;
      if (same == kRunHeader) {
        end -= kRunHeader - 1;
        break;
      }
    }
    while (next[end - 1] == old[end - 1])
      --end;
    PutU16(runs, at);
    PutU16(runs, end - at);
    runs.insert(runs.end(), next.begin() + static_cast<std::ptrdiff_t>(at),
                next.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  runs.shrink_to_fit();
  held_[position] = std::move(runs);
}

std::int32_t PendingWrites::TakeAppendPosition(std::int64_t usersOnFile) {
  if (appendedCount_ == 0) firstAppended_ = static_cast<std::int32_t>(usersOnFile + 1);
  return firstAppended_ + appendedCount_++;
}

}  // namespace merlan
