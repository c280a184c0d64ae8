#include "converter/run_plan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/name_crc.h"
#include "common/short_text.h"
#include "common/xxhash64.h"

namespace merlan {
namespace {

constexpr std::size_t kLongestRange = 64;

std::size_t LoadHead(const std::uint8_t* bytes) {
  return static_cast<std::size_t>(bytes[0]) | static_cast<std::size_t>(bytes[1]) << 8;
}

void PutU16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// The head of a known user's entry: its checksum, then its member byte, whose high bit
// says that an earlier entry's place follows.
constexpr std::size_t kChecksumSize = 4;
constexpr std::uint8_t kEarlierEntry = 0x80;
constexpr std::uint8_t kOrdinalMask = 0x7F;
static_assert(RunPlan::kMembersAStretch == kOrdinalMask + 1);

// A count of ranges below 255 takes one byte; a larger one 255 and two more.
constexpr std::size_t kLongCount = 255;

std::size_t LoadCount(const std::uint8_t*& at) {
  const std::size_t count = *at++;
  if (count != kLongCount) return count;
  const std::size_t longCount = LoadHead(at);
  at += 2;
  return longCount;
}

// The ranges in which `next` differs from `old`, each at most kLongestRange bytes, after
// their count; with `withOld`, each range's old bytes go before its new ones.
void AppendRanges(const RaUserRecord& next, const RaUserRecord& old, bool withOld,
                  std::vector<std::uint8_t>& out) {
  const std::size_t countAt = out.size();
  out.push_back(0);
  std::size_t count = 0;
  const auto& to = next.bytes;
  const auto& from = old.bytes;
  for (std::size_t at = 0; at < to.size();) {
    // Most of a record is unchanged: equal bytes are passed over in blocks.
    while (at + 32 <= to.size() && std::memcmp(to.data() + at, from.data() + at, 32) == 0) {
      at += 32;
    }
    while (at + 8 <= to.size() && std::memcmp(to.data() + at, from.data() + at, 8) == 0) {
      at += 8;
    }
    if (at >= to.size()) break;
    if (to[at] == from[at]) {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < to.size() && end - at < kLongestRange && to[end] != from[end])
      ++end;
    PutU16(out, at | (end - at - 1) << 10);
    if (withOld)
      out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
                 from.begin() + static_cast<std::ptrdiff_t>(end));
    out.insert(out.end(), to.begin() + static_cast<std::ptrdiff_t>(at),
               to.begin() + static_cast<std::ptrdiff_t>(end));
    ++count;
    at = end;
  }
  if (count < kLongCount) {
    out[countAt] = static_cast<std::uint8_t>(count);
    return;
  }
  out[countAt] = static_cast<std::uint8_t>(kLongCount);
  const std::array<std::uint8_t, 2> longCount = {static_cast<std::uint8_t>(count & 0xFF),
                                                 static_cast<std::uint8_t>(count >> 8)};
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(countAt) + 1, longCount.begin(),
             longCount.end());
}

// Puts the ranges that start at `ranges` over `record`: their new bytes, or with
// `takeOld` their old ones; returns where they end.
const std::uint8_t* ApplyRanges(const std::uint8_t* ranges, bool withOld, bool takeOld,
                                RaUserRecord& record) {
  const std::uint8_t* at = ranges;
  const std::size_t count = LoadCount(at);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t head = LoadHead(at);
    const std::size_t offset = head & 0x3FF;
    const std::size_t length = (head >> 10) + 1;
    at += 2;
    const std::uint8_t* old = at;
    const std::uint8_t* next = withOld ? at + length : at;
    std::copy_n(takeOld ? old : next, length,
                record.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    at += withOld ? 2 * length : length;
  }
  return at;
}

}  // namespace

