#include "tools/database_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "tools/atomic_file.h"
#include "tools/kora_writer.h"
#include "tools/member_list.h"
#include "tools/tool_arguments.h"

namespace merlan {
namespace {

constexpr const char* kProgram = "merlandb";

constexpr const char* kUsage =
    "Usage: merlandb INPUT.csv OUTPUT\n"
    "\n"
    "Makes a KORA member database (usually USERS.KRA) for this build of merlan from a\n"
    "member list in CSV. The first row must be the header\n"
    "\n"
    "  name,number,security,expiry,action\n"
    "\n"
    "and every further row is one member:\n"
    "\n"
    "  name      the member's name in UTF-8, not empty; every character must exist in\n"
    "            code page 437, where the name must fit 254 characters (merlan keeps\n"
    "            the first 35 in the user base)\n"
    "  number    the member number, -2147483648 to 2147483647\n"
    "  security  the Remote Access security level, 0 to 65535\n"
    "  expiry    the last day of the membership, MM-DD-YYYY (a calendar date, year\n"
    "            1000 to 9999)\n"
    "  action    what merlan does with the member, 0 to 255: 0 skip, 1 and 2 refresh\n"
    "            or create, 3 and 4 reset or create, 5 mark deleted\n"
    "\n"
    "Fields may be quoted as RFC 4180 has it: \"Smith, John\" holds a comma, a doubled\n"
    "quote \"\" stands for one. Lines end in CR LF or LF; empty lines are skipped.\n"
    "When a row is wrong, the message names its line and nothing is written. OUTPUT\n"
    "is replaced only once the whole database is written.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n";

struct ReadResult {
  std::string text;
  std::optional<std::string> fault;
};

ReadResult ReadWholeFile(const std::string& path) {
  ReadResult result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, std::strerror(errno)};
  struct stat status {};
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    result.text.reserve(static_cast<std::size_t>(status.st_size));
  }
  char chunk[64 * 1024];
  while (true) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.fault = std::strerror(errno);
      break;
    }
    if (got == 0) break;
    result.text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return result;
}

// Writing the database over its own member list would lose the list.
bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {
  }, b{};
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

int DatabaseToolMain(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& errors) {
  int exitCode = 0;
  const auto given = ToolOperandsOf(arguments, 2, kProgram, kUsage, out, errors, exitCode);
  if (!given) return exitCode;
  const std::vector<std::string>& operands = *given;
  const std::string& inputPath = operands[0];
  const std::string& outputPath = operands[1];

  const ReadResult input = ReadWholeFile(inputPath);
  if (input.fault) {
    errors << kProgram << ": " << inputPath << ": " << *input.fault << "\n";
    return 1;
  }
  const MemberList list = ParseMemberList(input.text);
  if (list.fault) {
    errors << kProgram << ": " << inputPath << ":" << list.fault->line << ": " << list.fault->what
           << "\n";
    return 1;
  }
  if (SameFile(inputPath, outputPath)) {
    errors << kProgram << ": " << outputPath << ": is the member list itself\n";
    return 1;
  }
  const std::vector<std::uint8_t> database = KoraDatabase(list.members);
  if (const auto fault = ReplaceFile(outputPath, database)) {
    errors << kProgram << ": " << outputPath << ": " << *fault << "\n";
    return 1;
  }
  out << kProgram << ": " << outputPath << ": " << list.members.size()
      << (list.members.size() == 1 ? " member" : " members") << "\n";
  return 0;
}

}  // namespace merlan
