/*
 * Checks the stored name checksums against the users' names and tallies which upper-casing rule
 * they bear out. CheckNameIndex reads both files in step, block by block, pairing records by
 * position. It stops at the first pair that fits neither rule, so the tallies then cover only the
 * entries before it.
 */
#include "common/index_check.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/user_base_records.h"

namespace merlan {
namespace {

// Users read at once: about 127 KiB of USERS.BBS a call, large enough to be read straight
// into the block rather than through the file's buffer.
constexpr std::int64_t kUsersPerBlock = 128;

}  // namespace

IndexCheck CheckNameIndex(RecordFile& users, RecordFile& index) {
  IndexCheck check;
  const std::int64_t total = std::min(users.SizeInRecords(), index.SizeInRecords());
  std::vector<std::uint8_t> userBlock(static_cast<std::size_t>(kUsersPerBlock) * kUserRecordSize);
  std::vector<std::uint8_t> indexBlock(static_cast<std::size_t>(kUsersPerBlock) * kIndexRecordSize);
  users.Seek(0);
  index.Seek(0);
  RaUserRecord user;
  for (std::int64_t first = 0; first < total; first += kUsersPerBlock) {
    const auto count = static_cast<std::size_t>(std::min(kUsersPerBlock, total - first));
    users.Read(std::span(userBlock).first(count * kUserRecordSize));
    index.Read(std::span(indexBlock).first(count * kIndexRecordSize));
    for (std::size_t i = 0; i < count; ++i) {
      const auto* name = userBlock.data() + i * kUserRecordSize + user_offset::Name;
      // Only the name field is filled in, so nothing but Name() may be asked of `user`.
      std::copy_n(name, kUserNameLimit + 1, user.bytes.begin() + user_offset::Name);
      const std::uint32_t stored =
          RaIndexRecord::Decode(std::span<const std::uint8_t, kIndexRecordSize>(
                                    indexBlock.data() + i * kIndexRecordSize, kIndexRecordSize))
              .NameCrc;
      const auto text = user.Name();
      const bool aToZ = stored == NameCrc(text.view(), UpcaseRule::kAToZ);
      const bool differ = RulesDiffer(text.view());
      const bool accented = differ && stored == NameCrc(text.view(), UpcaseRule::kAccented);
      if (!aToZ && !accented) {
        // With `first` 128 and `i` 2, the position is 131.
        check.mismatchPosition =
            static_cast<std::int32_t>(first + static_cast<std::int64_t>(i) + 1);
        check.mismatchName = text.str();
        return check;
      }
      // A name that both rules treat alike matches either way and says nothing about which one
      // made the index.
      if (!differ) continue;
      ++(aToZ ? check.rules.aToZEntries : check.rules.accentedEntries);
    }
  }
  return check;
}

}  // namespace merlan
