// Power cuts at points all over whole converter runs: the file operations of a real run
// are recorded, and for each point the disk as a power cut there can leave it is built
// (what was synced stays; of the later writes any sectors or pages, of the later renames
// a prefix). One more ordinary run must then leave the four user files byte for byte as
// the uninterrupted run does, or refuse and change nothing.
//
// Every image comes from a seed printed with any failure; MERLAN_POWER_LOSS_SEED picks
// another set of images.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/user_base_records.h"
#include "converter/converter_run.h"
#include "platform/console.h"
#include "platform/system_calls.h"
#include "tests/support/crash_image.h"
#include "tests/support/file_operation_recorder.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::CrashImageBuilder;
using testing::CrashLoss;
using testing::CrashPoint;
using testing::FileChange;
using testing::FileOperation;
using testing::FileOperationRecorder;
using testing::FileTree;
using testing::SiteFixture;
using Bytes = std::vector<std::uint8_t>;

const char* const kUserFiles[] = {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"};
constexpr const char* kJournal = "MERLAN.JNL";
constexpr int kKilled = 137;
// At most this many points of one run, spread over it, with every point next to a sync.
constexpr std::size_t kMostPoints = 150;
// Images of a run at the least, before those that come out alike are left out.
constexpr std::size_t kLeastImages = 600;

std::uint64_t BaseSeed() {
  const char* seed = std::getenv("MERLAN_POWER_LOSS_SEED");
  return seed != nullptr ? std::strtoull(seed, nullptr, 10) : 1991;
}

// One image's seed from the base seed, the run and the point.
std::uint64_t SeedOf(std::uint64_t base, std::size_t run, std::size_t point, std::size_t variant) {
  std::uint64_t seed = base;
  for (const std::uint64_t part : {run, point, variant})
    seed = (seed ^ part) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL;
  return seed;
}

const char* NameOf(CrashLoss loss) {
  switch (loss) {
    case CrashLoss::kNone:
      return "nothing lost";
    case CrashLoss::kAll:
      return "all unsynced lost";
    case CrashLoss::kPerFile:
      return "each file all or nothing";
    case CrashLoss::kAnyBlock:
      return "any blocks";
  }
  return "?";
}

std::string Describe(const FileOperation& operation) {
  const std::string file = std::filesystem::path(operation.path).filename().string();
  switch (operation.change) {
    case FileChange::kOpen:
      return std::string(operation.created ? "create " : "open ") + file;
    case FileChange::kWrite:
      return "write " + std::to_string(operation.bytes.size()) + " bytes at " +
             std::to_string(operation.offset) + " of " + file;
    case FileChange::kTruncate:
      return "cut " + file + " to " + std::to_string(operation.length);
    case FileChange::kReserve:
      return "reserve " + std::to_string(operation.length) + " bytes of " + file;
    case FileChange::kRename:
      return "rename " + file + " to " +
             std::filesystem::path(operation.target).filename().string();
    case FileChange::kUnlink:
      return "remove " + file;
    case FileChange::kSync:
      return (operation.directory ? "sync directory " : "sync ") + file;
  }
  return "?";
}

// The USERS.BBS fields a run may set, for naming the bytes that differ.
std::string FieldAt(std::size_t offset) {
  namespace at = user_offset;
  const struct {
    std::size_t offset, size;
    const char* name;
  } fields[] = {{at::Name, 36, "name"},
                {at::Handle, 36, "handle"},
                {at::PasswordCrc, 4, "password"},
                {at::Attribute, 1, "attribute"},
                {at::Attribute2, 1, "attribute 2"},
                {at::Flags, 4, "flags"},
                {at::Credit, 4, "credit"},
                {at::Pending, 4, "pending"},
                {at::Security, 2, "security"},
                {at::ScreenLength, 2, "screen length"},
                {at::Group, 2, "group"},
                {at::SubscriptionDate, 9, "subscription date"},
                {at::Language, 1, "language"},
                {at::DateFormat, 1, "date format"},
                {at::DefaultProtocol, 1, "protocol"}};
  for (const auto& field : fields) {
    if (offset >= field.offset && offset < field.offset + field.size) return field.name;
  }
  return "other bytes";
}

std::string UserName(const Bytes& users, std::size_t position) {
  RaUserRecord user;
  std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(position * kUserRecordSize),
              kUserRecordSize, user.bytes.begin());
  return std::string(user.Name().view());
}

