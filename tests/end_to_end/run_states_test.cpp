// What merlanls says of each state a run can leave, made by killing the real converter at
// each kind of moment: while it makes its journal, part way through its commit, at the
// journal's complete mark, and part way through an undo. The journal is always the one
// the converter wrote; its state is pinned at its literal offset.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/held_run_lock.h"
#include "tests/support/node_simulator.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/traced_converter.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::KilledAt;
using testing::Lines;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SiteFixture;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

const char* const kUserFiles[] = {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"};

// A pwrite64 of a traced run: which file it wrote and where.
struct Write {
  std::string file;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

class RunStates : public ::testing::Test {
 protected:
  RunStates() {
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.settings.BasicSecurity = 10;
  }

  void Arrange() {
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    testing::WriteMixedBase(site, "Known User", 60, 80, 4);
    for (const char* left : {"MERLAN.JNL", "MERLANJN.TMP", "MERLAN.LOG"})
      fs::remove(site.userFile(left));
    fs::remove(site.logPath());
  }

  ProgramResult Run(const std::string& tracer = "",
                    const std::vector<std::string>& arguments = {}) {
    return testing::RunTracedConverter(site, tracer, arguments);
  }

  ProgramResult Lister(const std::vector<std::string>& arguments) {
    const std::map<std::string, std::string> environment = {{"RA", site.remoteAccessDirectory()}};
    return testing::RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00",
                               arguments);
  }

  Files UserFiles() const {
    Files files;
    for (const char* name : kUserFiles)
      files[name] = ReadBytes(site.userFile(name));
    return files;
  }

  // The pwrite64 calls of a run, in order, each with the file it wrote (strace -y).
  std::vector<Write> TracedWrites(const std::vector<std::string>& arguments = {}) {
    const std::string trace = site.root() + "/writes.txt";
    EXPECT_EQ(
        Run("strace -f -qq -y -o " + testing::ShellQuote(trace) + " -e trace=pwrite64", arguments)
            .exitCode,
        0);
    std::vector<Write> writes;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t call = line.find("pwrite64(");
      if (call == std::string::npos) continue;
      const std::size_t open = line.find('<', call);
      const std::size_t close = line.find(">,", open);
      const std::size_t end = line.rfind(')');
      const std::size_t lastComma = line.rfind(',', end);
      const std::size_t lengthComma = line.rfind(',', lastComma - 1);
      Write write;
      write.file = fs::path(line.substr(open + 1, close - open - 1)).filename().string();
      write.offset = std::stoll(line.substr(lastComma + 1, end - lastComma - 1));
      write.length = std::stoll(line.substr(lengthComma + 1, lastComma - lengthComma - 1));
      writes.push_back(write);
    }
    fs::remove(trace);
    return writes;
  }

  // The number (from 1) of the first write for which `match` holds, or of the last.
  static int NumberOf(const std::vector<Write>& writes,
                      const std::function<bool(const Write&)>& match, bool last = false) {
    int found = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (!match(writes[i])) continue;
      found = static_cast<int>(i) + 1;
      if (!last) break;
    }
    return found;
  }

  static bool UserFileWrite(const Write& write) {
    return std::find(std::begin(kUserFiles), std::end(kUserFiles), write.file) !=
           std::end(kUserFiles);
  }
  static bool StateMark(const Write& write) {
    return write.file == "MERLAN.JNL" && write.offset == 128 && write.length == 41;
  }

  SiteFixture site;
};

