/*
 * Runs terminal sessions in forked children on pseudo-terminals and checks from the parent which
 * keys they read, what they draw and how they leave the terminal. PtyChild sends key bytes and
 * collects the child's output, in which framed reports mark the keys read, so the drawing between
 * two keys can be cut out and compared. A typical test waits for Ready, sends keys, collects them
 * with Keys and ends with Wait. Colour reduction, cursor shapes and the terminal checks are also
 * tested by direct calls. The last test has a tmux server type keys into a separate probe program.
 */
#include "platform/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/cursor.h"
#include "platform/terminal_output.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

using namespace std::chrono_literals;

// Only a guard against a hung child; no result depends on how long anything takes.
constexpr auto kSafetyTimeout = 20s;

// The child reports each key it reads on the terminal itself, framed as an ECMA-48
// application program command, so reports and drawing arrive in the order they happened.
constexpr std::string_view kReportStart = "\x1b_key=";
// ESC backslash is the string terminator that ECMA-48 uses to close such a command.
constexpr std::string_view kReportEnd = "\x1b\\";

// What the session writes when it paints the whole screen afresh.
constexpr std::string_view kFullPaint = "\x1b[0m\x1b[H\x1b[2J";

// Writes past the stdio buffers and repeats after a partial write. A failure leaves with _exit and
// a code of its own, so the child does not run exit handlers inherited from the test program.
void WriteToTerminal(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written <= 0) _exit(120);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// One report carries one byte, so Up shows up as two reports, 0 and then 72.
void Report(int value) {
  WriteToTerminal(std::string(kReportStart) + std::to_string(value) + std::string(kReportEnd));
}

// Reads and reports keys until Q, then ends the session. A byte after 0 is a scan code,
// whatever letter it would be (PgDn is 0, 'Q').
void ReportKeysUntilQ(TerminalSession& session) {
  bool scanCode = false;
  for (;;) {
    const std::uint8_t key = session.ReadKey();
    Report(key);
    if (key == 'Q' && !scanCode) break;
    // The flag lasts for one byte only. After 0, 0 it is false again, because the second 0 was a
    // scan code and not a new prefix.
    scanCode = !scanCode && key == 0;
  }
  session.End();
}

struct Exit {
  bool signalled;
  int value;  // the exit code, or the signal
  bool operator==(const Exit&) const = default;
};

// Lets a failed comparison print the ending in words.
std::ostream& operator<<(std::ostream& out, const Exit& exit) {
  return out << (exit.signalled ? "signal " : "exit code ") << exit.value;
}