// How the four files `actual` differ from `expected`: lengths, and the users whose
// records differ with the fields that do.
std::string Difference(const std::map<std::string, Bytes>& expected,
                       const std::map<std::string, Bytes>& actual) {
  std::ostringstream text;
  for (const char* name : kUserFiles) {
    const Bytes& want = expected.at(name);
    const Bytes& got = actual.at(name);
    if (want.size() != got.size()) {
      text << name << " holds " << got.size() << " bytes, not " << want.size() << "; ";
    }
  }
  const Bytes& want = expected.at("USERS.BBS");
  const Bytes& got = actual.at("USERS.BBS");
  const std::size_t records = std::min(want.size(), got.size()) / kUserRecordSize;
  int shown = 0;
  for (std::size_t position = 0; position < records && shown < 6; ++position) {
    std::set<std::string> fields;
    for (std::size_t i = 0; i < kUserRecordSize; ++i) {
      const std::size_t at = position * kUserRecordSize + i;
      if (want[at] != got[at]) fields.insert(FieldAt(i));
    }
    if (fields.empty()) continue;
    ++shown;
    text << "user " << position + 1 << " (" << UserName(want, position) << "):";
    for (const std::string& field : fields)
      text << " " << field;
    text << "; ";
  }
  for (std::size_t i = 1; i < std::size(kUserFiles); ++i) {
    if (expected.at(kUserFiles[i]) != actual.at(kUserFiles[i]) &&
        expected.at(kUserFiles[i]).size() == actual.at(kUserFiles[i]).size()) {
      text << kUserFiles[i] << " differs; ";
    }
  }
  return text.str();
}

enum class Outcome { kIdentical, kRefused, kDifferent };

struct Tally {
  void Count(Outcome outcome, std::string message, bool completed) {
    ++images;
    if (outcome == Outcome::kIdentical) ++identical;
    if (outcome == Outcome::kDifferent) ++different;
    if (outcome == Outcome::kDifferent && completed) ++completedWrong;
    if (outcome != Outcome::kRefused) return;
    ++refused;
    std::replace_if(message.begin(), message.end(), ::isdigit, 'N');
    ++refusals[message.substr(0, 64)];
  }

  int points = 0;
  int images = 0;
  int identical = 0;
  int refused = 0;
  int different = 0;
  int completedWrong = 0;  // of the different, those that completed; the others refused late
  std::map<std::string, int> refusals;  // by message, numbers left out
  // identical, refused, different by the way the power cut loses writes
  std::map<std::string, std::array<int, 3>> byLoss;
  std::vector<std::string> failures;
};

// The four user files from a tree of the site.
std::map<std::string, Bytes> UserFilesOf(const FileTree& tree, const std::string& directory) {
  std::map<std::string, Bytes> files;
  for (const char* name : kUserFiles) {
    const auto found = tree.find(directory + "/" + name);
    files[name] = found == tree.end() ? Bytes{} : found->second.bytes;
  }
  return files;
}

// The four user files and the journal, which a refusal must leave as they were (a
// temporary file of a run before may go).
FileTree BaseAndJournalOf(const FileTree& tree, const std::string& directory) {
  FileTree files;
  for (const auto& [path, file] : tree) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (std::filesystem::path(path).parent_path() != directory) continue;
    if (name == kJournal ||
        std::find(std::begin(kUserFiles), std::end(kUserFiles), name) != std::end(kUserFiles)) {
      files[path] = file;
    }
  }
  return files;
}

class PowerLossTest : public ::testing::Test {
 protected:
  PowerLossTest() {
    host.programPath = site.programPath();
    host.environment["RA"] = site.remoteAccessDirectory();
    site.settings.BasicSecurity = 10;
    // The images stand for what reached the disk; a real sync would only slow the runs.
    Sys().fsync = [](int fd) { return fcntl(fd, F_GETFD) == -1 ? -1 : 0; };
    Sys().fdatasync = Sys().fsync;
  }
  ~PowerLossTest() override { Sys() = HostSystemCalls(); }