TEST_F(RunStates, EveryStateAKilledRunLeavesIsToldWithWhatComesNextAndNothingIsRepairedOverIt) {
  if (!testing::HaveStrace()) GTEST_SKIP() << "strace is not installed";
  // An uninterrupted run, the base it leaves, and where its writes go.
  Arrange();
  const Files before = UserFiles();
  const std::vector<Write> run = TracedWrites();
  const Files after = UserFiles();
  ASSERT_NE(before, after);
  const std::vector<Write> undo = TracedWrites({"--undo"});
  ASSERT_EQ(UserFiles(), before);
  // A named journal is only ever written at its state: a torn write keeps the state before.
  for (const std::vector<Write>* writes : {&run, &undo}) {
    for (const Write& write : *writes) {
      if (write.file == "MERLAN.JNL") {
        EXPECT_TRUE(StateMark(write)) << write.offset;
      }
    }
  }
  const int firstChange = NumberOf(run, UserFileWrite);
  const int completeMark = NumberOf(run, StateMark, true);
  const int undoMark = NumberOf(undo, StateMark);
  const int firstRestore = NumberOf(undo, UserFileWrite);
  ASSERT_GT(firstChange, 0);
  ASSERT_GT(completeMark, firstChange + 4);
  ASSERT_EQ(undoMark, 1);
  ASSERT_GT(firstRestore, undoMark);

  const std::string kRun = "the run of 22-12-2026 10:30";
  const struct {
    const char* moment;
    std::function<void()> kill;
    std::optional<int> state;  // byte 168 of MERLAN.JNL; none: only MERLANJN.TMP is there
    std::string said;          // after "merlanls: "
    const char* next;          // what the next run says of it; none for nothing
  } cases[] = {
      {"while the journal is made, at its rename",
       [&] { EXPECT_NE(Run(KilledAt("rename", 1, "SIGKILL")).exitCode, 0); }, std::nullopt,
       "a merlan run was stopped while it made its journal, MERLANJN.TMP, before it changed a "
       "user file; the next merlan run removes it",
       nullptr},
      {"part way through the commit",
       [&] {
         const int middle = (firstChange + completeMark) / 2;
         EXPECT_NE(Run(KilledAt("pwrite64", middle, "SIGKILL")).exitCode, 0);
       },
       0, kRun + " was interrupted; the next merlan run rolls it back",
       "The interrupted run of 22-12-2026 10:30 was rolled back."},
      {"at the journal's complete mark",
       [&] { EXPECT_NE(Run(KilledAt("pwrite64", completeMark, "SIGKILL")).exitCode, 0); }, 0,
       kRun + " was interrupted; the next merlan run rolls it back",
       "The interrupted run of 22-12-2026 10:30 was rolled back."},
      {"part way through an undo",
       [&] {
         EXPECT_EQ(Run().exitCode, 0);
         EXPECT_NE(Run(KilledAt("pwrite64", firstRestore + 1, "SIGKILL"), {"--undo"}).exitCode, 0);
       },
       3, "the undo of " + kRun + " was interrupted; the next merlan run finishes it",
       "The interrupted undo of the run of 22-12-2026 10:30 was finished."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    Arrange();
    c.kill();
    if (c.state) {
      const auto journal = ReadBytes(site.userFile("MERLAN.JNL"));
      ASSERT_GE(journal.size(), 512u);
      EXPECT_EQ(std::string(journal.begin(), journal.begin() + 16), "MERLAN JOURNAL 2");
      EXPECT_EQ(journal[168], *c.state);
    } else {
      EXPECT_TRUE(fs::exists(site.userFile("MERLANJN.TMP")));
      EXPECT_FALSE(fs::exists(site.userFile("MERLAN.JNL")));
      EXPECT_EQ(UserFiles(), before) << "the journal is named before the first change";
    }
    const ProgramResult listed = Lister({"--faults"});
    EXPECT_EQ(listed.exitCode, 1);
    ASSERT_FALSE(listed.errors.empty());
    EXPECT_EQ(Lines(listed.errors).back(), "merlanls: " + c.said);
    EXPECT_EQ(listed.errors.find("--repair"), std::string::npos) << listed.errors;
    {
      // A run that holds the converter's lock is going on, not interrupted.
      testing::HeldRunLock lock(site.userFile("MERLAN.LCK"));
      ASSERT_TRUE(lock.held());
      const ProgramResult during = Lister({"--faults"});
      EXPECT_EQ(during.exitCode, 1);
      EXPECT_EQ(Lines(during.errors).back(),
                std::string("merlanls: ") +
                    (c.state ? "a merlan run that started 22-12-2026 10:30" : "a merlan run") +
                    " is going on; list the base again when it has ended");
      EXPECT_EQ(Lister({"--repair"}).exitCode, 2);
    }
    const Files left = UserFiles();
    for (const std::vector<std::string>& repair :
         {std::vector<std::string>{"--repair", "--trim"}, std::vector<std::string>{"--repair"}}) {
      const auto tree = testing::TreeSnapshot(site.root());
      const ProgramResult repaired = Lister(repair);
      if (c.state) {
        EXPECT_EQ(repaired.exitCode, 1);
        EXPECT_EQ(repaired.errors, "merlanls: " + c.said + "; nothing was changed\n");
        EXPECT_TRUE(testing::TreeSnapshot(site.root()) == tree) << repair.size();
      } else {
        // Nothing was changed for a repair to undo: the files are the base as it was.
        EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
      }
      EXPECT_EQ(UserFiles(), left);
    }
    const ProgramResult next = Run();
    EXPECT_EQ(next.exitCode, 0) << next.output << next.errors;
    if (c.next != nullptr) {
      EXPECT_NE(next.output.find(c.next), std::string::npos) << next.output;
    }
    EXPECT_FALSE(fs::exists(site.userFile("MERLANJN.TMP")));
    EXPECT_EQ(UserFiles(), after) << "the base differs from an uninterrupted run's";
    const ProgramResult settled = Lister({"--faults"});
    EXPECT_EQ(settled.exitCode, 0) << settled.errors;
    EXPECT_EQ(settled.errors, "");
  }
}

// While the real converter holds its lock with its journal running (strace holds it
// right after the journal takes its name), merlanls says that a run is going on, and the
// repair leaves the base to it.
TEST_F(RunStates, ARunGoingOnIsToldApartByItsLock) {
  if (!testing::HaveStrace()) GTEST_SKIP() << "strace is not installed";
  Arrange();
  const Files before = UserFiles();
  const std::string journal = site.userFile("MERLAN.JNL");
  const std::string seen = site.root() + "/seen.txt";
  const pid_t looker = fork();
  if (looker == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(journal) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ProgramResult listed = Lister({"--faults"});
    const ProgramResult repaired = Lister({"--repair", "--trim"});
    std::ofstream out(seen);
    out << listed.exitCode << "\n" << listed.errors << repaired.exitCode << "\n" << repaired.errors;
    out.close();
    _exit(out ? 0 : 1);
  }
  // strace goes before faketime, whose frozen clock would hold its delay for ever; the run
  // has a directory of its own, as the looker's output is taken in the site's.
  const testing::TempDir runDirectory;
  const ProgramResult run = testing::RunProgram(
      site.programPath(), runDirectory.path().string(), {{"RA", site.remoteAccessDirectory()}},
      "2026-12-22 10:30:00", {},
      "env ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 strace -f -qq -o /dev/null -e "
      "trace=rename -e inject=rename:delay_exit=3000000:when=1");
  int status = 0;
  waitpid(looker, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_NE(UserFiles(), before);
  const std::string lock = site.userFile("MERLAN.LCK");
  EXPECT_EQ(
      Lines(testing::ReadText(seen)),
      (std::vector<std::string>{
          "1",
          "merlanls: a merlan run that started 22-12-2026 10:30 is going on; list the base "
          "again when it has ended",
          "2", "merlanls: " + lock + " is locked by a merlan run; try again when it has ended"}));
}

// A commit that must restate its journal (here: a node keeps the files' ends locked, so
// that the new users are left and the journal says none were appended) makes it anew
// under the temporary name and renames it over the one before: a named journal is never
// written but at its state.
TEST_F(RunStates, AJournalRestatedInTheCommitIsMadeAnewAndNeverRewritten) {
  if (!testing::HaveStrace()) GTEST_SKIP() << "strace is not installed";
  Arrange();
  const auto length = static_cast<std::int64_t>(fs::file_size(site.userFile("USERS.BBS")));
  std::vector<Write> writes;
  {
    testing::RegionHolder holder(site.userFile("USERS.BBS"), {length, std::int64_t{64} * 1016});
    writes = TracedWrites();
  }
  int made = 0;
  for (const Write& write : writes) {
    if (write.file == "MERLAN.JNL") {
      EXPECT_TRUE(StateMark(write)) << write.offset;
    }
    if (write.file == "MERLANJN.TMP" && write.offset == 0 && write.length >= 512) ++made;
  }
  EXPECT_EQ(made, 2) << "the journal made, then made anew";
  EXPECT_EQ(NumberOf(writes, StateMark, true), NumberOf(writes, StateMark));
  const auto journal = ReadBytes(site.userFile("MERLAN.JNL"));
  ASSERT_GE(journal.size(), 512u);
  EXPECT_EQ(journal[168], 1) << "complete";
  EXPECT_EQ(std::vector<std::uint8_t>(journal.begin() + 88, journal.begin() + 96),
            std::vector<std::uint8_t>(8, 0))
      << "no users appended";
  EXPECT_EQ(fs::file_size(site.userFile("USERS.BBS")), static_cast<std::uintmax_t>(length));
  EXPECT_FALSE(fs::exists(site.userFile("MERLANJN.TMP")));
}

// A journal the converter wrote and that was then damaged is told as the converter tells
// it, and no repair goes over it.
TEST_F(RunStates, ADamagedJournalIsToldAsTheConverterTellsItAndNotRepairedOver) {
  if (!testing::HaveStrace()) GTEST_SKIP() << "strace is not installed";
  Arrange();
  const std::vector<Write> run = TracedWrites();
  const int middle = (NumberOf(run, UserFileWrite) + NumberOf(run, StateMark, true)) / 2;
  Arrange();
  EXPECT_NE(Run(KilledAt("pwrite64", middle, "SIGKILL")).exitCode, 0);
  fs::resize_file(site.userFile("MERLAN.JNL"), 600);
  const ProgramResult listed = Lister({"--faults"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(Lines(listed.errors).back(),
            "merlanls: MERLAN.JNL is damaged: it is cut short at byte 600; merlan runs again once "
            "it is moved aside, when the user files are mended");
  const auto tree = testing::TreeSnapshot(site.root());
  const ProgramResult repaired = Lister({"--repair", "--trim"});
  EXPECT_EQ(repaired.exitCode, 1);
  EXPECT_TRUE(testing::TreeSnapshot(site.root()) == tree);
  const ProgramResult next = Run();
  EXPECT_EQ(next.exitCode, 1);
  EXPECT_NE(next.output.find("ERROR: MERLAN.JNL is damaged: it is cut short at byte 600"),
            std::string::npos)
      << next.output;
}

}  // namespace
}  // namespace merlan
