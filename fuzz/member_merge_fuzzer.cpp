// The member database reader with a whole merge. The input is USERS.KRA, behind a header
// for this build when its first byte is odd; bits 1 to 3 of that byte say how many of four
// known users the small user base holds. A converter run in a temporary directory must
// complete or refuse; afterwards the four user files are in step, the index holds each
// user's name checksum, old users differ only in the fields the merge sets, new users are
// zero elsewhere, and a refused run has changed nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "converter/converter_run.h"
#include "fuzz/fuzz_check.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using fuzzing::Require;
using testing::FakeHost;
using testing::SiteFixture;
using testing::TestUser;
using Bytes = std::vector<std::uint8_t>;

const TestUser kUsers[] = {{"Ann Lee", 20}, {"Bob Stone", 10}, {"Carl Moss", 40}, {"Dora Vale", 0}};

SiteFixture& Site() {
  // One installation for the whole session, removed at exit; each input rewrites what a
  // run may change.
  static SiteFixture site;
  static const bool ready = [] {
    site.settings.BasicSecurity = 10;
    site.settings.Attribute = 0x40;
    site.settings.Attribute2 = 0x21;
    site.settings.Flags = {1, 2, 4, 8};
    site.settings.Credit = 1000;
    site.settings.Pending = -5;
    site.settings.ScreenLength = 24;
    site.settings.Group = 3;
    site.settings.Language = 2;
    site.settings.DateFormat = 1;
    site.settings.DefaultProtocol = 'Z';
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    return true;
  }();
  (void)ready;
  return site;
}

const char* const kFiles[] = {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName};
const std::size_t kSizes[] = {kUserRecordSize, kIndexRecordSize, kUserXiRecordSize,
                              kLastReadRecordSize};

// The whole file in one read; a missing file is empty.
Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::map<std::string, Bytes> UserFiles(const SiteFixture& site) {
  std::map<std::string, Bytes> files;
  for (const char* name : kFiles)
    files[name] = ReadWhole(site.userFile(name));
  return files;
}

void CheckMergedBase(const std::map<std::string, Bytes>& before,
                     const std::map<std::string, Bytes>& after) {
  const Bytes& users = after.at(kUsersFileName);
  Require(users.size() % kUserRecordSize == 0, "USERS.BBS holds part of a record");
  const std::size_t count = users.size() / kUserRecordSize;
  const std::size_t oldCount = before.at(kUsersFileName).size() / kUserRecordSize;
  Require(count >= oldCount, "USERS.BBS lost users");
  for (std::size_t file = 0; file < std::size(kFiles); ++file) {
    const Bytes& bytes = after.at(kFiles[file]);
    const Bytes& old = before.at(kFiles[file]);
    Require(bytes.size() == count * kSizes[file],
            std::string(kFiles[file]) + " is out of step with USERS.BBS");
    if (file > 1) {
      Require(std::equal(old.begin(), old.end(), bytes.begin()),
              std::string(kFiles[file]) + " changed an old record");
      Require(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(old.size()), bytes.end(),
                          [](std::uint8_t byte) { return byte == 0; }),
              std::string(kFiles[file]) + " got a record that is not zero");
    }
  }
  const auto knownMask = testing::MergedFieldMask(false);
  const auto newMask = testing::MergedFieldMask(true);
  const Bytes& oldUsers = before.at(kUsersFileName);
  for (std::size_t position = 0; position < count; ++position) {
    RaUserRecord user;
    std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(position * kUserRecordSize),
                kUserRecordSize, user.bytes.begin());
    const std::size_t at = position * kIndexRecordSize;
    const RaIndexRecord key = RaIndexRecord::Decode(std::span<const std::uint8_t, kIndexRecordSize>(
        &after.at(kIndexFileName)[at], kIndexRecordSize));
    Require(key.NameCrc == NameCrc(user.Name().view()), "an index record names someone else");
    bool kept = true;
    for (std::size_t i = 0; i < kUserRecordSize; ++i) {
      const std::uint8_t expected =
          position < oldCount ? oldUsers[position * kUserRecordSize + i] : 0;
      const bool mayChange = position < oldCount ? knownMask[i] : newMask[i];
      kept = kept && (mayChange || user.bytes[i] == expected);
    }
    Require(kept, position < oldCount ? "a byte outside the merged fields of an old user changed"
                                      : "a new user is not zero outside its fields");
    if (position >= oldCount) {
      Require(user.Name() == user.Handle(), "a new user's handle is not its name");
      Require(key.HandleCrc == key.NameCrc, "a new user's index keys differ");
    }
  }
}

}  // namespace
}  // namespace merlan

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merlan;
  if (size == 0) return 0;
  SiteFixture& site = Site();
  const bool withHeader = (data[0] & 1) != 0;
  const std::size_t userCount = (data[0] >> 1) % (std::size(kUsers) + 1);

  Bytes database;
  if (withHeader) AppendKoraHeader(database, "S/W", BuildDateText(), "0");
  database.insert(database.end(), data + 1, data + size);
  site.WriteMembers(database);
  testing::WriteUserBase(site, {std::begin(kUsers), std::begin(kUsers) + userCount});
  std::filesystem::remove(site.logPath());
  // Each input meets a base that no earlier run has journalled.
  std::filesystem::remove(site.userFile("MERLAN.JNL"));
  const auto before = UserFiles(site);

  FakeHost host;
  host.programPath = site.programPath();
  host.environment["RA"] = site.remoteAccessDirectory();
  const FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  ResetConsole();
  std::ostringstream errors;
  std::ostringstream output;
  const int code = ConverterMain(host, clock, {}, output, errors, [] {});
  Require(code == kExitCompleted || code == kExitRefused,
          "the run ended with " + std::to_string(code) + ": " + errors.str());
  Require(errors.str().empty(), "a run without faults reported " + errors.str());

  const auto after = UserFiles(site);
  const bool logged = std::filesystem::exists(site.logPath());
  if (code == kExitRefused) {
    Require(after == before, "a refused run changed the user base");
    Require(!logged, "a refused run wrote the log");
    return 0;
  }
  CheckMergedBase(before, after);
  const Bytes log = ReadWhole(site.logPath());
  Require(std::count(log.begin(), log.end(), '\n') == 6, "the log is not one whole entry");
  return 0;
}