  // 60 users and 80 members that refresh, reset, move down, delete and skip most of them
  // and add 16 new ones; another base has other names, or fewer users too.
  void Arrange(const std::string& known = "Known User", int count = 60) {
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    testing::WriteMixedBase(site, known, count, 80, 5);
    std::filesystem::remove(site.logPath());
    std::filesystem::remove(site.userFile(kJournal));
  }

  RunOptions Options(bool undo) const {
    RunOptions options;
    options.undo = undo;
    return options;
  }

  int Run(bool undo = false) {
    ResetConsole();
    std::ostringstream output;
    std::ostringstream stream;
    const int code = ConverterMain(host, clock, Options(undo), output, stream, [] {});
    errors = stream.str();
    return code;
  }

  // What the screen or the error output said, for sorting refusals.
  std::string Message() const {
    if (!errors.empty()) return errors.substr(0, errors.find('\n'));
    for (int row = 8; row <= 20; ++row) {
      const std::string text = testing::RowText(row);
      if (text.rfind("ERROR", 0) == 0) return text;
    }
    return testing::RowText(8);
  }

  FileTree Tree() const { return testing::ReadTree(site.root()); }
  std::map<std::string, Bytes> UserFiles() const {
    return UserFilesOf(testing::ReadTree(site.userFileDirectory()), site.userFileDirectory());
  }

