// Replays the pread64 and pwrite64 calls that a trace made by `strace -f -y -s 0 -o TRACE`
// shows on the files named, with nothing done between them, and prints their number and
// how long they took in seconds.
// The scaling benchmark uses it for a third floor: the converter's own system calls
// without the converter's work.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Call {
  bool write = false;
  int fd = -1;
  std::size_t count = 0;
  off_t offset = 0;
};

// One call of a trace line: "[pid] pread64(3</dir/USERS.BBS>, ""..., 1016, 4064) = 1016".
bool ParseCall(std::string_view line, bool& write, std::string& path, std::size_t& count,
               off_t& offset) {
  std::size_t name = line.find("pread64(");
  write = false;
  if (name == std::string_view::npos) {
    name = line.find("pwrite64(");
    write = true;
  }
  if (name == std::string_view::npos) return false;
  const std::size_t open = line.find('<', name);
  const std::size_t close = line.find(">,", open);
  const std::size_t end = line.find(") = ", close);
  if (open == std::string_view::npos || close == std::string_view::npos ||
      end == std::string_view::npos) {
    return false;
  }
  path = std::string(line.substr(open + 1, close - open - 1));
  // The last two arguments: the count and the offset.
  const std::size_t lastComma = line.rfind(", ", end);
  const std::size_t countComma = line.rfind(", ", lastComma - 1);
  if (lastComma == std::string_view::npos || countComma == std::string_view::npos) return false;
  count = std::stoul(std::string(line.substr(countComma + 2, lastComma - countComma - 2)));
  offset = std::stoll(std::string(line.substr(lastComma + 2, end - lastComma - 2)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: merlan_replay TRACE FILE...\n");
    return 2;
  }
  const std::set<std::string> wanted(argv + 2, argv + argc);
  std::ifstream trace(argv[1]);
  if (!trace) {
    std::fprintf(stderr, "merlan_replay: cannot read %s\n", argv[1]);
    return 2;
  }
  std::map<std::string, int> files;
  std::vector<Call> calls;
  std::string line, path;
  while (std::getline(trace, line)) {
    Call call;
    if (!ParseCall(line, call.write, path, call.count, call.offset)) continue;
    if (wanted.count(path) == 0) continue;
    auto [entry, added] = files.try_emplace(path, -1);
    if (added) entry->second = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (entry->second < 0) {
      std::fprintf(stderr, "merlan_replay: cannot open %s\n", path.c_str());
      return 2;
    }
    call.fd = entry->second;
    calls.push_back(call);
  }
  // Written bytes are zeros: the floor is about the calls, not about what they carry.
  static std::uint8_t buffer[1 << 20];
  const auto start = std::chrono::steady_clock::now();
  for (const Call& call : calls) {
    const std::size_t count = call.count < sizeof buffer ? call.count : sizeof buffer;
    const ssize_t done = call.write ? pwrite(call.fd, buffer, count, call.offset)
                                    : pread(call.fd, buffer, count, call.offset);
    if (done < 0) {
      std::perror("merlan_replay");
      return 1;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  for (const auto& [name, fd] : files)
    close(fd);
  std::printf("%zu %.6f\n", calls.size(), took.count());
  return 0;
}
