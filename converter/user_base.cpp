#include "converter/user_base.h"

#include <array>

namespace merlan {

RaUserRecord ReadUser(UserBase& base, std::int32_t position) {
  RaUserRecord user;
  ReadUser(base, position, user);
  return user;
}

void ReadUser(UserBase& base, std::int32_t position, RaUserRecord& user) {
  base.users.Seek(position - 1);
  // The board may change a user while the converter runs, so every read goes to the file.
  base.users.ReadUnbuffered(user.bytes);
}

void RewriteUser(UserBase& base, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous) {
  base.users.Seek(position - 1);
  base.users.WriteWhole(user.bytes, previous.bytes);
}

std::int32_t AppendUser(UserBase& base, const RaUserRecord& user, const RaIndexRecord& index) {
  static constexpr std::array<std::uint8_t, kUserXiRecordSize> kEmptyUserXi{};
  static constexpr std::array<std::uint8_t, kLastReadRecordSize> kEmptyLastRead{};
  const auto indexBytes = index.Encode();
  struct Append {
    RecordFile& file;
    std::span<const std::uint8_t> record;
    std::int64_t sizeBefore = 0;
  };
  std::array<Append, 4> appends{{{base.users, user.bytes},
                                 {base.userXi, kEmptyUserXi},
                                 {base.lastRead, kEmptyLastRead},
                                 {base.index, indexBytes}}};
  std::size_t done = 0;
  try {
    for (Append& append : appends) {
      append.sizeBefore = append.file.SizeInRecords();
      append.file.Seek(append.sizeBefore);
      append.file.Write(append.record);
      ++done;
    }
  } catch (...) {
    // The failed append itself may have left part of a record behind as well.
    for (std::size_t i = 0; i <= done && i < appends.size(); ++i) {
      try {
        appends[i].file.Truncate(appends[i].sizeBefore);
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  return static_cast<std::int32_t>(appends[0].sizeBefore + 1);
}

}  // namespace merlan