  // A run in a child process killed at its `write`-th pwrite, as the base it leaves.
  void RunKilledAt(int write) {
    const pid_t child = fork();
    if (child == 0) {
      static int writes = 0;
      static int target = 0;
      target = write;
      Sys().pwrite = [](int fd, const void* buffer, std::size_t count, std::int64_t offset) {
        if (++writes == target) _exit(kKilled);
        return HostSystemCalls().pwrite(fd, buffer, count, offset);
      };
      _exit(Run());
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << "killed at " << write;
  }

  // The pwrite (from 1) that writes the middle one of a clean run's record writes to
  // USERS.BBS, from the base as it is now: a run killed there has changed users.
  int MiddleUserWrite() {
    const FileTree start = Tree();
    std::vector<FileOperation> operations;
    {
      FileOperationRecorder recorder;
      EXPECT_EQ(Run(), kExitCompleted) << errors;
      operations = recorder.operations();
    }
    cleanRun = UserFiles();
    testing::WriteTree(site.root(), start);
    std::vector<int> userWrites;
    int writes = 0;
    for (const FileOperation& operation : operations) {
      if (operation.change != FileChange::kWrite || operation.mapped) continue;
      ++writes;
      if (operation.path == site.userFile("USERS.BBS")) userWrites.push_back(writes);
    }
    EXPECT_FALSE(userWrites.empty());
    return userWrites.empty() ? 0 : userWrites[userWrites.size() / 2];
  }

  // Records one run (an undo with `undo`) from the site as it is now; the base it leaves
  // is the one to come back to.
  CrashImageBuilder RecordRun(bool undo) {
    const FileTree start = Tree();
    std::vector<FileOperation> operations;
    {
      FileOperationRecorder recorder;
      EXPECT_EQ(Run(undo), kExitCompleted) << errors;
      operations = recorder.operations();
    }
    expected = UserFiles();
    return {start, std::move(operations)};
  }

  // The points of the run to cut the power at: after each operation that changes the
  // disk, spread over the run when there are many, but every one next to a sync.
  static std::vector<std::size_t> PointsOf(const CrashImageBuilder& builder) {
    const auto& operations = builder.operations();
    std::vector<std::size_t> all = {0};
    std::set<std::size_t> nearSync;
    for (std::size_t i = 0; i < operations.size(); ++i) {
      if (!CrashImageBuilder::Changes(operations[i])) continue;
      all.push_back(i + 1);
      if (operations[i].change == FileChange::kSync) {
        nearSync.insert(i);
        nearSync.insert(i + 1);
        nearSync.insert(i + 2);
      }
    }
    if (all.size() <= kMostPoints) return all;
    std::set<std::size_t> chosen;
    for (std::size_t i = 0; i < kMostPoints; ++i)
      chosen.insert(all[i * (all.size() - 1) / (kMostPoints - 1)]);
    for (const std::size_t point : all) {
      if (nearSync.contains(point)) chosen.insert(point);
    }
    return {chosen.begin(), chosen.end()};
  }

  // Cuts the power at each point of the recorded run in several ways, then lets `next`
  // (one ordinary run, or what the sysop does next) run on what is left.
  Tally CutThePower(const CrashImageBuilder& builder, std::size_t run,
                    const std::function<int()>& next) {
    Tally tally;
    const std::uint64_t base = BaseSeed();
    const std::string directory = site.userFileDirectory();
    const std::vector<std::size_t> points = PointsOf(builder);
    for (const std::size_t point : points) {
      ++tally.points;
      std::vector<CrashPoint> variants = {
          {point, 512, CrashLoss::kNone, 0},
          {point, 512, CrashLoss::kAll, 0},
          {point, 512, CrashLoss::kPerFile, SeedOf(base, run, point, 2)},
          {point, 512, CrashLoss::kAnyBlock, SeedOf(base, run, point, 3)},
          {point, 4096, CrashLoss::kAnyBlock, SeedOf(base, run, point, 4)},
      };
      // A run of few operations gets more images of each point.
      for (std::size_t extra = 5; extra * points.size() < kLeastImages; ++extra) {
        variants.push_back({point, extra % 2 == 0 ? 512U : 4096U, CrashLoss::kAnyBlock,
                            SeedOf(base, run, point, extra)});
      }
      std::set<FileTree> tried;
      for (const CrashPoint& variant : variants) {
        const FileTree image = builder.Build(variant);
        if (!tried.insert(image).second) continue;
        testing::WriteTree(site.root(), image);
        const int code = next();
        const Outcome outcome = Judge(code, image);
        auto& byLoss =
            tally.byLoss[std::to_string(variant.block) + "-byte blocks, " + NameOf(variant.loss)];
        ++byLoss[static_cast<std::size_t>(outcome)];
        tally.Count(outcome, Message(), code == kExitCompleted);
        if (outcome == Outcome::kDifferent) {
          std::ostringstream failure;
          failure << "seed " << variant.seed << ", power cut after operation " << point << " of "
                  << builder.size();
          if (point > 0) failure << " (" << Describe(builder.operations()[point - 1]) << ")";
          failure << ", " << variant.block << "-byte blocks, " << NameOf(variant.loss) << ": "
                  << Explain(code, image);
          tally.failures.push_back(failure.str());
        }
      }
    }
    return tally;
  }

  // The run that followed `image` ended with the base as the uninterrupted run leaves it,
  // or refused and left the user files and the journal as they were, or neither.
  Outcome Judge(int code, const FileTree& image) const {
    const std::string directory = site.userFileDirectory();
    const FileTree left = testing::ReadTree(directory);
    if (code == kExitCompleted && UserFilesOf(left, directory) == expected) {
      return Outcome::kIdentical;
    }
    if (code != kExitCompleted &&
        BaseAndJournalOf(left, directory) == BaseAndJournalOf(image, directory)) {
      return Outcome::kRefused;
    }
    return Outcome::kDifferent;
  }

  // What the run that followed a failing image did and left: how the base differs from
  // the uninterrupted run's, or for a refusal, what it changed of what the power cut left.
  std::string Explain(int code, const FileTree& image) const {
    const std::string head = "exit " + std::to_string(code) + " (" + Message() + "), ";
    if (code == kExitCompleted) return head + Difference(expected, UserFiles());
    const std::string changed =
        Difference(UserFilesOf(image, site.userFileDirectory()), UserFiles());
    return head + "refused after changing " +
           (changed.empty() ? "MERLAN.JNL" : "the base: " + changed);
  }

  static void Report(const std::string& what, const Tally& tally) {
    std::cout << "[ power    ] " << what << ": " << tally.points << " crash points, "
              << tally.images << " images: " << tally.identical << " identical, " << tally.refused
              << " refused, " << tally.different << " silently different (" << tally.completedWrong
              << " completed wrong, " << tally.different - tally.completedWrong
              << " refused after changing the base)\n";
    for (const auto& [loss, counts] : tally.byLoss)
      std::cout << "[ power    ]   " << loss << ": " << counts[0] << " / " << counts[1] << " / "
                << counts[2] << "\n";
    for (const auto& [message, count] : tally.refusals)
      std::cout << "[ refused  ]   " << count << " x " << message << "\n";
    for (std::size_t i = 0; i < tally.failures.size() && i < 12; ++i)
      std::cout << "[ differs  ]   " << tally.failures[i] << "\n";
    EXPECT_EQ(tally.different, 0) << what << ": " << tally.failures.size()
                                  << " images end in a base unlike the uninterrupted run's";
  }

  SiteFixture site;
  testing::FakeHost host;
  FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  std::string errors;
  std::map<std::string, Bytes> expected;
  std::map<std::string, Bytes> cleanRun;
};

TEST_F(PowerLossTest, PowerCutDuringARunIsMadeGoodByTheNextRun) {
  Arrange();
  const CrashImageBuilder builder = RecordRun(false);
  ASSERT_GT(expected.at("USERS.BBS").size(), 60 * kUserRecordSize);
  const Tally tally = CutThePower(builder, 1, [this] { return Run(); });
  Report("run", tally);
}

TEST_F(PowerLossTest, PowerCutDuringUndoIsMadeGoodByTheNextUndo) {
  Arrange();
  const auto original = UserFiles();
  ASSERT_EQ(Run(), kExitCompleted) << errors;
  const CrashImageBuilder builder = RecordRun(true);
  ASSERT_EQ(expected, original);
  const Tally tally = CutThePower(builder, 2, [this] { return Run(true); });
  Report("undo", tally);
}

TEST_F(PowerLossTest, PowerCutWhileRollingBackAKilledRunIsMadeGoodByTheNextRun) {
  Arrange();
  const int middle = MiddleUserWrite();
  ASSERT_GT(middle, 0);
  Arrange();
  ASSERT_NO_FATAL_FAILURE(RunKilledAt(middle));
  const CrashImageBuilder builder = RecordRun(false);
  ASSERT_EQ(expected, cleanRun);
  const Tally tally = CutThePower(builder, 3, [this] { return Run(); });
  Report("rollback and run", tally);
}

// A kill after any operation of a run, not only at its writes: what the disk holds then
// is what the process wrote (an image with nothing lost). The next run must make the
// base whole, as after a killed write; a refusal leaves the night's job stopped.
TEST_F(PowerLossTest, KillAfterAnyOperationIsMadeGoodByTheNextRun) {
  std::vector<std::string> refused;
  int kills = 0;
  const auto killAll = [&](const CrashImageBuilder& builder, const std::string& what) {
    for (std::size_t point = 0; point <= builder.size(); ++point) {
      if (point > 0 && !CrashImageBuilder::Changes(builder.operations()[point - 1])) continue;
      ++kills;
      testing::WriteTree(site.root(), builder.Build({point, 512, CrashLoss::kNone, 0}));
      const int code = Run();
      if (code == kExitCompleted && UserFiles() == expected) continue;
      refused.push_back(what + ", killed after operation " + std::to_string(point) + " (" +
                        (point > 0 ? Describe(builder.operations()[point - 1]) : "none") +
                        "): exit " + std::to_string(code) + ", " + Message());
    }
  };
  Arrange();
  killAll(RecordRun(false), "run");
  Arrange();
  const int middle = MiddleUserWrite();
  ASSERT_GT(middle, 0);
  Arrange();
  ASSERT_NO_FATAL_FAILURE(RunKilledAt(middle));
  killAll(RecordRun(false), "run that rolls back a killed run");
  std::cout << "[ kills    ] " << kills << " runs killed after an operation, "
            << kills - static_cast<int>(refused.size()) << " made whole by the next run\n";
  for (const std::string& line : refused)
    std::cout << "[ kill     ] " << line << "\n";
  EXPECT_TRUE(refused.empty()) << refused.size() << " kills leave a base the next run does not "
                               << "make whole";
}

// A journal left by a killed run or by a completed one, then damaged: one bit flipped
// anywhere, or cut short anywhere, or put in the place of another base's. The run or the
// undo that follows refuses and changes nothing, or applies it as it should; it never
// writes the base wrong.
class JournalDamageTest : public PowerLossTest {
 protected:
  void SetUp() override {
    Arrange();
    original = Tree();
    originalFiles = UserFiles();
    killed = Leave("Known User", 60, true);
    completed = Leave("Known User", 60, false);
    merged = UserFiles();
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_TRUE(killed.contains(journal) && completed.contains(journal));
  }