void RunPlan::Begin(std::int32_t usersOnFile, const RaUserRecord& newUser,
                    UpcaseRule newEntryRule) {
  usersOnFile_ = usersOnFile;
  changedCount_ = 0;
  newUser_ = newUser;
  newEntryRule_ = newEntryRule;
  blocks_.clear();
  placeOf_.assign(static_cast<std::size_t>(usersOnFile) + 1, 0);
  newPlaces_.clear();
  members_ = 0;
  stretchOffsets_.clear();
  stretchPlaces_.clear();
}

std::uint32_t RunPlan::NextPlace() const {
  if (blocks_.empty()) return 0;
  return static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockSize + blocks_.back().size());
}

void RunPlan::BeginMember(std::int64_t offset) {
  if (members_ % kMembersAStretch == 0) {
    stretchOffsets_.push_back(offset);
    stretchPlaces_.push_back(NextPlace());
  }
  ++members_;
}

std::uint32_t RunPlan::RecordChecksum(const RaUserRecord& record) {
  return static_cast<std::uint32_t>(XxHash64(record.bytes));
}

const std::uint8_t* RunPlan::KnownRanges(std::uint32_t place) const {
  const std::uint8_t* entry = At(place);
  return entry + kChecksumSize + 1 + ((entry[kChecksumSize] & kEarlierEntry) != 0 ? 4 : 0);
}

std::uint32_t RunPlan::ReadChecksum(std::int32_t position) const {
  const std::uint32_t place = placeOf_[static_cast<std::size_t>(position)];
  return place == 0 ? 0 : LoadU32(At(place - 1));
}

void RunPlan::MembersOf(std::int32_t position, std::vector<MemberPlace>& members) const {
  members.clear();
  for (std::uint32_t place = placeOf_[static_cast<std::size_t>(position)]; place != 0;) {
    const std::uint8_t* entry = At(place - 1);
    // The last stretch that began before the entry was stored holds its member.
    const auto stretch = std::upper_bound(stretchPlaces_.begin(), stretchPlaces_.end(), place - 1);
    if (stretch == stretchPlaces_.begin()) break;
    const auto index = static_cast<std::size_t>(stretch - stretchPlaces_.begin() - 1);
    members.push_back(
        {stretchOffsets_[index], static_cast<std::uint32_t>(entry[kChecksumSize] & kOrdinalMask)});
    place = (entry[kChecksumSize] & kEarlierEntry) != 0 ? LoadU32(entry + kChecksumSize + 1) : 0;
  }
  // One member may change a user twice (moved down, then deleted).
  std::sort(members.begin(), members.end(), [](const MemberPlace& a, const MemberPlace& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.skip < b.skip;
  });
  members.erase(std::unique(members.begin(), members.end()), members.end());
}

std::uint32_t RunPlan::Store(std::span<const std::uint8_t> entry) {
  // A whole record's entry still fits a block many times over.
  if (blocks_.empty() || blocks_.back().size() + entry.size() > kBlockSize) {
    blocks_.emplace_back().reserve(kBlockSize);
  }
  std::vector<std::uint8_t>& block = blocks_.back();
  const auto place = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockSize + block.size());
  block.insert(block.end(), entry.begin(), entry.end());
  return place;
}

const std::uint8_t* RunPlan::At(std::uint32_t place) const {
  return blocks_[place / kBlockSize].data() + place % kBlockSize;
}

void RunPlan::NewUserStart(std::string_view name, RaUserRecord& record) const {
  record = newUser_;
  record.SetName(name);
  record.SetHandle(name);
}

void RunPlan::Planned(std::int32_t position, RaUserRecord& record) const {
  if (position <= usersOnFile_) {
    ApplyTo(position, record);
    return;
  }
  const std::uint8_t* entry = At(newPlaces_[static_cast<std::size_t>(position - usersOnFile_ - 1)]);
  NewUserStart(std::string_view(reinterpret_cast<const char*>(entry + 1), entry[0]), record);
  ApplyRanges(entry + 1 + entry[0], false, false, record);
}