// A child process on a pseudo-terminal of its own, with the terminal type given and no
// locale. The parent keeps the terminal's far end open too, to read its modes.
class PtyChild {
 public:
  // Forks a child that runs body and never returns here. The body works on the child's copy of
  // memory, so its changes and failed expectations do not reach the parent; it has to answer
  // through the terminal or its exit status.
  PtyChild(const std::string& term, const std::function<void()>& body,
           std::vector<std::pair<std::string, std::string>> environment = {},
           winsize size = {25, 80, 0, 0}) {
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    // Taken before the fork, so the child cannot have changed the modes yet.
    tcgetattr(slave_, &initialMode_);
    // Nothing buffered may be written twice, by the child as well.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) RunChild(master_, slave_, term, body, environment);
    // The read loop in Pump ends when a read finds nothing, which needs a non-blocking descriptor.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~PtyChild() {
    // Once exit_ is set the child has been reaped and its process number may belong to another
    // process, so it must not be signalled again.
    if (pid_ > 0 && !exit_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(master_, bytes.data(), bytes.size());
      if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
        // A child blocked on a full terminal reads no input, so its output is taken in before the
        // write is tried again.
        Pump(10ms);
        continue;
      }
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // The next `count` key reports; fewer when the child ends or the guard runs out.
  std::vector<int> Keys(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    // consumed_ counts the reports that earlier calls returned. With 3 consumed and 2 wanted, the
    // loop waits until 5 are there.
    while (Reports().size() < consumed_ + count && !exit_ &&
           std::chrono::steady_clock::now() < deadline) {
      Pump(50ms);
    }
    const std::vector<Marker> reports = Reports();
    std::vector<int> keys;
    // After a timeout this returns what came, so the caller's comparison fails instead of the test
    // hanging.
    for (; consumed_ < reports.size() && keys.size() < count; ++consumed_)
      keys.push_back(reports[consumed_].value);
    return keys;
  }

  // Waits for the session's first paint, which comes just before its first read: keys
  // sent earlier would meet the terminal still in the shell's mode, echoing them.
  bool Ready() { return AwaitOutput(kFullPaint); }

  // Reads until the output after `from` holds `text`; whether it came.
  bool AwaitOutput(std::string_view text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (output_.find(text, from) == std::string::npos && !exit_ &&
           std::chrono::steady_clock::now() < deadline) {
      Pump(50ms);
    }
    // The child may write more and end between the read and the waitpid in one Pump, so one more
    // read collects the rest.
    Pump(0ms);
    return output_.find(text, from) != std::string::npos;
  }

  Exit Wait() {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (!exit_ && std::chrono::steady_clock::now() < deadline)
      Pump(50ms);
    if (!exit_) {
      ADD_FAILURE() << "the child did not end; output so far:\n" << Printable(output_);
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      // Recording the kill keeps the destructor from signalling the process a second time.
      exit_ = Exit{true, SIGKILL};
    }
    Pump(0ms);
    return *exit_;
  }

  // What the child wrote to the terminal between the n-th key report and the next one
  // (or the end), n counted from 1; 0 gives what came before the first report.
  std::string OutputAfterReport(std::size_t n) const {
    // The n-th report must have arrived, or at throws. The cut goes from the end of its frame to
    // the start of the next, so the frames themselves are left out.
    const std::vector<Marker> reports = Reports();
    const std::size_t from = n == 0 ? 0 : reports.at(n - 1).end;
    const std::size_t to = n < reports.size() ? reports[n].start : output_.size();
    return output_.substr(from, to - from);
  }

  // Everything the child wrote after the n-th key report.
  std::string OutputSinceReport(std::size_t n) const {
    return output_.substr(n == 0 ? 0 : Reports().at(n - 1).end);
  }

  const std::string& Output() const { return output_; }
  const termios& InitialMode() const { return initialMode_; }
  termios CurrentMode() const {
    termios mode{};
    // The parent's own descriptor for the far end keeps the modes readable after the child is
    // gone.
    tcgetattr(slave_, &mode);
    return mode;
  }
  // Setting a new size on the terminal also sends SIGWINCH to its foreground process group.
  void Resize(winsize size) { ioctl(master_, TIOCSWINSZ, &size); }
  pid_t Pid() const { return pid_; }

 private:
  // start and end are offsets into output_, with end just past the closing ESC backslash.
  struct Marker {
    std::size_t start;
    std::size_t end;
    int value;
  };

  [[noreturn]] static void RunChild(int master, int slave, const std::string& term,
                                    const std::function<void()>& body,
                                    const std::vector<std::pair<std::string, std::string>>& env);

  std::vector<Marker> Reports() const {
    std::vector<Marker> reports;
    std::size_t at = 0;
    while ((at = output_.find(kReportStart, at)) != std::string::npos) {
      const std::size_t close = output_.find(kReportEnd, at);
      // A frame without its end has only partly arrived. It is left for a later call, which
      // searches the output again from the beginning.
      if (close == std::string::npos) break;
      const std::size_t digits = at + kReportStart.size();
      reports.push_back(
          {at, close + kReportEnd.size(), std::stoi(output_.substr(digits, close - digits))});
      at = close;
    }
    return reports;
  }

  // Takes in what the terminal has, waiting at most `wait` for the first of it; notes the
  // child's end, and lets a child stopped by job control go on.
  void Pump(std::chrono::milliseconds wait) {
    // Output is read before the child's state is checked, and the wait applies only to the first
    // bytes.
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) > 0) {
      char buffer[4096];
      ssize_t got;
      while ((got = read(master_, buffer, sizeof buffer)) > 0)
        output_.append(buffer, static_cast<std::size_t>(got));
    }
    if (exit_) return;
    int status = 0;
    // WUNTRACED also reports a stopped child, which the Ctrl+Z tests need: the child gets SIGCONT
    // here and goes on, so a test has to keep pumping for that to happen.
    if (waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) {
      if (WIFSTOPPED(status)) {
        kill(pid_, SIGCONT);
      } else if (WIFEXITED(status)) {
        exit_ = Exit{false, WEXITSTATUS(status)};
      } else if (WIFSIGNALED(status)) {
        exit_ = Exit{true, WTERMSIG(status)};
      }
    }
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios initialMode_{};
  std::string output_;
  std::size_t consumed_ = 0;
  // Empty until the child has been reaped; it guards every later waitpid and kill on pid_.
  std::optional<Exit> exit_;

 public:
  static std::string Printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == 0x1b) {
        out += "\\E";
      } else if (byte < 0x20 || byte == 0x7f) {
        out += '^';
        // Flipping bit 6 gives the usual caret form: 0x03 becomes ^C and 0x7f becomes ^?.
        out += static_cast<char>(byte ^ 0x40);
      } else {
        out += c;
      }
    }
    return out;
  }
};

// Makes the forked process look like a program just started from a shell in its own terminal, then
// runs body. Both ways out of the body end in _exit, so the child does not go on running the other
// tests.
void PtyChild::RunChild(int master, int slave, const std::string& term,
                        const std::function<void()>& body,
                        const std::vector<std::pair<std::string, std::string>>& env) {
  close(master);
  // Only a session leader without a controlling terminal can take one, so setsid has to come
  // before TIOCSCTTY. Without a controlling terminal, Ctrl+Z and resizes would raise no signals in
  // the child.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  // If slave already had one of the numbers 0 to 2, closing it would close a standard stream.
  if (slave > STDERR_FILENO) close(slave);
  // Signals as a shell hands them to a program it starts in the foreground.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGSEGV,
                           SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    std::signal(signal, SIG_DFL);
  }
  // The signal mask survives a fork, so a signal blocked in the test program would stay blocked
  // here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Several endings crash on purpose and should leave no core files behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  setenv("TERM", term.c_str(), 1);
  // Removed before the case's own variables are set, so a case can bring back ESCDELAY while the
  // settings of whoever runs the tests stay out.
  for (const char* name : {"ESCDELAY", "LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"})
    unsetenv(name);
  for (const auto& [name, value] : env)
    setenv(name.c_str(), value.c_str(), 1);
  // The fork copied the parent's console, video memory and cursor, so they are put back to a known
  // state before the body draws.
  ResetConsole();
  VideoMemory().fill(0);
  SetHardwareCursor(0, 0);
  try {
    body();
  } catch (const std::exception& error) {
    WriteToTerminal(std::string("\nexception: ") + error.what() + "\n");
    // A code of its own tells an escaped exception apart from a body that returned, which gives 0.
    _exit(122);
  }
  _exit(0);
}