  // The base as a killed run or a completed run of `count` users named so leaves it.
  FileTree Leave(const std::string& known, int count, bool wasKilled) {
    Arrange(known, count);
    if (wasKilled) {
      const int middle = MiddleUserWrite();
      EXPECT_GT(middle, 0);
      Arrange(known, count);
      RunKilledAt(middle);
    } else {
      EXPECT_EQ(Run(), kExitCompleted) << errors;
    }
    const FileTree tree = Tree();
    EXPECT_TRUE(tree.contains(journal));
    return tree;
  }

  // One more run (an undo with `undo`) on `image` with `damaged` as its journal.
  void Attempt(const std::string& what, FileTree image, Bytes damaged, bool undo,
               const std::string& detail) {
    image[journal].bytes = std::move(damaged);
    testing::WriteTree(site.root(), image);
    expected = undo ? originalFiles : merged;
    const int code = Run(undo);
    const Outcome outcome = Judge(code, image);
    Tally& tally = tallies[what];
    tally.Count(outcome, Message(), code == kExitCompleted);
    if (outcome == Outcome::kDifferent) {
      tally.failures.push_back(detail + ": " + Explain(code, image));
    }
  }

  void ReportJournals() const {
    for (const auto& [what, tally] : tallies) {
      std::cout << "[ journal  ] " << what << ": " << tally.images << " tried: " << tally.identical
                << " applied right, " << tally.refused << " refused, " << tally.different
                << " applied wrong\n";
      for (const auto& [message, count] : tally.refusals)
        std::cout << "[ refused  ]   " << count << " x " << message << "\n";
      for (std::size_t i = 0; i < tally.failures.size() && i < 4; ++i)
        std::cout << "[ wrong    ]   " << tally.failures[i] << "\n";
      EXPECT_EQ(tally.different, 0) << what;
    }
  }

