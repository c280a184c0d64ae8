#include "converter/run_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/short_text.h"

namespace merlan {
namespace {

constexpr std::size_t kLongestRange = 64;

// The head of a known user's entry: its checksum, then its member byte, whose high bit
// says that an earlier entry's place follows.
constexpr std::size_t kChecksumSize = 4;
constexpr std::uint8_t kEarlierEntry = 0x80;
constexpr std::uint8_t kOrdinalMask = 0x7F;
static_assert(RunPlan::kMembersAStretch == kOrdinalMask + 1);

// The first byte of an entry's ranges: a count below kShapeBase; a shape below kWideShape;
// with the next byte a shape below 255; or 255 and a count in two more bytes.
constexpr std::size_t kShapeBase = 128;
constexpr std::size_t kWideShape = 192;
constexpr std::size_t kLongCount = 255;
constexpr std::size_t kNarrowShapes = kWideShape - kShapeBase;
constexpr std::size_t kMostShapes = kNarrowShapes + (kLongCount - kWideShape) * 256;
// Shapes of more ranges than this are rare and stay with their entries.
constexpr std::size_t kMostShapeRanges = 16;
// A shape is looked for in this many slots from the one its hash names.
constexpr std::size_t kShapeProbes = 4;

std::size_t HashOf(std::span<const std::uint16_t> heads) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint16_t head : heads) {
    hash ^= head;
    hash *= 16777619u;
  }
  return hash ^ hash >> 15;
}

// New users' places are kept as distances from the first of each group of this many.
constexpr std::size_t kNewGroup = 64;
constexpr std::uint16_t kMoved = 0xFFFF;
constexpr std::size_t kNoGroup = ~std::size_t{0};
// A name or handle field: its length byte and 35 characters.
constexpr std::size_t kNameFieldSize = 36;

// A new user's name is held five bits a character where that is shorter: a letter in the
// case that starts a word after a blank or a hyphen and continues it elsewhere, or after
// kOtherCase in the other case; a blank, a full stop, a hyphen or an apostrophe; or
// kByte and the character's eight bits. The length byte has kPacked set then.
constexpr std::uint8_t kPacked = 0x80;
constexpr unsigned kBlank = 26;
constexpr unsigned kOtherCase = 27;
constexpr unsigned kByte = 31;
constexpr std::string_view kMarks = " .-'";

bool StartsWord(std::string_view name, std::size_t at) {
  return at == 0 || name[at - 1] == ' ' || name[at - 1] == '-';
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(unsigned value, unsigned bits) {
    bits_ |= static_cast<std::uint32_t>(value) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_));
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t bits_ = 0;
  unsigned count_ = 0;
};

void PackName(std::string_view name, std::vector<std::uint8_t>& out) {
  BitWriter writer(out);
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char character = name[at];
    const bool upper = character >= 'A' && character <= 'Z';
    const bool lower = character >= 'a' && character <= 'z';
    if (upper || lower) {
      if (upper != StartsWord(name, at)) writer.Put(kOtherCase, 5);
      writer.Put(static_cast<unsigned>(upper ? character - 'A' : character - 'a'), 5);
    } else if (const std::size_t mark = kMarks.find(character); mark != std::string_view::npos) {
      writer.Put(kBlank + (mark == 0 ? 0 : 1 + static_cast<unsigned>(mark)), 5);
    } else {
      writer.Put(kByte, 5);
      writer.Put(static_cast<std::uint8_t>(character), 8);
    }
  }
  writer.Finish();
}

// Puts the name's length byte and its text, packed when that is shorter.
void PutName(std::string_view name, std::vector<std::uint8_t>& out) {
  const std::size_t lengthAt = out.size();
  out.push_back(static_cast<std::uint8_t>(name.size() | kPacked));
  PackName(name, out);
  if (out.size() - lengthAt - 1 < name.size()) return;
  out.resize(lengthAt);
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

// The bytes at `at` as one word, to be compared with another word only.
std::uint64_t WordAt(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The first byte at which two words, read by WordAt from the same offsets, differ.
std::size_t FirstDifferingByte(std::uint64_t difference) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(difference)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(difference)) / 8;
  }
}

}  // namespace

