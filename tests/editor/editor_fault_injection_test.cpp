// Whole editor runs with one file operation made to fail, for every operation in turn.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/scrambler.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "editor/editor_run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/system_calls.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/saved_settings.h"
#include "tests/support/fault_injector.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Field numbers of the settings screen with the Site Number field present.
constexpr int kKoraPath = 2, kCredit = 7, kLanguage = 11;

// Three fields and the flags edited, then Esc and Yes.
const std::vector<Key> kEditAndSave = Join({Repeated(kDown, kCredit - 1),
                                            Repeated(kBackspace, 12),
                                            {Type("250")},
                                            Repeated(kUp, kCredit - kKoraPath),
                                            {Type("\\DB"), kF1, Type("x"), kEscape},
                                            Repeated(kDown, kLanguage - kKoraPath),
                                            {Type("7"), kEscape, kEnter}});
// Esc, then No: a new file is only created.
const std::vector<Key> kLeaveWithoutSaving = {kEscape, kDown, kEnter};

Bytes WithTail(Bytes bytes) {
  for (int i = 0; i < 72; ++i)
    bytes.push_back(static_cast<std::uint8_t>(200 - i));
  return bytes;
}

struct Scenario {
  const char* name;
  std::optional<Bytes> file;  // nothing: no MERLAN.CFG at the start
  std::vector<Key> keys;
};
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

const std::vector<Scenario> kScenarios = {
    {"SavedFile", BytesOf(SavedRecord()), kEditAndSave},
    {"FileLongerThanARecord", WithTail(BytesOf(SavedRecord())), kEditAndSave},
    {"NewFileSaved", std::nullopt, kEditAndSave},
    {"NewFileNotSaved", std::nullopt, kLeaveWithoutSaving},
};

// A new file's signature is drawn at random, so two of them compare equal beside it.
bool SameButSignature(const Bytes& left, const Bytes& right) {
  if (left.size() != kSettingsRecordSize || right.size() != kSettingsRecordSize) return false;
  const SettingsRecord a = DecodeSettings(
      std::span<const std::uint8_t, kSettingsRecordSize>(left.data(), kSettingsRecordSize));
  SettingsRecord b = DecodeSettings(
      std::span<const std::uint8_t, kSettingsRecordSize>(right.data(), kSettingsRecordSize));
  if (UnscrambleText(a.Signature.view()) != "S/W") return false;
  b.Signature = a.Signature;
  return BytesOf(b) == left;
}

// Keys that keep what the settings file holds when the screen asks for the first one.
class FileWatchingKeys : public KeySource {
 public:
  FileWatchingKeys(std::string path, const std::vector<Key>& keys)
      : path_(std::move(path)), keys_(testing::Bytes(keys)) {}
  PcKey ReadPcKey() override {
    if (!atFirstKey) atFirstKey = ReadBytes(path_);
    return keys_.ReadPcKey();
  }
  bool Empty() const { return keys_.Empty(); }

  std::optional<Bytes> atFirstKey;

 private:
  std::string path_;
  ScriptedKeys keys_;
};