  const std::string journal = site.userFile(kJournal);
  FileTree original, killed, completed;
  std::map<std::string, Bytes> originalFiles, merged;
  std::map<std::string, Tally> tallies;
};

TEST_F(JournalDamageTest, JournalWithAFlippedBitOrCutShortIsRefusedOrRightlyApplied) {
  std::mt19937_64 random(BaseSeed());
  for (const bool undo : {false, true}) {
    const FileTree& start = undo ? completed : killed;
    const Bytes& bytes = start.at(journal).bytes;
    const std::string kind = undo ? "completed journal, undo" : "interrupted journal, run";
    for (int trial = 0; trial < 120; ++trial) {
      const std::size_t bit = random() % (bytes.size() * 8);
      Bytes flipped = bytes;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
      Attempt(kind + ", a bit flipped", start, flipped, undo,
              "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8));
    }
    for (int trial = 0; trial < 60; ++trial) {
      const std::size_t length = random() % bytes.size();
      Attempt(kind + ", cut short", start, Bytes(bytes.begin(), bytes.begin() + length), undo,
              "cut to " + std::to_string(length) + " of " + std::to_string(bytes.size()));
    }
  }
  ReportJournals();
}

// Another base's journal over ours: on the base as it was, after a killed run of its own,
// and after a completed one, for an undo.
TEST_F(JournalDamageTest, JournalOfABaseWithOtherUsersIsRefusedOrRightlyApplied) {
  const FileTree otherKilled = Leave("Other Name", 60, true);
  const FileTree otherCompleted = Leave("Other Name", 60, false);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Bytes& interrupted = otherKilled.at(journal).bytes;
  Attempt("other names' interrupted journal, base as it was", original, interrupted, false, "");
  Attempt("other names' interrupted journal, base of a killed run", killed, interrupted, false, "");
  Attempt("other names' completed journal, undo", completed, otherCompleted.at(journal).bytes, true,
          "");
  ReportJournals();
}

// The interrupted journal of a base that held only the first 40 of our users: the 20 users
// after them are ours, not what that run appended, so a rollback must not cut them off.
TEST_F(JournalDamageTest, JournalOfASmallerBaseWithOurFirstUsersLeavesTheUsersAfterThem) {
  const FileTree smallerKilled = Leave("Known User", 40, true);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Bytes& interrupted = smallerKilled.at(journal).bytes;
  Attempt("smaller base's interrupted journal, base as it was", original, interrupted, false, "");
  Attempt("smaller base's interrupted journal, base of a killed run", killed, interrupted, false,
          "");
  ReportJournals();
}

}  // namespace
}  // namespace merlan