const std::uint8_t* RunPlan::NameIn(const std::uint8_t* entry, ShortText<35>& name) {
  const std::size_t length = entry[0] & ~kPacked;
  if ((entry[0] & kPacked) == 0) {
    name.Assign({reinterpret_cast<const char*>(entry + 1), length});
    return entry + 1 + length;
  }
  std::array<char, 35> text{};
  // The symbols are taken from a word of bits filled a byte at a time as they are used,
  // never past the entry's last byte.
  const std::uint8_t* in = entry + 1;
  std::uint32_t bits = 0;
  unsigned count = 0;
  const auto take = [&](unsigned wanted) {
    while (count < wanted) {
      bits |= static_cast<std::uint32_t>(*in++) << count;
      count += 8;
    }
    const unsigned value = bits & ((1U << wanted) - 1);
    bits >>= wanted;
    count -= wanted;
    return value;
  };
  bool startsWord = true;
  for (std::size_t at = 0; at < length; ++at) {
    unsigned symbol = take(5);
    const bool otherCase = symbol == kOtherCase;
    if (otherCase) symbol = take(5);
    char character = 0;
    if (symbol < kBlank) {
      character =
          static_cast<char>((startsWord != otherCase ? 'A' : 'a') + static_cast<int>(symbol));
    } else if (symbol == kByte) {
      character = static_cast<char>(take(8));
    } else {
      character = kMarks[symbol == kBlank ? 0 : symbol - kBlank - 1];
    }
    text[at] = character;
    startsWord = character == ' ' || character == '-';
  }
  name.Assign({text.data(), length});
  return in;
}

std::uint32_t RunPlan::Store::Put(std::span<const std::uint8_t> entry) {
  // A whole record's entry still fits a block many times over.
  if (blocks_.empty() || blocks_.back().size() + entry.size() > kBlockSize) {
    blocks_.emplace_back().reserve(kBlockSize);
  }
  std::vector<std::uint8_t>& block = blocks_.back();
  const auto place = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockSize + block.size());
  block.insert(block.end(), entry.begin(), entry.end());
  return place;
}

const std::uint8_t* RunPlan::Store::At(std::uint32_t place) const {
  return blocks_[place / kBlockSize].data() + place % kBlockSize;
}

std::uint32_t RunPlan::Store::Next() const {
  if (blocks_.empty()) return 0;
  return static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockSize + blocks_.back().size());
}

std::size_t RunPlan::Store::HeldBytes() const {
  return blocks_.size() * kBlockSize;
}

