#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace merlan::testing {

// Output of a shell command, or nothing when it failed.
inline std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, got);
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

// The lines of a screen, without their trailing blanks.
inline std::vector<std::string> ScreenLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// One window of the given size on a tmux server of its own, running a shell script that
// starts the editor and then waits, so that the terminal the editor gave back can be seen.
class TmuxTerminal {
 public:
  static bool Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  TmuxTerminal(const std::string& workDirectory, const std::string& script, int columns, int rows)
      : socket_(workDirectory + "/tmux-" + std::to_string(++servers_)) {
    const std::string config = workDirectory + "/tmux.conf";
    WriteBytes(config, ToBytes("set -g status off\n"
                               "set -g default-terminal screen\n"));
    const std::string scriptPath = workDirectory + "/run.sh";
    WriteBytes(scriptPath, ToBytes(script));
    started_ = std::system((Tmux() + " -f " + ShellQuote(config) + " new-session -d -x " +
                            std::to_string(columns) + " -y " + std::to_string(rows) + " sh " +
                            ShellQuote(scriptPath))
                               .c_str()) == 0;
  }
  ~TmuxTerminal() { std::system((Tmux() + " kill-server >/dev/null 2>&1").c_str()); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool started() const { return started_; }

  std::vector<std::string> Screen() const {
    const auto output = CommandOutput(Tmux() + " capture-pane -p");
    return output ? ScreenLines(*output) : std::vector<std::string>{};
  }
  std::string ScreenText() const {
    std::string text;
    for (const std::string& line : Screen())
      text += line + "\n";
    return text;
  }

  // tmux key names, as send-keys takes them.
  void Keys(const std::string& names) const {
    std::system((Tmux() + " send-keys " + names).c_str());
  }
  void Text(const std::string& text) const {
    std::system((Tmux() + " send-keys -l " + ShellQuote(text)).c_str());
  }

  // Polls until the condition holds, for at most a bound that only guards against a hang.
  bool WaitFor(const std::function<bool()>& condition) const {
    for (int poll = 0; poll < 1000; ++poll) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  bool WaitForText(const std::string& text) const {
    return WaitFor([&] { return ScreenText().find(text) != std::string::npos; });
  }
  bool WaitWhileText(const std::string& text) const {
    return WaitFor([&] { return ScreenText().find(text) == std::string::npos; });
  }

 private:
  static std::vector<std::uint8_t> ToBytes(const std::string& text) {
    return {text.begin(), text.end()};
  }
  // A socket of its own in the test's directory: no other server is touched, and the
  // socket goes with the directory.
  std::string Tmux() const { return "tmux -u -S " + ShellQuote(socket_); }

  static inline int servers_ = 0;
  std::string socket_;
  bool started_ = false;
};

// The lines of a screen, one a line, for failure messages.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// The screen that `command` leaves in a terminal of its own, with "[exit N]" on the line
// below what it wrote; nothing when the terminal cannot be started or the command does
// not end.
inline std::optional<std::vector<std::string>> ScreenLeftBy(const std::string& workDirectory,
                                                            const std::string& command, int columns,
                                                            int rows) {
  const TmuxTerminal terminal(workDirectory, command + "\necho \"[exit $?]\"\nsleep 600\n", columns,
                              rows);
  if (!terminal.started() || !terminal.WaitForText("[exit ")) return std::nullopt;
  return terminal.Screen();
}

}  // namespace merlan::testing
