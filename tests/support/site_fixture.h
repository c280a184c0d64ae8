#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "common/settings_record.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace merlan::testing {

// A converter installation in a temporary directory: the program directory with
// MERLAN.CFG, the Remote Access directory with CONFIG.RA and the four user files, and the
// member database directory.
class SiteFixture {
 public:
  SiteFixture() {
    std::filesystem::create_directories(programDirectory());
    std::filesystem::create_directories(remoteAccessDirectory());
    std::filesystem::create_directories(userFileDirectory());
    std::filesystem::create_directories(memberDirectory());
    std::filesystem::create_directories(logDirectory());
    settings = NewSettingsRecord(ScrambleTextWithKey("S/W", 4));
    settings.SiteNumber = 7;
    settings.KoraDatabasePath.Assign(memberDirectory());
    settings.LogPath.Assign(logDirectory());
  }

  std::string root() const { return dir.path().string(); }
  std::string programDirectory() const { return dir / "bin"; }
  std::string programPath() const { return dir / "bin/merlan"; }
  std::string remoteAccessDirectory() const { return dir / "ra"; }
  std::string userFileDirectory() const { return dir / "ra/users"; }
  std::string memberDirectory() const { return dir / "kora"; }
  std::string logDirectory() const { return dir / "log"; }
  std::string logPath() const { return dir / "log/MERLAN.LOG"; }
  std::string settingsPath() const { return dir / "bin/MERLAN.CFG"; }
  std::string memberDatabasePath() const { return dir / "kora/USERS.KRA"; }
  std::string userFile(const std::string& name) const { return userFileDirectory() + "/" + name; }

  void WriteSettings() const {
    const SettingsBytes bytes = EncodeSettings(settings);
    WriteBytes(settingsPath(), {bytes.begin(), bytes.end()});
  }

  // CONFIG.RA: one 6331-byte record with the user files' directory at offset 995.
  void WriteConfigRa(const std::string& directoryText) const {
    std::vector<std::uint8_t> record(6331, 0xAA);
    record[995] = static_cast<std::uint8_t>(directoryText.size());
    std::copy(directoryText.begin(), directoryText.end(), record.begin() + 996);
    WriteBytes(remoteAccessDirectory() + "/CONFIG.RA", record);
  }

  // The four user files, each holding `users` records of recognisable filler, but for
  // the index, which holds the checksums of the names that the filler makes.
  void WriteUserFiles(int users = 0) const {
    const std::pair<const char*, std::size_t> files[] = {
        {"USERS.BBS", 1016}, {"USERSXI.BBS", 200}, {"LASTREAD.BBS", 400}};
    for (const auto& [name, size] : files) {
      std::vector<std::uint8_t> bytes(size * static_cast<std::size_t>(users));
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
      WriteBytes(userFile(name), bytes);
    }
    WriteBytes(userFile("USERSIDX.BBS"), IndexOf(ReadBytes(userFile("USERS.BBS"))));
  }

  // USERSIDX.BBS for these USERS.BBS bytes: each name's checksum (a-z rule), as handle too.
  static std::vector<std::uint8_t> IndexOf(const std::vector<std::uint8_t>& users) {
    std::vector<std::uint8_t> index;
    for (std::size_t at = 0; at + 1016 <= users.size(); at += 1016) {
      const std::size_t length = std::min<std::size_t>(users[at], 35);
      const std::string name(users.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             users.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
      const std::uint32_t crc = NameCrc(name);
      for (int copy = 0; copy < 2; ++copy) {
        for (int shift = 0; shift < 32; shift += 8)
          index.push_back(static_cast<std::uint8_t>(crc >> shift));
      }
    }
    return index;
  }

  void WriteMembers(const std::vector<std::uint8_t>& bytes) const {
    WriteBytes(memberDatabasePath(), bytes);
  }
  void WriteMembers(const std::vector<KoraMember>& members) const {
    WriteMembers(KoraDatabase(members));
  }

  // A complete, valid installation with `users` users and an empty member list.
  void WriteAll(int users = 2) const {
    WriteSettings();
    WriteConfigRa(userFileDirectory());
    WriteUserFiles(users);
    WriteMembers(std::vector<KoraMember>{});
  }

  // Every file of the installation with its bytes, to show that a run changed nothing.
  // The run's empty lock file, which any run leaves for the next, is no change.
  std::map<std::string, std::vector<std::uint8_t>> Snapshot() const {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != "merlan" &&
          !(name == "MERLAN.LCK" && entry.file_size() == 0)) {
        files[entry.path().string()] = ReadBytes(entry.path().string());
      }
    }
    return files;
  }

  TempDir dir;
  SettingsRecord settings;
};

// A host with a given program path, environment and free memory.
class FakeHost : public Host {
 public:
  std::string ProgramPath() const override { return programPath; }
  std::optional<std::string> Environment(const std::string& name) const override {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }
  std::int64_t FreeMemory() const override { return freeMemory; }
  std::uint16_t WindowsVersion() const override { return windowsVersion; }

  std::string programPath;
  std::map<std::string, std::string> environment;
  std::int64_t freeMemory = 1 << 30;
  std::uint16_t windowsVersion = 0;
};

}  // namespace merlan::testing