void RunPlan::ApplyTo(std::int32_t position, RaUserRecord& record) const {
  const std::uint32_t place = placeOf_[static_cast<std::size_t>(position)];
  if (place != 0) ApplyRanges(KnownRanges(place - 1), true, false, record);
}

void RunPlan::Change(std::int32_t position, const RaUserRecord& before, const RaUserRecord& after) {
  std::vector<std::uint8_t> entry;
  if (position > usersOnFile_) {
    const ShortText<35> nameText = after.Name();
    const std::string_view name = nameText.view();
    RaUserRecord start;
    NewUserStart(name, start);
    entry.push_back(static_cast<std::uint8_t>(name.size()));
    entry.insert(entry.end(), name.begin(), name.end());
    AppendRanges(after, start, false, entry);
    newPlaces_[static_cast<std::size_t>(position - usersOnFile_ - 1)] = Store(entry);
    return;
  }
  std::uint32_t& place = placeOf_[static_cast<std::size_t>(position)];
  // The file's bytes: what the plan held before, taken back out of `before`.
  RaUserRecord onFile = before;
  if (place != 0) ApplyRanges(KnownRanges(place - 1), true, true, onFile);
  if (onFile.bytes == after.bytes) {
    if (place != 0) --changedCount_;
    place = 0;
    return;
  }
  // The record as the plan first read it, whatever the board wrote since.
  PutU32(entry, place != 0 ? LoadU32(At(place - 1)) : RecordChecksum(onFile));
  const auto ordinal =
      static_cast<std::uint8_t>(members_ == 0 ? 0 : (members_ - 1) % kMembersAStretch);
  entry.push_back(static_cast<std::uint8_t>(ordinal | (place != 0 ? kEarlierEntry : 0)));
  if (place != 0) PutU32(entry, place);
  AppendRanges(after, onFile, true, entry);
  if (place == 0) ++changedCount_;
  place = Store(entry) + 1;
}

std::int32_t RunPlan::Add(const RaUserRecord& user) {
  newPlaces_.push_back(0);
  const std::int32_t position = usersOnFile_ + addedCount();
  Change(position, newUser_, user);
  return position;
}

void RunPlan::RangesAt(std::uint32_t place, std::vector<ChangedRange>& ranges) const {
  ranges.clear();
  const std::uint8_t* at = KnownRanges(place);
  const std::size_t count = LoadCount(at);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t head = LoadHead(at);
    const std::size_t length = (head >> 10) + 1;
    ranges.push_back({head & 0x3FF, {at + 2, length}, {at + 2 + length, length}});
    at += 2 + 2 * length;
  }
}

RaIndexRecord RunPlan::IndexRecordOf(const RaUserRecord& user) const {
  const std::uint32_t crc = NameCrc(user.Name().view(), newEntryRule_);
  return {crc, crc};
}

std::size_t RunPlan::HeldBytes() const {
  return blocks_.size() * kBlockSize + placeOf_.capacity() * sizeof(std::uint32_t) +
         newPlaces_.capacity() * sizeof(std::uint32_t) +
         stretchOffsets_.capacity() * sizeof(std::int64_t) +
         stretchPlaces_.capacity() * sizeof(std::uint32_t);
}

}  // namespace merlan

namespace merlan {

void ReadUser(PlannedUsers& users, std::int32_t position, RaUserRecord& user) {
  if (position <= users.plan.usersOnFile()) {
    users.file.Seek(position - 1);
    users.file.ReadUnbuffered(user.bytes);
  }
  users.plan.Planned(position, user);
}

RaUserRecord ReadUser(PlannedUsers& users, std::int32_t position) {
  RaUserRecord user;
  ReadUser(users, position, user);
  return user;
}

void RewriteUser(PlannedUsers& users, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous) {
  users.plan.Change(position, previous, user);
}

std::int32_t AppendUser(PlannedUsers& users, const RaUserRecord& user) {
  return users.plan.Add(user);
}

}  // namespace merlan