// The ranges in which `next` differs from `old`, each at most kLongestRange bytes; with
// `withOld`, each range's old bytes go before its new ones.
void RunPlan::AppendRanges(const RaUserRecord& next, const RaUserRecord& old, bool withOld,
                           std::vector<std::uint8_t>& out) {
  heads_.clear();
  const std::uint8_t* to = next.bytes.data();
  const std::uint8_t* from = old.bytes.data();
  constexpr std::size_t kSize = kUserRecordSize;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  for (std::size_t at = 0; at < kSize;) {
    // Most of a record is unchanged: equal bytes are passed over four words at a time.
    while (at + 4 * kWord <= kSize &&
           ((WordAt(to + at) ^ WordAt(from + at)) | (WordAt(to + at + 8) ^ WordAt(from + at + 8)) |
            (WordAt(to + at + 16) ^ WordAt(from + at + 16)) |
            (WordAt(to + at + 24) ^ WordAt(from + at + 24))) == 0) {
      at += 4 * kWord;
    }
    std::uint64_t difference = 0;
    while (at + kWord <= kSize && (difference = WordAt(to + at) ^ WordAt(from + at)) == 0)
      at += kWord;
    if (difference != 0) {
      at += FirstDifferingByte(difference);
    } else {
      while (at < kSize && to[at] == from[at])
        ++at;
    }
    if (at >= kSize) break;
    std::size_t end = at + 1;
    while (end < kSize && end - at < kLongestRange && to[end] != from[end])
      ++end;
    heads_.push_back(static_cast<std::uint16_t>(at | (end - at - 1) << 10));
    at = end;
  }
  // The heads once for all entries that have them, when there is room for their shape.
  const std::size_t shape = heads_.size() <= kMostShapeRanges ? ShapeOf() : kMostShapes;
  const bool shaped = shape < kMostShapes;
  if (shaped && shape < kNarrowShapes) {
    out.push_back(static_cast<std::uint8_t>(kShapeBase + shape));
  } else if (shaped) {
    out.push_back(static_cast<std::uint8_t>(kWideShape + (shape - kNarrowShapes) / 256));
    out.push_back(static_cast<std::uint8_t>((shape - kNarrowShapes) % 256));
  } else if (heads_.size() < kShapeBase) {
    out.push_back(static_cast<std::uint8_t>(heads_.size()));
  } else {
    out.push_back(static_cast<std::uint8_t>(kLongCount));
    AppendU16(out, static_cast<std::uint16_t>(heads_.size()));
  }
  std::size_t bytes = 0;
  for (const std::uint16_t head : heads_)
    bytes += (shaped ? 0 : 2) + (withOld ? 2 : 1) * ((head >> 10) + std::size_t{1});
  std::size_t put = out.size();
  out.resize(put + bytes);
  for (const std::uint16_t head : heads_) {
    const std::size_t at = head & 0x3FF;
    const std::size_t length = (head >> 10) + std::size_t{1};
    if (!shaped) {
      StoreU16(out.data() + put, head);
      put += 2;
    }
    if (withOld) {
      std::memcpy(out.data() + put, from + at, length);
      put += length;
    }
    std::memcpy(out.data() + put, to + at, length);
    put += length;
  }
}

std::size_t RunPlan::ShapeOf() {
  if (heads_.empty()) return kMostShapes;
  const std::size_t hash = HashOf(heads_);
  for (std::size_t probe = 0; probe < kShapeProbes; ++probe) {
    std::uint16_t& slot = shapeSlots_[(hash + probe) % shapeSlots_.size()];
    if (slot == 0) {
      if (shapeStarts_.size() - 1 >= kMostShapes) return kMostShapes;
      shapeHeads_.insert(shapeHeads_.end(), heads_.begin(), heads_.end());
      shapeStarts_.push_back(static_cast<std::uint32_t>(shapeHeads_.size()));
      slot = static_cast<std::uint16_t>(shapeStarts_.size() - 1);
      return slot - 1U;
    }
    const std::size_t shape = slot - 1U;
    if (std::equal(shapeHeads_.begin() + shapeStarts_[shape],
                   shapeHeads_.begin() + shapeStarts_[shape + 1], heads_.begin(), heads_.end())) {
      return shape;
    }
  }
  return kMostShapes;
}

template <typename Each>
const std::uint8_t* RunPlan::WalkRanges(const std::uint8_t* at, bool withOld, Each&& each) const {
  const std::size_t first = *at++;
  std::size_t count = first;
  const std::uint16_t* shape = nullptr;
  if (first == kLongCount) {
    count = LoadU16(at);
    at += 2;
  } else if (first >= kShapeBase) {
    const std::size_t number = first < kWideShape
                                   ? first - kShapeBase
                                   : kNarrowShapes + (first - kWideShape) * 256 + *at++;
    shape = shapeHeads_.data() + shapeStarts_[number];
    count = shapeStarts_[number + 1] - shapeStarts_[number];
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t head = 0;
    if (shape != nullptr) {
      head = shape[i];
    } else {
      head = LoadU16(at);
      at += 2;
    }
    const std::size_t length = (head >> 10) + 1;
    each(head & 0x3FF, length, at);
    at += withOld ? 2 * length : length;
  }
  return at;
}