void RunReportingSession() {
  TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  ReportKeysUntilQ(session);
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct KeyCase {
  const char* what;
  std::string sent;
  std::vector<int> expected;
};

// What every supported terminal type decodes alike, through terminfo or the table of
// sequences terminfo often lacks.
const std::vector<KeyCase>& KeysOfEveryTerminal() {
  // An empty expected list means that the key must vanish as a whole, so only the z added by the
  // test arrives.
  static const std::vector<KeyCase> cases = {
      {"Up, ECMA-48", "\x1b[A", {0, 72}},
      {"Down, ECMA-48", "\x1b[B", {0, 80}},
      {"Right, ECMA-48", "\x1b[C", {0, 77}},
      {"Left, ECMA-48", "\x1b[D", {0, 75}},
      {"Home, ECMA-48", "\x1b[H", {0, 71}},
      {"End, ECMA-48", "\x1b[F", {0, 79}},
      {"Home, SS3", "\x1bOH", {0, 71}},
      {"End, SS3", "\x1bOF", {0, 79}},
      {"Home, VT220 1", "\x1b[1~", {0, 71}},
      {"Insert", "\x1b[2~", {0, 82}},
      {"Delete", "\x1b[3~", {0, 83}},
      {"End, VT220 4", "\x1b[4~", {0, 79}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"Home, rxvt 7", "\x1b[7~", {0, 71}},
      {"End, rxvt 8", "\x1b[8~", {0, 79}},
      {"F1, SS3", "\x1bOP", {0, 59}},
      {"F2, SS3", "\x1bOQ", {0, 60}},
      {"F3, SS3", "\x1bOR", {0, 61}},
      {"F4, SS3", "\x1bOS", {0, 62}},
      {"F1, VT220 11", "\x1b[11~", {0, 59}},
      {"F2, VT220 12", "\x1b[12~", {0, 60}},
      {"F1, Linux console", "\x1b[[A", {0, 59}},
      {"F2, Linux console", "\x1b[[B", {0, 60}},
      {"F5, Linux console", "\x1b[[E", {0, 63}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F8", "\x1b[19~", {0, 66}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\x08", {8}},
      {"Tab", "\t", {9}},
      {"Enter as CR", "\r", {13}},
      {"Enter as LF", "\n", {13}},
      {"letters", "aB", {'a', 'B'}},
      {"Ctrl+A", "\x01", {1}},
      {"UTF-8 e acute", "\xc3\xa9", {130}},
      {"UTF-8 box drawing", "\xe2\x94\x80", {196}},
      {"UTF-8 euro sign, not in the code page", "\xe2\x82\xac", {}},
      {"Ctrl+Up", "\x1b[1;5A", {}},
      {"Shift+F5", "\x1b[15;2~", {}},
      {"Shift+Tab", "\x1b[Z", {}},
      {"F12", "\x1b[24~", {}},
      {"unknown VT220 key", "\x1b[99~", {}},
      {"Alt+x", "\x1bx", {}},
  };
  return cases;
}

// own holds the sequences whose meaning depends on the terminal type. ESC O A is Up for xterm but
// gives nothing for rxvt.
struct TerminalType {
  const char* term;
  std::vector<KeyCase> own;
};

TEST(TerminalSessionKeys, EscapeSequencesOfEachTerminalTypeThroughCurses) {
  const TerminalType types[] = {
      {"xterm",
       {{"Up, application cursor keys", "\x1bOA", {0, 72}},
        {"Left, application cursor keys", "\x1bOD", {0, 75}},
        {"keypad Enter", "\x1bOM", {13}}}},
      {"linux", {{"Up, SS3", "\x1bOA", {0, 72}}, {"keypad centre", "\x1b[G", {}}}},
      {"screen", {{"Up, application cursor keys", "\x1bOA", {0, 72}}}},
      {"tmux", {{"Down, application cursor keys", "\x1bOB", {0, 80}}}},
      // rxvt's terminfo gives SS3 cursor keys to Ctrl+Shift; terminfo's word stands.
      {"rxvt", {{"Ctrl+Shift+Up", "\x1bOA", {}}, {"keypad Enter", "\x1bOM", {13}}}},
  };
  for (const TerminalType& type : types) {
    SCOPED_TRACE(type.term);
    // One child takes every case of its type in turn, so a sequence that left the decoder in a
    // wrong state would also disturb the cases after it.
    PtyChild child(type.term, RunReportingSession);
    ASSERT_TRUE(child.Ready());
    std::vector<KeyCase> cases = KeysOfEveryTerminal();
    cases.insert(cases.end(), type.own.begin(), type.own.end());
    for (const KeyCase& c : cases) {
      // A trailing plain key shows any part of a sequence delivered as loose characters.
      child.Send(c.sent + "z");
      std::vector<int> expected = c.expected;
      expected.push_back('z');
      EXPECT_EQ(child.Keys(expected.size()), expected) << c.what;
    }
    // Sent without a z, which would turn it into an Alt chord. Q follows only after the 27 has
    // been reported, for the same reason.
    child.Send("\x1b");
    EXPECT_EQ(child.Keys(1), std::vector<int>{27}) << "a lone Esc";
    child.Send("Q");
    EXPECT_EQ(child.Wait(), (Exit{false, 0})) << PtyChild::Printable(child.Output());
  }
}

// RunChild removes ESCDELAY first, so the unset case gives 25 whatever the environment of the test
// run holds.
TEST(TerminalSessionKeys, EscapeDelayIsShortUnlessTheEnvironmentSetsOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
    int expected;
  };
  const Case cases[] = {
      {"unset", {}, 25},
      {"ESCDELAY=300", {{"ESCDELAY", "300"}}, 300},
  };
  for (const Case& c : cases) {
    PtyChild child(
        "xterm",
        [] {
          TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
          Report(session.EscapeDelayMs());
          session.End();
        },
        c.environment);
    EXPECT_EQ(child.Keys(1), std::vector<int>{c.expected}) << c.what;
    EXPECT_EQ(child.Wait(), (Exit{false, 0})) << c.what;
  }
}

// body runs in the child and end in the parent. Endings that crash by themselves have an empty
// end.
struct Ending {
  const char* what;
  std::function<void()> body;
  std::function<void(PtyChild&)> end;
  Exit expected;
};

void SendKey(PtyChild& child, std::string_view key) {
  child.Send(key);
}

// A segmentation fault the kernel raises (not a signal sent), which repeats once the
// handler returns.
void WriteToAProtectedPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Leaves with an exit code, so a failed mmap is not mistaken for the expected SIGSEGV.
  if (page == MAP_FAILED) _exit(123);
  *static_cast<volatile char*>(page) = 1;
}

