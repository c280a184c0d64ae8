#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace merlan::testing {

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProgramResult {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// Runs a shell command without input, its output and errors captured in files in
// `captureDirectory` that are removed afterwards.
inline ProgramResult RunCaptured(std::string command, const std::string& captureDirectory) {
  const std::string out = captureDirectory + "/.program-output";
  const std::string err = captureDirectory + "/.program-errors";
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
  const int status = std::system(command.c_str());
  ProgramResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadText(out);
  result.errors = ReadText(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

// Runs a program in `directory` with only the given environment (and PATH), today's
// date fixed by faketime, its output captured. `launcher` is a command put before it (as
// one that changes the user).
inline ProgramResult RunProgram(const std::string& program, const std::string& directory,
                                const std::map<std::string, std::string>& environment,
                                const std::string& fakeTime = "2026-12-22 10:30:00",
                                const std::vector<std::string>& arguments = {},
                                const std::string& launcher = {}) {
  std::string command = "cd " + ShellQuote(directory) + " && env -i PATH=" +
                        ShellQuote(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") +
                        " ASAN_OPTIONS=verify_asan_link_order=0";
  for (const auto& [name, value] : environment)
    command += " " + name + "=" + ShellQuote(value);
  if (!launcher.empty()) command += " " + launcher;
  command += " faketime " + ShellQuote(fakeTime) + " " + ShellQuote(program);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += ShellQuote(argument);
  }
  return RunCaptured(command, directory);
}

}  // namespace merlan::testing