// Puts the ranges that start at `ranges` over `record`: their new bytes, or with
// `takeOld` their old ones; returns where they end.
const std::uint8_t* RunPlan::ApplyRanges(const std::uint8_t* ranges, bool withOld, bool takeOld,
                                         RaUserRecord& record) const {
  return WalkRanges(
      ranges, withOld, [&](std::size_t offset, std::size_t length, const std::uint8_t* bytes) {
        const std::uint8_t* from = withOld && !takeOld ? bytes + length : bytes;
        std::copy_n(from, length, record.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
      });
}

void RunPlan::Begin(std::int32_t usersOnFile, const RaUserRecord& newUser,
                    UpcaseRule newEntryRule) {
  ++generation_;
  usersOnFile_ = usersOnFile;
  changedCount_ = 0;
  addedCount_ = 0;
  newUser_ = newUser;
  newEntryRule_ = newEntryRule;
  known_.Clear();
  added_.Clear();
  shapeHeads_.clear();
  shapeStarts_.assign(1, 0);
  shapeSlots_.fill(0);
  placeOf_.assign(static_cast<std::size_t>(usersOnFile) + 1, 0);
  groupPlaces_.clear();
  newOffsets_.clear();
  moved_.clear();
  referenceGroup_ = kNoGroup;
  members_ = 0;
  stretchOffsets_.clear();
  stretchPlaces_.clear();
}

void RunPlan::BeginMember(std::int64_t offset) {
  if (members_ % kMembersAStretch == 0) {
    stretchOffsets_.push_back(offset);
    stretchPlaces_.push_back(known_.Next());
  }
  ++members_;
}

// Only ever compared within one run, never stored: in each of four lanes, words 4k + lane
// of the record, two running sums of the 64-bit words (as Fletcher's checksum keeps them),
// so that a change of any word shows, and words swapped too, at a few cycles a word;
// folded into 32 bits by a multiplication.
std::uint32_t RunPlan::RecordChecksum(std::span<const std::uint8_t> record) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  const std::uint8_t* bytes = record.data();
  std::uint64_t sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
  std::uint64_t weighted0 = 0, weighted1 = 0, weighted2 = 0, weighted3 = 0;
  std::size_t at = 0;
  for (; at + 4 * kWord <= record.size(); at += 4 * kWord) {
    sum0 += WordAt(bytes + at);
    sum1 += WordAt(bytes + at + kWord);
    sum2 += WordAt(bytes + at + 2 * kWord);
    sum3 += WordAt(bytes + at + 3 * kWord);
    weighted0 += sum0;
    weighted1 += sum1;
    weighted2 += sum2;
    weighted3 += sum3;
  }
  for (; at + kWord <= record.size(); at += kWord) {
    sum0 += WordAt(bytes + at);
    weighted0 += sum0;
  }
  for (; at < record.size(); ++at) {
    sum0 += bytes[at];
    weighted0 += sum0;
  }
  const std::uint64_t folded = sum0 ^ std::rotl(weighted0, 29) ^
                               std::rotl(sum1 ^ std::rotl(weighted1, 29), 16) ^
                               std::rotl(sum2 ^ std::rotl(weighted2, 29), 32) ^
                               std::rotl(sum3 ^ std::rotl(weighted3, 29), 48);
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15U;
  return static_cast<std::uint32_t>((folded * kGolden) >> 32);
}

const std::uint8_t* RunPlan::KnownRanges(std::uint32_t place) const {
  const std::uint8_t* entry = known_.At(place);
  return entry + kChecksumSize + 1 + ((entry[kChecksumSize] & kEarlierEntry) != 0 ? 4 : 0);
}

std::uint32_t RunPlan::ReadChecksum(std::int32_t position) const {
  const std::uint32_t place = placeOf_[static_cast<std::size_t>(position)];
  return place == 0 ? 0 : LoadU32(known_.At(place - 1));
}