// Runs then between two reads, while the session still holds the terminal. If then returns, as
// when it only switches the break check on, reading goes on until the test ends the child.
void ReadOneKeyThen(void (*then)()) {
  TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  Report(session.ReadKey());
  then();
  ReportKeysUntilQ(session);
}

TEST(TerminalSessionEnd, TheTerminalIsGivenBackHoweverTheSessionEnds) {
  // Ctrl+C and SIGINT end in an exit code, whereas the other signals must still be seen by the
  // parent as the cause of death, even though the terminal is restored first.
  const Ending endings[] = {
      {"Q, then the session ends", RunReportingSession, [](PtyChild& c) { SendKey(c, "Q"); },
       Exit{false, 0}},
      {"Ctrl+C", RunReportingSession, [](PtyChild& c) { SendKey(c, "\x03"); },
       Exit{false, kBreakExitCode}},
      {"SIGINT", RunReportingSession, [](PtyChild& c) { kill(c.Pid(), SIGINT); },
       Exit{false, kBreakExitCode}},
      {"SIGTERM", RunReportingSession, [](PtyChild& c) { kill(c.Pid(), SIGTERM); },
       Exit{true, SIGTERM}},
      {"SIGHUP", RunReportingSession, [](PtyChild& c) { kill(c.Pid(), SIGHUP); },
       Exit{true, SIGHUP}},
      {"SIGSEGV sent", [] { ReadOneKeyThen([] { raise(SIGSEGV); }); }, [](PtyChild&) {},
       Exit{true, SIGSEGV}},
      {"a segmentation fault", [] { ReadOneKeyThen(WriteToAProtectedPage); }, [](PtyChild&) {},
       Exit{true, SIGSEGV}},
      {"an abort", [] { ReadOneKeyThen([] { std::abort(); }); }, [](PtyChild&) {},
       Exit{true, SIGABRT}},
      {"Ctrl+C with the break check switched on after the session began",
       [] { ReadOneKeyThen([] { SetBreakCheck(true); }); }, [](PtyChild& c) { SendKey(c, "\x03"); },
       Exit{false, kBreakExitCode}},
  };
  // What each terminal type shows once it is given back: the cursor visible again (the
  // child hides it), and the alternate screen left, or cleared where there is none.
  const std::pair<const char*, std::vector<std::string_view>> types[] = {
      {"xterm", {"\x1b[?25h", "\x1b[?1049l"}},
      {"linux", {"\x1b[?25h", "\x1b[2J"}},
  };
  for (const auto& [term, givenBack] : types) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(term) + ": " + ending.what);
      PtyChild child(term, ending.body);
      ASSERT_TRUE(child.Ready());
      // The report of this key marks the point after which the terminal must be given back, so
      // sequences written while starting up cannot satisfy the checks below.
      child.Send("a");
      ASSERT_EQ(child.Keys(1), std::vector<int>{'a'});
      ending.end(child);
      EXPECT_EQ(child.Wait(), ending.expected) << PtyChild::Printable(child.Output());
      const std::string after = child.OutputSinceReport(1);
      for (const std::string_view sequence : givenBack) {
        EXPECT_NE(after.find(sequence), std::string::npos)
            << PtyChild::Printable(sequence) << " missing from " << PtyChild::Printable(after);
      }
      // The modes are compared with those read before the fork: input, output, local and control
      // flags must be back as they were.
      const termios initial = child.InitialMode();
      const termios now = child.CurrentMode();
      EXPECT_EQ(now.c_iflag, initial.c_iflag);
      EXPECT_EQ(now.c_oflag, initial.c_oflag);
      EXPECT_EQ(now.c_lflag, initial.c_lflag);
      EXPECT_EQ(now.c_cflag, initial.c_cflag);
    }
  }
}

TEST(TerminalSessionEnd, WithTheBreakCheckOffCtrlCIsAKey) {
  PtyChild child("xterm", [] {
    // Set inside the child, so the parent's own setting is untouched. Ctrl+C then arrives as the
    // byte 3 and the session goes on.
    SetBreakCheck(false);
    RunReportingSession();
  });
  ASSERT_TRUE(child.Ready());
  child.Send("\x03");
  EXPECT_EQ(child.Keys(1), std::vector<int>{3});
  child.Send("Q");
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));
}

