#include "converter/user_base.h"

#include <algorithm>
#include <array>
#include <vector>

namespace merlan {
namespace {

// Zeroed records from the file's last whole record up to `count` records, over any part
// record at its end; a failure cuts the file back to its whole records.
void ExtendWithZeros(RecordFile& file, std::int64_t count) {
  const std::int64_t from = file.SizeInRecords();
  if (from >= count) return;
  const auto recordSize = static_cast<std::int64_t>(file.recordSize());
  const std::int64_t perWrite = std::max<std::int64_t>(1, std::int64_t{64} * 1024 / recordSize);
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(perWrite * recordSize));
  try {
    for (std::int64_t at = from; at < count; at += perWrite) {
      const std::int64_t records = std::min(perWrite, count - at);
      file.Seek(at);
      file.Write(std::span(zeros).first(static_cast<std::size_t>(records * recordSize)));
    }
  } catch (...) {
    try {
      file.Truncate(from);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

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
  // The board may have added users since the last look.
  for (Append& append : appends)
    append.file.RefreshSize();
  if (!base.extended) {
    ExtendWithZeros(base.userXi, base.users.SizeInRecords());
    ExtendWithZeros(base.lastRead, base.users.SizeInRecords());
    base.extended = true;
  }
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