class EditorFaultInjection : public EditorTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  ~EditorFaultInjection() override { Sys() = HostSystemCalls(); }

  std::string SettingsPath() const { return dir / "MERLAN.CFG"; }
  std::optional<Bytes> FileNow() const {
    if (!std::filesystem::exists(SettingsPath())) return std::nullopt;
    return ReadBytes(SettingsPath());
  }

  void Arrange() const {
    std::filesystem::remove(SettingsPath());
    if (GetParam().file) WriteBytes(SettingsPath(), *GetParam().file);
  }

  struct Outcome {
    int code;
    std::string output;
    std::string errors;
    int finished;
    bool keysLeft;
    std::optional<Bytes> atFirstKey;
  };
  Outcome Run(const std::vector<Key>& script) {
    ResetConsole();
    FileWatchingKeys keys(SettingsPath(), script);
    std::ostringstream output;
    std::ostringstream errors;
    int finished = 0;
    int code = 0;
    const std::string path = SettingsFilePath(std::nullopt, dir.path().string());
    {
      const SystemCallsGuard guard;
      code = EditorMain(keys, path, clock, output, errors, [&finished] { ++finished; });
    }
    return {code, output.str(), errors.str(), finished, !keys.Empty(), keys.atFirstKey};
  }

  // A clean run: the file as the screen found it and as the run left it, and its counts.
  void RunReference() {
    Arrange();
    injector = Injector{};
    const Outcome outcome = Run(GetParam().keys);
    ASSERT_EQ(outcome.code, 0) << outcome.errors;
    ASSERT_FALSE(outcome.keysLeft);
    ASSERT_TRUE(outcome.atFirstKey);
    created = *outcome.atFirstKey;
    ASSERT_TRUE(FileNow());
    saved = *FileNow();
    operations = injector.operations;
    writes = injector.writes;
    injector = Injector{};
  }

  int ExpectedExit() const {
    if (injector.mode == Mode::kShortWrite) {
      return injector.continued ? injector.error : kErrorShortWrite;
    }
    // A missing file's first open fails anyway, and the file is created as for any failure.
    const bool firstOpen = injector.hitOperation == Operation::kOpen &&
                           !Asks(injector.hitFile.intent, OpenIntent::kCreate);
    if (!GetParam().file && firstOpen && injector.target == 1) return 0;
    return injector.error;
  }

  // The file holds its old bytes or the whole new record; a new one is absent or whole.
  void ExpectSurvived(const std::string& what, const Outcome& outcome) {
    EXPECT_EQ(outcome.code, ExpectedExit()) << what << ": " << outcome.errors;
    EXPECT_EQ(outcome.finished, 1) << what;
    if (outcome.code == 0) {
      EXPECT_EQ(outcome.errors, "") << what;
    } else {
      // Nothing was saved or left alone to tell of: the report says what happened.
      EXPECT_EQ(outcome.output, "") << what;
      const std::string report = "Runtime error " + std::to_string(outcome.code) + ": ";
      EXPECT_EQ(outcome.errors.rfind(report, 0), 0u) << what << ": " << outcome.errors;
      EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << what;
    }

    const std::optional<Bytes> now = FileNow();
    if (GetParam().file) {
      ASSERT_TRUE(now) << what << ": the settings file is gone";
      EXPECT_TRUE(*now == *GetParam().file || *now == saved)
          << what << ": MERLAN.CFG is neither as it was nor the whole new record";
      if (outcome.code == 0) {
        EXPECT_EQ(*now, saved) << what;
      }
      return;
    }
    if (now) {
      EXPECT_TRUE(SameButSignature(*now, created) || SameButSignature(*now, saved))
          << what << ": a new MERLAN.CFG of " << now->size() << " bytes is not a whole record";
      // The next run reads what is there: Esc, and No should it ask.
      injector = Injector{};
      const Outcome next = Run(kLeaveWithoutSaving);
      EXPECT_EQ(next.code, 0) << what << ": the next run failed: " << next.errors;
    }
    if (outcome.code == 0) {
      ASSERT_TRUE(now) << what;
      EXPECT_TRUE(SameButSignature(*now, saved)) << what;
    }
  }

  // Runs again and again with the k-th operation failing, for every k, until a run meets
  // no fault; returns the number of faults injected.
  int Sweep(Mode mode, int error) {
    return testing::Sweep(
        mode, error,
        [&] {
          Arrange();
          return Run(GetParam().keys);
        },
        [&](const Outcome& outcome, const std::optional<std::string>& fault) {
          if (!fault) {
            EXPECT_EQ(outcome.code, 0) << outcome.errors;
            return;
          }
          ExpectSurvived(*fault, outcome);
        });
  }

  TempDir dir;
  FixedClock clock{DateTime{2026, 12, 22, 2, 10, 30, 0}};
  Bytes created, saved;
  int operations = 0;
  int writes = 0;
};

TEST_P(EditorFaultInjection, EveryFailedOperationLeavesTheOldOrTheWholeNewRecord) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  for (const int error : {ENOSPC, EIO}) {
    const int faults = Sweep(Mode::kFail, error);
    // Every operation of the clean run was made to fail once.
    EXPECT_EQ(faults, operations) << std::strerror(error);
    std::cout << "[ faults   ] " << GetParam().name << ": " << faults << " operations failed with "
              << std::strerror(error) << ", every run survived\n";
  }
}

TEST_P(EditorFaultInjection, EveryWriteCutShortLeavesNoPartRecord) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  for (const int error : {ENOSPC, EIO}) {
    const int faults = Sweep(Mode::kShortWrite, error);
    EXPECT_EQ(faults, writes) << std::strerror(error);
    std::cout << "[ faults   ] " << GetParam().name << ": " << faults << " writes cut short, then "
              << std::strerror(error) << ", every run survived\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, EditorFaultInjection, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace merlan