TEST(TerminalSessionEnd, AnEndedSessionReadsNoMoreAndANewOneCanBegin) {
  PtyChild child("xterm", [] {
    {
      TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
      // The second End must do nothing, and reading afterwards must throw. The report is 1 for the
      // exception and would be 0 if ReadKey returned.
      session.End();
      session.End();
      try {
        session.ReadKey();
        Report(0);
      } catch (const TerminalError&) {
        Report(1);
      }
    }
    RunReportingSession();
  });
  EXPECT_EQ(child.Keys(1), std::vector<int>{1});
  // The total size less the part after the report is the offset where the report ends. Searching
  // from there finds the second session's paint and not an earlier one.
  const std::size_t afterReport = child.Output().size() - child.OutputSinceReport(1).size();
  ASSERT_TRUE(child.AwaitOutput(kFullPaint, afterReport)) << "the second session paints";
  child.Send("xQ");
  EXPECT_EQ(child.Keys(2), (std::vector<int>{'x', 'Q'}));
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));
  // Two entries and two exits show that neither the repeated End nor the destructor gives the
  // terminal back a second time.
  EXPECT_EQ(Count(child.Output(), "\x1b[?1049h"), 2u);
  EXPECT_EQ(Count(child.Output(), "\x1b[?1049l"), 2u)
      << "each session gives the terminal back once";
}

TEST(TerminalSessionJobControl, CtrlZGivesTheTerminalBackAndAResumeRedraws) {
  struct Case {
    const char* what;
    std::function<void(PtyChild&)> suspend;
  };
  const Case cases[] = {
      {"Ctrl+Z", [](PtyChild& c) { c.Send("\x1a"); }},
      {"SIGTSTP", [](PtyChild& c) { kill(c.Pid(), SIGTSTP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyChild child("xterm", RunReportingSession);
    ASSERT_TRUE(child.Ready());
    child.Send("a");
    ASSERT_EQ(child.Keys(1), std::vector<int>{'a'});
    // Searches start here, so the sequences from starting up do not count.
    const std::size_t mark = child.Output().size();
    c.suspend(child);
    // Stopped or not (the test's process group has no job control), the child leaves the
    // alternate screen, comes back to it and paints everything again.
    ASSERT_TRUE(child.AwaitOutput("\x1b[?1049l", mark)) << PtyChild::Printable(child.Output());
    // Each search starts where the one before it matched, which proves the order: leave the
    // alternate screen, enter it again, paint.
    const std::size_t left = child.Output().find("\x1b[?1049l", mark);
    ASSERT_TRUE(child.AwaitOutput("\x1b[?1049h", left));
    const std::size_t back = child.Output().find("\x1b[?1049h", left);
    EXPECT_TRUE(child.AwaitOutput(kFullPaint, back));
    child.Send("b");
    EXPECT_EQ(child.Keys(1), std::vector<int>{'b'}) << "the key after Ctrl+Z is not eaten";
    child.Send("Q");
    EXPECT_EQ(child.Wait(), (Exit{false, 0}));
  }
}

TEST(TerminalSessionJobControl, AResizeRedrawsEverything) {
  PtyChild child("xterm", RunReportingSession);
  ASSERT_TRUE(child.Ready());
  child.Send("a");
  ASSERT_EQ(child.Keys(1), std::vector<int>{'a'});
  // The key press so far must not have repainted, so a full paint after the mark can only come
  // from the resize.
  EXPECT_EQ(Count(child.Output(), kFullPaint), 1u);
  const std::size_t mark = child.Output().size();
  // winsize has the rows first, so this is 100 columns by 30 rows.
  child.Resize({30, 100, 0, 0});
  EXPECT_TRUE(child.AwaitOutput(kFullPaint, mark)) << PtyChild::Printable(child.Output());
  child.Send("Q");
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));
}

// The same layout as the screen image, counted from 1: column 10 of row 3 starts at byte ((3 - 1)
// * 80 + 10 - 1) * 2 = 338.
void PutCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
  const auto cell = static_cast<std::size_t>(((row - 1) * kScreenColumns + column - 1) * 2);
  VideoMemory()[cell] = character;
  VideoMemory()[cell + 1] = attribute;
}

// ReadKey draws what has changed before it waits for a key. A change made after the n-th report
// therefore shows up between that report and the next, which is what OutputAfterReport(n) returns.
TEST(TerminalSessionDrawing, OnlyWhatChangedIsWritten) {
  PtyChild child("xterm", [] {
    GotoXY(1, 2);
    WriteText("ABC");
    TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
    Report(session.ReadKey());
    PutCell(10, 3, 'X', 0x1e);
    Report(session.ReadKey());
    GotoXY(5, 5);
    SetHardwareCursor(8, 9);
    Report(session.ReadKey());
    // Nothing is changed between the third report and this read, so the third stretch of output
    // must be empty.
    Report(session.ReadKey());
    SetHardwareCursor(1, 5);
    Report(session.ReadKey());
    SetHardwareCursor(0, 0);
    PutCell(12, 3, 'Y', 0x1e);
    Report(session.ReadKey());
    session.End();
  });
  ASSERT_TRUE(child.Ready());
  for (const char key : std::string_view("abcdef")) {
    // A key is sent only after the one before it was reported.
    child.Send(std::string(1, key));
    ASSERT_EQ(child.Keys(1), std::vector<int>{key});
  }
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));

  const std::string first = child.OutputAfterReport(0);
  EXPECT_EQ(Count(first, kFullPaint), 1u);
  // The text was placed before the session began, so it has to be part of the first paint.
  EXPECT_NE(first.find("\x1b[2;1H\x1b[0;37;40mABC"), std::string::npos)
      << PtyChild::Printable(first);
  // One cell: its position, its colours (yellow on blue) and its character.
  EXPECT_EQ(child.OutputAfterReport(1), "\x1b[3;10H\x1b[0;93;44mX");
  // Only the cursor: moved, shaped as an underline (DECSCUSR 4) and shown.
  EXPECT_EQ(child.OutputAfterReport(2), "\x1b[5;5H\x1b[4 q\x1b[?12l\x1b[?25h");
  EXPECT_EQ(child.OutputAfterReport(3), "") << "nothing changed, nothing written";
  // Only the shape sequence is fixed here; the comparison leaves open what follows it.
  EXPECT_EQ(child.OutputAfterReport(4).substr(0, 5), "\x1b[2 q") << "a steady block";
  // Scan lines 0,0: hidden before the cell changes, and no longer placed.
  EXPECT_EQ(child.OutputAfterReport(5), "\x1b[?25l\x1b[3;12H\x1b[0;93;44mY");
}

