#include "platform/dos_path.h"

#include <vector>

#include "platform/code_page_437.h"
#include "platform/name_lookup.h"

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

// A component of a DOS path as a host name. Its bytes are code page 437 as a rule; but a
// host path put into one (RA naming a host directory, a path a Unix board wrote into
// CONFIG.RA) may hold UTF-8 of characters the code page lacks, which is tried as the
// bytes it is too.
struct Component {
  std::string host;                  // the code page 437 bytes as UTF-8
  std::optional<std::string> bytes;  // the bytes as they are, when they read as UTF-8 too
};

// Whether the text is UTF-8 with at least one character beyond ASCII.
bool WideUtf8(std::string_view text) {
  bool wide = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t from = at;
    if (!DecodeUtf8(text, at)) return false;
    wide = wide || at - from > 1;
  }
  return wide;
}

// The non-empty components between separators.
std::vector<Component> Components(std::string_view path) {
  std::vector<Component> components;
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && IsSeparator(path[at]))
      ++at;
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    if (end > at) {
      const std::string_view text = path.substr(at, end - at);
      components.push_back(
          {Cp437ToUtf8(text), WideUtf8(text) ? std::optional<std::string>(text) : std::nullopt});
    }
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

// The directory entry that matches `name` case-insensitively; of several, the smallest
// so that the choice does not depend on the order the directory lists them in.
std::optional<std::string> CaseInsensitiveMatch(const std::string& directory,
                                                const std::string& name) {
  std::optional<std::string> best;
  for (const std::string& candidate : DirectoryEntries(directory)) {
    if (SameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

// Walks the components down from `base`, taking each one's existing spelling. Once a
// component is missing nothing below it can exist, so the rest are kept as given.
// A component that is UTF-8 beyond ASCII is taken as those bytes where the code page's
// reading of it is not there.
std::string Resolve(std::string base, const std::vector<Component>& components) {
  std::string path = std::move(base);
  bool searching = true;
  for (const Component& component : components) {
    // Where nothing is found, the bytes that read as UTF-8 are the likelier host name.
    const std::string& given = component.bytes ? *component.bytes : component.host;
    if (component.host == "." || component.host == ".." || !searching) {
      path = Join(path, given);
      continue;
    }
    std::vector<std::string> spellings = {component.host};
    if (component.bytes) spellings.push_back(*component.bytes);
    std::optional<std::string> found;
    for (const std::string& spelling : spellings) {
      if (!found && NameExists(Join(path, spelling))) found = Join(path, spelling);
    }
    for (const std::string& spelling : spellings) {
      if (found) break;
      if (const std::optional<std::string> match = CaseInsensitiveMatch(path, spelling)) {
        found = Join(path, *match);
      }
    }
    if (found) {
      path = *found;
      continue;
    }
    searching = false;
    path = Join(path, given);
  }
  return path;
}

}  // namespace

std::string HostPath(std::string_view dosPath, const DriveMap& drives) {
  std::string base;
  std::string_view rest = dosPath;
  if (const std::optional<char> letter = DriveLetter(rest)) {
    const std::optional<std::string> drive = drives ? drives(*letter) : std::nullopt;
    base = drive && !drive->empty() ? *drive : UnmappedDriveRoot(*letter);
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }
  const std::string path = Resolve(base, Components(rest));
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
