#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"

namespace merlan::testing {

struct TestUser {
  std::string name;
  std::uint16_t security = 0;
};

// The bytes of a USERS.BBS record that a merge may set: for a known user the fields it
// refreshes, resets, moves down or marks, for a new one its name and handle as well.
inline std::array<bool, kUserRecordSize> MergedFieldMask(bool withNames) {
  struct Field {
    std::size_t offset;
    std::size_t size;
  };
  namespace at = user_offset;
  const Field merged[] = {{at::PasswordCrc, 4},    {at::Attribute, 1},
                          {at::Attribute2, 1},     {at::Flags, 4},
                          {at::Credit, 4},         {at::Pending, 4},
                          {at::Security, 2},       {at::ScreenLength, 2},
                          {at::Group, 2},          {at::SubscriptionDate, 9},
                          {at::Language, 1},       {at::DateFormat, 1},
                          {at::DefaultProtocol, 1}};
  const Field names[] = {{at::Name, 36}, {at::Handle, 36}};
  std::array<bool, kUserRecordSize> mask{};
  const auto mark = [&mask](const Field& field) {
    for (std::size_t i = 0; i < field.size; ++i)
      mask[field.offset + i] = true;
  };
  for (const Field& field : merged)
    mark(field);
  if (withNames) {
    for (const Field& field : names)
      mark(field);
  }
  return mask;
}

// The four user files of the site, in step, for the given users: each USERS.BBS record is
// recognisable filler with the name, handle and security set, each index record holds
// the name's checksum twice, and the other two files hold filler.
inline void WriteUserBase(const SiteFixture& site, const std::vector<TestUser>& users) {
  std::vector<std::uint8_t> records, index, userXi, lastRead;
  for (std::size_t position = 0; position < users.size(); ++position) {
    RaUserRecord user;
    for (std::size_t i = 0; i < user.bytes.size(); ++i)
      user.bytes[i] = static_cast<std::uint8_t>(i * 7 + position * 13 + 1);
    user.SetName(users[position].name);
    user.SetHandle(users[position].name);
    user.SetSecurity(users[position].security);
    user.Attribute() = 0;
    records.insert(records.end(), user.bytes.begin(), user.bytes.end());
    const std::uint32_t crc = NameCrc(users[position].name);
    const auto key = RaIndexRecord{crc, crc}.Encode();
    index.insert(index.end(), key.begin(), key.end());
    userXi.resize(userXi.size() + kUserXiRecordSize, static_cast<std::uint8_t>(position + 0x51));
    lastRead.resize(lastRead.size() + kLastReadRecordSize,
                    static_cast<std::uint8_t>(position + 0x71));
  }
  WriteBytes(site.userFile(kUsersFileName), records);
  WriteBytes(site.userFile(kIndexFileName), index);
  WriteBytes(site.userFile(kUserXiFileName), userXi);
  WriteBytes(site.userFile(kLastReadFileName), lastRead);
}

}  // namespace merlan::testing