TEST(TerminalSessionDrawing, CodePage437IsDrawnAsUtf8WithoutALocale) {
  PtyChild child("xterm", [] {
    // Codes 1 and 127 would act as controls if sent raw and must appear as glyphs, while 0 becomes
    // a space. RunChild has removed the locale variables, so the UTF-8 output cannot depend on
    // them.
    const std::uint8_t codes[] = {196, 179, 219, 130, 1, 0, 127, 176};
    int column = 1;
    for (const std::uint8_t code : codes)
      PutCell(column++, 1, code, 0x07);
    RunReportingSession();
  });
  ASSERT_TRUE(child.Ready());
  child.Send("Q");
  ASSERT_EQ(child.Keys(1), std::vector<int>{'Q'});
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));
  EXPECT_NE(child.OutputAfterReport(0).find("\x1b[1;1H\x1b[0;37;40m─│█é☺ ⌂░"), std::string::npos)
      << PtyChild::Printable(child.OutputAfterReport(0));
}

// The SGR parameters the text holds (each CSI ... m), one list per sequence.
std::vector<std::vector<int>> GraphicRenditions(std::string_view text) {
  std::vector<std::vector<int>> all;
  for (std::size_t at = text.find("\x1b["); at != std::string_view::npos;
       at = text.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == ';')) {
      ++end;
    }
    // Sequences with another final byte are skipped. Those with a question mark, such as the
    // cursor ones, stop the scan at that mark and fail this test too.
    if (end >= text.size() || text[end] != 'm') continue;
    std::vector<int> parameters;
    int value = 0;
    // The loop includes the final m, which closes the last parameter: 0;7m gives 0 and 7, and a
    // bare m gives a single 0.
    for (std::size_t i = at + 2; i <= end; ++i) {
      if (i == end || text[i] == ';') {
        parameters.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (text[i] - '0');
      }
    }
    all.push_back(parameters);
  }
  return all;
}

// Without colours the attributes turn into bold, reverse and blinking: bright white becomes bold,
// black on light grey becomes reverse, and light grey on black stays plain.
TEST(TerminalSessionDrawing, ATerminalWithoutColoursStillShowsEveryCharacter) {
  PtyChild child("vt100", [] {
    const auto put = [](int row, std::string_view text, std::uint8_t attribute) {
      int column = 1;
      for (const char character : text)
        PutCell(column++, row, static_cast<std::uint8_t>(character), attribute);
    };
    put(1, "Plain", 0x07);
    put(2, "Bright", 0x0f);
    put(3, "Bar", 0x70);
    put(4, "Blink", 0x87);
    put(5, "Field", 0x1f);
    PutCell(1, 6, 196, 0x30);
    RunReportingSession();
  });
  ASSERT_TRUE(child.Ready());
  child.Send("Q");
  ASSERT_EQ(child.Keys(1), std::vector<int>{'Q'});
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));
  const std::string painted = child.OutputAfterReport(0);
  for (const std::string_view shown : {"\x1b[0mPlain", "\x1b[0;1mBright", "\x1b[0;7mBar",
                                       "\x1b[0;5mBlink", "\x1b[0;1mField", "\x1b[0;7m─"}) {
    EXPECT_NE(painted.find(shown), std::string::npos) << PtyChild::Printable(shown);
  }
  // No foreground or background colour code, normal or bright, may appear anywhere in the paint.
  for (const std::vector<int>& parameters : GraphicRenditions(painted)) {
    for (const int parameter : parameters) {
      EXPECT_FALSE((parameter >= 30 && parameter <= 49) || (parameter >= 90 && parameter <= 107))
          << "colour parameter " << parameter;
    }
  }
}

TEST(TerminalScreenUpdate, FollowsWhatTheTerminalCanShow) {
  TextScreenImage before{};
  TextScreenImage after{};
  const auto put = [&after](int column, std::uint8_t character, std::uint8_t attribute) {
    const auto cell = static_cast<std::size_t>((column - 1) * 2);
    after[cell] = character;
    after[cell + 1] = attribute;
  };
  // The five cells cover plain, reversed, bright, bright with blinking, and light grey on blue,
  // which in monochrome is plain again and so ends with a bare reset.
  put(1, 'a', 0x07);
  put(2, 'b', 0x70);
  put(3, 'c', 0x0e);
  put(4, 'd', 0x9f);
  put(5, 'e', 0x17);

  EXPECT_EQ(ScreenUpdateFor(before, after, TerminalColours::kColour), ScreenUpdate(before, after));
  EXPECT_EQ(ScreenUpdateFor(before, after, TerminalColours::kMonochrome),
            "\x1b[1;1H\x1b[0ma\x1b[0;7mb\x1b[0;1mc\x1b[0;1;5md\x1b[0me");
  // With no renditions to use, the attributes are ignored and only the position and the characters
  // are written.
  EXPECT_EQ(ScreenUpdateFor(before, after, TerminalColours::kNone), "\x1b[1;1Habcde");
  EXPECT_EQ(ScreenUpdateFor(after, after, TerminalColours::kMonochrome), "");
}

