/*
 * Turns DOS paths into host paths by splitting them into components and walking these down from a
 * base directory against the real file system. HostPath picks the base from the drive letter or
 * leading separator, HostPathIn takes it from its caller, and both leave the walk to Resolve. The
 * result reflects what exists at the time of the call, and nothing is created.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/code_page_437.h"

namespace merlan {
namespace {

bool IsSeparator(char character) {
  return character == '\\' || character == '/';
}

bool IsAsciiLetter(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

char AsciiUpper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

// DOS compares names without regard to case; only ASCII letters fold here.
bool SameNameIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    if (AsciiUpper(left[index]) != AsciiUpper(right[index])) return false;
  }
  return true;
}

// The non-empty components between separators, as host (UTF-8) names.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> components;
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && IsSeparator(path[at]))
      ++at;
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    // Converted to UTF-8 here so that later comparisons are with names as the host spells them.
    if (end > at) components.push_back(Cp437ToUtf8(path.substr(at, end - at)));
    at = end;
  }
  return components;
}

std::string Join(const std::string& directory, const std::string& name) {
  // An empty directory must not gain a slash, or a relative name would turn into one at the root.
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

// The directory entry that matches `name` case-insensitively; of several, the smallest
// so that the choice does not depend on the order the directory lists them in.
std::optional<std::string> CaseInsensitiveMatch(const std::string& directory,
                                                const std::string& name) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that cannot be listed counts as holding no match.
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    // For "config.dat", "CONFIG.dat" wins over "Config.dat" because "O" sorts before "o".
    if (SameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  closedir(listing);
  return best;
}

// Walks the components down from `base`, taking each one's existing spelling. Once a
// component is missing nothing below it can exist, so the rest are kept as given.
std::string Resolve(std::string base, const std::vector<std::string>& components) {
  std::string path = std::move(base);
  bool searching = true;
  for (const std::string& component : components) {
    if (component == "." || component == ".." || !searching) {
      path = Join(path, component);
      continue;
    }
    const std::string exact = Join(path, component);
    // The exact spelling is tried first, so it wins over other spellings and saves listing the
    // directory.
    if (Exists(exact)) {
      path = exact;
      continue;
    }
    if (const std::optional<std::string> match = CaseInsensitiveMatch(path, component)) {
      path = Join(path, *match);
      continue;
    }
    // With "/d/Data" present but no "new" in it, "DATA\new\X.TXT" from "/d" gives
    // "/d/Data/new/X.TXT", the last two names unsearched.
    searching = false;
    path = exact;
  }
  return path;
}

}  // namespace

std::string HostPath(std::string_view dosPath, const DriveMap& drives) {
  std::string base;
  std::string_view rest = dosPath;
  if (const std::optional<char> letter = DriveLetter(rest)) {
    const std::optional<std::string> drive = drives ? drives(*letter) : std::nullopt;
    base = drive && !drive->empty() ? *drive : "/";
    // Drops the letter and colon; "C:A.TXT" and "C:\A.TXT" therefore both start at the drive's
    // directory.
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }
  const std::string path = Resolve(base, Components(rest));
  // Only an empty base with no components leaves the path empty, and that means the current
  // directory.
  return path.empty() ? "." : path;
}

std::optional<char> DriveLetter(std::string_view dosPath) {
  if (dosPath.size() >= 2 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':') {
    return AsciiUpper(dosPath[0]);
  }
  return std::nullopt;
}

bool IsRelativeDosPath(std::string_view dosPath) {
  if (dosPath.empty() || IsSeparator(dosPath[0])) return false;
  return !(dosPath.size() >= 2 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':');
}

// Leading separators in `name` are dropped with the split, and a drive prefix is not interpreted,
// so the walk starts at `directory` regardless.
std::string HostPathIn(const std::string& directory, std::string_view name) {
  const std::string path = Resolve(directory, Components(name));
  return path.empty() ? "." : path;
}

}  // namespace merlan