void RunPlan::MembersOf(std::int32_t position, std::vector<MemberPlace>& members) const {
  members.clear();
  for (std::uint32_t place = placeOf_[static_cast<std::size_t>(position)]; place != 0;) {
    const std::uint8_t* entry = known_.At(place - 1);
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

std::uint32_t RunPlan::NewPlace(std::int32_t added) const {
  const auto at = static_cast<std::size_t>(added);
  return newOffsets_[at] == kMoved ? moved_.at(added)
                                   : groupPlaces_[at / kNewGroup] + newOffsets_[at];
}

void RunPlan::PlaceNew(std::int32_t added, std::uint32_t place) {
  const auto at = static_cast<std::size_t>(added);
  if (at / kNewGroup == groupPlaces_.size()) groupPlaces_.push_back(place);
  const std::uint32_t group = groupPlaces_[at / kNewGroup];
  if (place >= group && place - group < kMoved) {
    newOffsets_[at] = static_cast<std::uint16_t>(place - group);
    if (!moved_.empty()) moved_.erase(added);
    return;
  }
  newOffsets_[at] = kMoved;
  moved_[added] = place;
}

void RunPlan::NewUserStart(std::string_view name, RaUserRecord& record) const {
  record = newUser_;
  record.SetName(name);
  record.SetHandle(name);
}

void RunPlan::NewUserReference(std::size_t group, bool first, std::string_view name,
                               RaUserRecord& record) const {
  if (first) {
    NewUserStart(name, record);
    return;
  }
  if (referenceGroup_ != group) {
    const std::uint8_t* entry = added_.At(groupPlaces_[group]);
    ShortText<35> name;
    const std::uint8_t* ranges = NameIn(entry, name);
    NewUserStart(name.view(), reference_);
    ApplyRanges(ranges, false, false, reference_);
    // Its name and handle as the new-user record has them, so that a shorter name leaves
    // none of the longer one behind it.
    for (const std::size_t field : {user_offset::Name, user_offset::Handle}) {
      std::copy_n(newUser_.bytes.begin() + static_cast<std::ptrdiff_t>(field), kNameFieldSize,
                  reference_.bytes.begin() + static_cast<std::ptrdiff_t>(field));
    }
    referenceGroup_ = group;
  }
  record = reference_;
  record.SetName(name);
  record.SetHandle(name);
}

void RunPlan::Planned(std::int32_t position, RaUserRecord& record) const {
  if (position <= usersOnFile_) {
    ApplyTo(position, record);
    return;
  }
  const std::int32_t added = position - usersOnFile_ - 1;
  const std::uint32_t place = NewPlace(added);
  const std::size_t group = static_cast<std::size_t>(added) / kNewGroup;
  const std::uint8_t* entry = added_.At(place);
  ShortText<35> name;
  const std::uint8_t* ranges = NameIn(entry, name);
  NewUserReference(group, place == groupPlaces_[group], name.view(), record);
  ApplyRanges(ranges, false, false, record);
}

void RunPlan::ApplyTo(std::int32_t position, RaUserRecord& record) const {
  const std::uint32_t place = placeOf_[static_cast<std::size_t>(position)];
  if (place != 0) ApplyRanges(KnownRanges(place - 1), true, false, record);
}

void RunPlan::Change(std::int32_t position, const RaUserRecord& before, const RaUserRecord& after) {
  std::vector<std::uint8_t>& entry = entry_;
  entry.clear();
  if (position > usersOnFile_) {
    const ShortText<35> nameText = after.Name();
    const std::string_view name = nameText.view();
    const std::int32_t added = position - usersOnFile_ - 1;
    // The first entry of a group is against the new-user record, every other one against
    // that entry, which is never replaced: new users differ from each other in fewer bytes.
    const std::size_t group = static_cast<std::size_t>(added) / kNewGroup;
    NewUserReference(group, group == groupPlaces_.size(), name, start_);
    PutName(name, entry);
    AppendRanges(after, start_, false, entry);
    PlaceNew(added, added_.Put(entry));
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
  AppendU32(entry, place != 0 ? LoadU32(known_.At(place - 1)) : RecordChecksum(onFile.bytes));
  const auto ordinal =
      static_cast<std::uint8_t>(members_ == 0 ? 0 : (members_ - 1) % kMembersAStretch);
  entry.push_back(static_cast<std::uint8_t>(ordinal | (place != 0 ? kEarlierEntry : 0)));
  if (place != 0) AppendU32(entry, place);
  AppendRanges(after, onFile, true, entry);
  if (place == 0) ++changedCount_;
  place = known_.Put(entry) + 1;
}

std::int32_t RunPlan::Add(const RaUserRecord& user) {
  newOffsets_.push_back(kMoved);
  ++addedCount_;
  const std::int32_t position = usersOnFile_ + addedCount_;
  Change(position, newUser_, user);
  return position;
}

void RunPlan::RangesAt(std::uint32_t place, std::vector<ChangedRange>& ranges) const {
  ranges.clear();
  WalkRanges(KnownRanges(place), true,
             [&ranges](std::size_t offset, std::size_t length, const std::uint8_t* bytes) {
               ranges.push_back({offset, {bytes, length}, {bytes + length, length}});
             });
}

RaIndexRecord RunPlan::IndexRecordOf(const RaUserRecord& user) const {
  const std::uint32_t crc = NameCrc(user.Name().view(), newEntryRule_);
  return {crc, crc};
}

RaIndexRecord RunPlan::NewIndexRecord(std::int32_t position) const {
  const std::uint32_t crc = NameCrc(NewUserName(position).view(), newEntryRule_);
  return {crc, crc};
}

ShortText<35> RunPlan::NewUserName(std::int32_t position) const {
  ShortText<35> name;
  NameIn(added_.At(NewPlace(position - usersOnFile_ - 1)), name);
  return name;
}

std::size_t RunPlan::HeldBytes() const {
  return known_.HeldBytes() + added_.HeldBytes() + placeOf_.capacity() * sizeof(std::uint32_t) +
         groupPlaces_.capacity() * sizeof(std::uint32_t) +
         newOffsets_.capacity() * sizeof(std::uint16_t) +
         moved_.size() * (sizeof(std::int32_t) + sizeof(std::uint32_t)) +
         stretchOffsets_.capacity() * sizeof(std::int64_t) +
         stretchPlaces_.capacity() * sizeof(std::uint32_t);
}

}  // namespace merlan

namespace merlan {

void PlannedUsers::ReadOnFile(std::int32_t position, RaUserRecord& user) {
  if (stretchPlan_ != plan.generation()) {
    stretchCount_ = 0;
    lastAlone_ = 0;
    stretchPlan_ = plan.generation();
  }
  const bool inStretch = position >= stretchFirst_ && position < stretchFirst_ + stretchCount_;
  // A read just after the last one read alone, or past the stretch, starts a new stretch.
  const bool forward =
      !inStretch &&
      ((lastAlone_ != 0 && position > lastAlone_ && position - lastAlone_ <= kStretchUsers) ||
       (stretchCount_ != 0 && position >= stretchFirst_ + stretchCount_ &&
        position < stretchFirst_ + 2 * stretchCount_));
  if (forward) {
    stretchFirst_ = position;
    stretchCount_ = std::min(kStretchUsers, plan.usersOnFile() - position + 1);
    stretch_.resize(static_cast<std::size_t>(stretchCount_) * kUserRecordSize);
    file.Seek(position - 1);
    file.ReadUnbuffered(stretch_);
    lastAlone_ = 0;
  } else if (!inStretch) {
    file.Seek(position - 1);
    file.ReadUnbuffered(user.bytes);
    lastAlone_ = position;
    return;
  }
  std::copy_n(stretch_.begin() + static_cast<std::ptrdiff_t>(position - stretchFirst_) *
                                     static_cast<std::ptrdiff_t>(kUserRecordSize),
              kUserRecordSize, user.bytes.begin());
}

void ReadUser(PlannedUsers& users, std::int32_t position, RaUserRecord& user) {
  if (position <= users.plan.usersOnFile()) users.ReadOnFile(position, user);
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