// Reverse is used when the background is the brighter side: 0x12, green on blue, stays plain, and
// 0x21, blue on green, is reversed. A foreground with the bright bit gives bold without reverse,
// even on light grey as in 0x78. Equal sides, as in 0x44, stay plain.
TEST(TerminalScreenUpdate, MonochromeTakesTheBrighterSideAsTheInk) {
  struct Case {
    std::uint8_t attribute;
    const char* rendition;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},   {0x0f, "\x1b[0;1m"}, {0x70, "\x1b[0;7m"}, {0x78, "\x1b[0;1m"},
      {0x1f, "\x1b[0;1m"}, {0x17, "\x1b[0m"},   {0x71, "\x1b[0;7m"}, {0x20, "\x1b[0;7m"},
      {0x12, "\x1b[0m"},   {0x21, "\x1b[0;7m"}, {0x87, "\x1b[0;5m"}, {0xf0, "\x1b[0;5;7m"},
      {0x00, "\x1b[0m"},   {0x44, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    TextScreenImage before{};
    TextScreenImage after{};
    after[0] = 'x';
    after[1] = c.attribute;
    EXPECT_EQ(ScreenUpdateFor(before, after, TerminalColours::kMonochrome),
              std::string("\x1b[1;1H") + c.rendition + "x")
        << "attribute " << static_cast<int>(c.attribute);
  }
}

// A cursor is hidden when bit 5 of the start line is set, as in 0x20, when the start lies below
// the end, as in 9,8, or when both are 0. Two lines at the bottom, such as 6,7 or 11,12, are an
// underline, and taller shapes are a block.
TEST(TerminalCursor, ScanLinesBecomeALook) {
  struct Case {
    CursorShape shape;
    CursorLook look;
  };
  const Case cases[] = {
      {{0, 0}, CursorLook::kHidden},    {{1, 5}, CursorLook::kBlock},
      {{0, 7}, CursorLook::kBlock},     {{8, 9}, CursorLook::kUnderline},
      {{6, 7}, CursorLook::kUnderline}, {{11, 12}, CursorLook::kUnderline},
      {{0x20, 7}, CursorLook::kHidden}, {{9, 8}, CursorLook::kHidden},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorLookOf(c.shape), c.look) << c.shape.start << "," << c.shape.end;
  }
}

TEST(TerminalProblem, NeedsTerminalsOfAtLeast80By25) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);

  // A pipe is put on one side at a time, so both descriptors are shown to be checked.
  EXPECT_EQ(TerminalProblem(pipeFds[0], slave),
            std::optional<std::string>("Standard input and output must be a terminal."));
  EXPECT_EQ(TerminalProblem(slave, pipeFds[1]),
            std::optional<std::string>("Standard input and output must be a terminal."));

  struct Case {
    unsigned short rows;
    unsigned short columns;
    std::optional<std::string> problem;
  };
  // An empty result means that the terminal will do. The rows come first in the table but second
  // in the message, so {24, 80} reads as 80 by 24.
  const Case cases[] = {
      {25, 80, std::nullopt},
      {50, 132, std::nullopt},
      {24, 80, "The terminal is 80 by 24; it must be at least 80 by 25."},
      {25, 79, "The terminal is 79 by 25; it must be at least 80 by 25."},
      {0, 0, std::nullopt},  // a terminal that does not know its size
  };
  for (const Case& c : cases) {
    size = {c.rows, c.columns, 0, 0};
    // The size is set through the master and read through the slave, since both ends share it.
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(TerminalProblem(slave, slave), c.problem) << c.columns << "x" << c.rows;
  }
  for (const int fd : {pipeFds[0], pipeFds[1], master, slave})
    close(fd);
}

TEST(TerminalSessionStart, ATerminalCursesCannotUseIsRefusedAndLeftAlone) {
  struct Case {
    const char* term;
    const char* message;
  };
  const Case cases[] = {
      {"no-such-terminal", "Unknown terminal type \"no-such-terminal\"."},
      {"dumb", "The terminal type \"dumb\" cannot place the cursor."},
      {"", "TERM is not set."},
  };
  for (const Case& c : cases) {
    PtyChild child(c.term, [] {
      // The handler and the modes are noted before the session is tried, because a refused session
      // must leave both as they were.
      struct sigaction before {};
      sigaction(SIGINT, nullptr, &before);
      termios modeBefore{};
      tcgetattr(STDIN_FILENO, &modeBefore);
      try {
        TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
      } catch (const TerminalError& error) {
        struct sigaction after {};
        sigaction(SIGINT, nullptr, &after);
        termios modeAfter{};
        tcgetattr(STDIN_FILENO, &modeAfter);
        const bool untouched = after.sa_handler == before.sa_handler &&
                               modeAfter.c_lflag == modeBefore.c_lflag &&
                               modeAfter.c_iflag == modeBefore.c_iflag;
        WriteToTerminal(std::string("\n[") + error.what() + "]\n");
        // The exit code tells the outcomes apart: 7 for refused with nothing changed, 8 for
        // refused but something changed, 9 for a session that started after all.
        _exit(untouched ? 7 : 8);
      }
      _exit(9);
    });
    EXPECT_EQ(child.Wait(), (Exit{false, 7})) << c.term;
    // The child writes the message in brackets, so this matches the complete text and not just a
    // part of it.
    EXPECT_NE(child.Output().find(std::string("[") + c.message + "]"), std::string::npos)
        << PtyChild::Printable(child.Output());
  }
}

