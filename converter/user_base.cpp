#include "converter/user_base.h"

#include <array>

namespace merlan {
namespace {

// The user's record as the file holds it, or zeros for a user that only a dry run's held
// appends make.
void ReadFromFile(UserBase& base, std::int32_t position, RaUserRecord& user) {
  if (base.pending != nullptr && base.pending->IsAppended(position)) {
    user.bytes.fill(0);
    return;
  }
  base.users.Seek(position - 1);
  // The board may change a user while the converter runs, so every read goes to the file.
  base.users.ReadUnbuffered(user.bytes);
}

}  // namespace

RaUserRecord ReadUser(UserBase& base, std::int32_t position) {
  RaUserRecord user;
  ReadUser(base, position, user);
  return user;
}

void ReadUser(UserBase& base, std::int32_t position, RaUserRecord& user) {
  ReadFromFile(base, position, user);
  if (base.pending != nullptr) base.pending->ApplyTo(position, user);
}

void RewriteUser(UserBase& base, std::int32_t position, const RaUserRecord& user,
                 const RaUserRecord& previous) {
  if (base.pending != nullptr) {
    RaUserRecord onFile;
    ReadFromFile(base, position, onFile);
    base.pending->Hold(position, user, onFile);
    return;
  }
  base.users.Seek(position - 1);
  base.users.WriteWhole(user.bytes, previous.bytes);
}

std::int32_t AppendUser(UserBase& base, const RaUserRecord& user, const RaIndexRecord& index) {
  if (base.pending != nullptr) {
    const std::int32_t position = base.pending->TakeAppendPosition(base.users.SizeInRecords());
    base.pending->Hold(position, user, RaUserRecord{});
    return position;
  }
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
