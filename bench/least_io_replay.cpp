// The least I/O that a durable run of the converter needs, replayed on a user base: each
// input (USERS.KRA, USERSIDX.BBS, USERS.BBS) read once in large blocks, each user record
// that the run changed written once, each file's new records appended in one write (the
// zeros they end in, all of them for USERSXI.BBS and LASTREAD.BBS, by growing the file
// instead), and one fdatasync per user file. The files must be on the disk before it
// starts: its time would otherwise hold their write-back. What changed and what was appended is
// worked out first, untimed, from the base before a run and the base a run of merlan left.
//
// Usage: merlan_least_io BEFORE_DIR AFTER_DIR CASE_DIR
//   BEFORE_DIR and AFTER_DIR hold the four user files before and after a run; CASE_DIR
//   holds USERS.KRA and users/ with the four files as BEFORE_DIR has them, which the
//   replay changes into AFTER_DIR's. Prints the seconds the I/O took, the number of
//   calls and the bytes written.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kUserRecord = 1016;
const char* const kFiles[] = {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"};

std::vector<std::uint8_t> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "merlan_least_io: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int OpenOrDie(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

struct Write {
  int file = 0;
  off_t offset = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  // The file's length after the write, when it grows past the bytes written; else 0.
  off_t grownTo = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "Usage: merlan_least_io BEFORE_DIR AFTER_DIR CASE_DIR\n");
    return 2;
  }
  const std::string before = argv[1], after = argv[2], kase = argv[3];
  std::vector<std::vector<std::uint8_t>> old(4), now(4);
  std::vector<Write> writes;
  for (int file = 0; file < 4; ++file) {
    old[file] = Load(before + "/" + kFiles[file]);
    now[file] = Load(after + "/" + kFiles[file]);
  }
  // Changed records of USERS.BBS, in position order; the other files' old records never
  // change in a run.
  const std::size_t oldUsers = old[0].size() / kUserRecord;
  for (std::size_t user = 0; user < oldUsers && (user + 1) * kUserRecord <= now[0].size(); ++user) {
    const std::size_t at = user * kUserRecord;
    if (std::memcmp(&old[0][at], &now[0][at], kUserRecord) != 0) {
      writes.push_back({0, static_cast<off_t>(at), &now[0][at], kUserRecord});
    }
  }
  for (int file = 0; file < 4; ++file) {
    if (now[file].size() > old[file].size()) {
      std::size_t end = now[file].size();
      while (end > old[file].size() && now[file][end - 1] == 0)
        --end;
      const auto grownTo = end < now[file].size() ? static_cast<off_t>(now[file].size()) : off_t{0};
      writes.push_back({file, static_cast<off_t>(old[file].size()), &now[file][old[file].size()],
                        end - old[file].size(), grownTo});
    }
  }

  static std::uint8_t buffer[kBlock];
  long calls = 0;
  std::size_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  int fds[4];
  for (int file = 0; file < 4; ++file)
    fds[file] = OpenOrDie(kase + "/users/" + kFiles[file], O_RDWR);
  const int members = OpenOrDie(kase + "/USERS.KRA", O_RDONLY);
  for (const int fd : {members, fds[1], fds[0]}) {
    for (off_t offset = 0;; offset += static_cast<off_t>(kBlock)) {
      const ssize_t got = pread(fd, buffer, kBlock, offset);
      ++calls;
      Check(got >= 0, "pread");
      if (got < static_cast<ssize_t>(kBlock)) break;
    }
  }
  for (const Write& write : writes) {
    if (write.count > 0) {
      Check(pwrite(fds[write.file], write.bytes, write.count, write.offset) ==
                static_cast<ssize_t>(write.count),
            "pwrite");
      ++calls;
      written += write.count;
    }
    if (write.grownTo != 0) {
      Check(ftruncate(fds[write.file], write.grownTo) == 0, "ftruncate");
      ++calls;
    }
  }
  for (const int fd : fds) {
    Check(fdatasync(fd) == 0, "fdatasync");
    ++calls;
  }
  for (const int fd : fds)
    close(fd);
  close(members);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %ld %zu\n", took.count(), calls, written);
  return 0;
}