TEST(TerminalSessionStart, OneSessionAtATime) {
  PtyChild child("xterm", [] {
    TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
    try {
      TerminalSession second(STDIN_FILENO, STDOUT_FILENO);
    } catch (const TerminalError&) {
      Report(1);
    }
    // The first session must still read keys after the second was refused. The refusal is reported
    // before the first read, hence 1 and then Q.
    ReportKeysUntilQ(session);
  });
  ASSERT_TRUE(child.Ready());
  child.Send("Q");
  EXPECT_EQ(child.Keys(2), (std::vector<int>{1, 'Q'}));
  EXPECT_EQ(child.Wait(), (Exit{false, 0}));
}

// Runs tmux with the arguments, its output discarded; its exit status, or -1.
int RunTmux(const std::vector<std::string>& arguments) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    // execvp takes pointers to non-const characters but does not change the strings. They belong
    // to arguments, which lives until the program is replaced.
    argv.push_back(const_cast<char*>("tmux"));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    // Reached only when tmux could not be started. The parent sees 127, which is not 0, so the
    // test is skipped.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file that does not exist yet gives an empty list, so polling can begin before the probe has
// opened it.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A private tmux server running the key probe in an 80 by 25 window.
class TmuxProbe {
 public:
  explicit TmuxProbe(const std::string& term) {
    std::string pattern = (std::filesystem::temp_directory_path() / "merlan-tmux-XXXXXX").string();
    // mkdtemp writes the real name over the X characters in place. If it fails, started_ stays
    // false and the test stops there.
    if (mkdtemp(pattern.data()) == nullptr) return;
    directory_ = pattern;
    socket_ = (directory_ / "socket").string();
    keys_ = directory_ / "keys";
    // exec replaces the shell that tmux starts, and TERM is set for the probe alone.
    const std::string command =
        "TERM=" + term + " exec '" + MERLAN_TERMINAL_KEY_PROBE + "' '" + keys_.string() + "'";
    // A socket of its own and an empty configuration keep the test away from a tmux server or
    // settings the user already has.
    started_ = RunTmux({"-u", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "probe",
                        "-x", "80", "-y", "25", command}) == 0;
  }
  ~TmuxProbe() {
    // The server is stopped before the directory that holds its socket and the key file is
    // removed.
    RunTmux({"-S", socket_, "kill-server"});
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  TmuxProbe(const TmuxProbe&) = delete;
  TmuxProbe& operator=(const TmuxProbe&) = delete;

  bool Started() const { return started_; }

  void SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"-u", "-S", socket_, "send-keys", "-t", "probe"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    RunTmux(arguments);
  }

  // Waits until the probe has written `count` lines (or the guard runs out); the lines.
  std::vector<std::string> AwaitLines(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    std::vector<std::string> lines = Lines(keys_);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      lines = Lines(keys_);
    }
    return lines;
  }

 private:
  std::filesystem::path directory_;
  std::string socket_;
  std::filesystem::path keys_;
  bool started_ = false;
};

TEST(TerminalSessionTmux, KeysAsTmuxSendsThem) {
  if (RunTmux({"-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::vector<std::string> keys;  // as send-keys takes them
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{"Up"}, {0, 72}},    {{"Down"}, {0, 80}},         {{"Left"}, {0, 75}},
      {{"Right"}, {0, 77}}, {{"Home"}, {0, 71}},         {{"End"}, {0, 79}},
      {{"PPage"}, {0, 73}}, {{"NPage"}, {0, 81}},        {{"IC"}, {0, 82}},
      {{"DC"}, {0, 83}},    {{"F1"}, {0, 59}},           {{"F2"}, {0, 60}},
      {{"F3"}, {0, 61}},    {{"F4"}, {0, 62}},           {{"F5"}, {0, 63}},
      {{"F6"}, {0, 64}},    {{"F7"}, {0, 65}},           {{"F8"}, {0, 66}},
      {{"F9"}, {0, 67}},    {{"F10"}, {0, 68}},          {{"BSpace"}, {8}},
      {{"Tab"}, {9}},       {{"Enter"}, {13}},           {{"Escape"}, {27}},
      {{"a"}, {'a'}},       {{"-l", "\xc3\xa9"}, {130}},
  };
  for (const char* term : {"tmux-256color", "screen"}) {
    SCOPED_TRACE(term);
    TmuxProbe probe(term);
    ASSERT_TRUE(probe.Started());
    std::vector<std::string> lines = probe.AwaitLines(1);
    // The probe writes ready after it has created its session, so keys sent from here on meet a
    // terminal that is set up for them.
    ASSERT_EQ(lines, std::vector<std::string>{"ready"});
    for (const Case& c : cases) {
      // The probe writes one line per byte, so Up adds two lines. Only the lines after this count
      // belong to the current case.
      const std::size_t before = lines.size();
      probe.SendKeys(c.keys);
      lines = probe.AwaitLines(before + c.expected.size());
      std::vector<int> got;
      for (std::size_t i = before; i < lines.size(); ++i)
        got.push_back(std::stoi(lines[i]));
      EXPECT_EQ(got, c.expected) << c.keys.back();
    }
    probe.SendKeys({"Q"});
    // Q is reported as its code, 81, before the probe leaves its loop.
    EXPECT_EQ(probe.AwaitLines(lines.size() + 1).back(), "81");
  }
}

}  // namespace
}  // namespace merlan
