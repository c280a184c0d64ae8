#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/date_text.h"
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
  const Field merged[] = {{at::PasswordCrc, 4},     {at::Attribute, 1},
                          {at::Attribute2, 1},      {at::Flags, 4},
                          {at::Credit, 4},          {at::Pending, 4},
                          {at::Security, 2},        {at::ScreenLength, 2},
                          {at::Group, 2},           {at::SubscriptionDate, 9},
                          {at::Language, 1},        {at::DateFormat, 1},
                          {at::DefaultProtocol, 1}, {at::PlainPassword, 16}};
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

// Five users (Ann Lee, Bob Stone, Carl Moss, Dora Vale, Ed Quill) and members that change
// them in every way a run can: refreshed, reset, lapsed and moved down, lapsed and
// deleted, skipped, two new members and a lapsed one that is never created. Callers add
// members of their own behind these.
inline void WriteEveryKindOfChange(const SiteFixture& site, std::vector<KoraMember> more = {}) {
  WriteUserBase(
      site,
      {{"Ann Lee", 20}, {"Bob Stone", 20}, {"Carl Moss", 40}, {"Dora Vale", 40}, {"Ed Quill", 10}});
  const std::int32_t future = DateTextToNumber("12-31-2027");
  const std::int32_t past = DateTextToNumber("01-01-2020");
  std::vector<KoraMember> members = {
      {"Ann Lee", 1001, 30, future, 2, {}}, {"Bob Stone", 1002, 25, future, 3, {}},
      {"Carl Moss", 1003, 40, past, 1, {}}, {"Eve North", 1004, 20, future, 1, {}},
      {"Dora Vale", 1005, 40, past, 5, {}}, {"Ed Quill", 1006, 99, future, 0, {}},
      {"Gus Old", 1007, 20, past, 2, {}},   {"Finn Gray", 1008, 20, future, 4, {}}};
  members.insert(members.end(), more.begin(), more.end());
  site.WriteMembers(members);
}

// `userCount` users named "NAME 0", "NAME 1"... and `memberCount` members in the order of a
// network's list: every `newEvery`-th member is new, the others refresh, reset, move down,
// delete or skip the users in turn.
inline void WriteMixedBase(const SiteFixture& site, const std::string& name, int userCount,
                           int memberCount, int newEvery) {
  std::vector<TestUser> users;
  for (int i = 0; i < userCount; ++i)
    users.push_back({name + " " + std::to_string(i), static_cast<std::uint16_t>(20 + i % 7)});
  WriteUserBase(site, users);
  const std::int32_t future = DateTextToNumber("12-31-2027");
  const std::int32_t past = DateTextToNumber("01-01-2020");
  std::vector<KoraMember> members;
  for (int i = 0; i < memberCount; ++i) {
    const int user = i - i / newEvery;
    const bool known = i % newEvery != newEvery - 1 && user < userCount;
    const std::string memberName =
        known ? name + " " + std::to_string(user) : "New Member " + std::to_string(i);
    const std::uint8_t actions[] = {1, 2, 3, 4, 5, 0, 2};
    const std::uint8_t action = known ? actions[i % 7] : static_cast<std::uint8_t>(1 + i % 4);
    const bool lapsed = known && i % 11 == 0;
    members.push_back({memberName,
                       1000 + i,
                       static_cast<std::uint16_t>(20 + i % 5),
                       lapsed ? past : future,
                       action,
                       {}});
  }
  site.WriteMembers(members);
}

}  // namespace merlan::testing
