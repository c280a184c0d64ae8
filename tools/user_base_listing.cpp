#include "tools/user_base_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "common/command_line.h"
#include "common/name_crc.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "platform/code_page_437.h"
#include "platform/dos_path.h"
#include "platform/error_text.h"
#include "platform/input_file.h"
#include "platform/system_calls.h"
#include "tools/index_repair.h"

namespace merlan {
namespace {

constexpr const char* kProgram = "merlanls";

constexpr const char* kUsage =
    "Usage: merlanls [--faults] [DIRECTORY]\n"
    "       merlanls --repair [--trim] [--rule=a-z|accented] [DIRECTORY]\n"
    "\n"
    "Lists the Remote Access user base (USERS.BBS, USERSIDX.BBS, USERSXI.BBS,\n"
    "LASTREAD.BBS, names in any letter case) in DIRECTORY, or without one where merlan\n"
    "finds it: the user file directory of CONFIG.RA in the directory that RA names\n"
    "(MERLAN_DRIVE_X maps drive X:). One row per user with its position, name,\n"
    "security level, deleted mark and subscription date, then a summary line that\n"
    "names the index's upper-casing rule (a to z, or with the accented letters too, as\n"
    "other packages do). It checks that every USERSIDX.BBS entry holds the checksum of\n"
    "its user's name and that the four files hold the same number of whole records;\n"
    "each fault goes to standard error.\n"
    "\n"
    "  --faults       print only the faults\n"
    "  --repair       rebuild USERSIDX.BBS from the names and handles in USERS.BBS,\n"
    "                 under the base's own upper-casing rule, while holding merlan's\n"
    "                 lock, and name each position that gets a new entry; a base\n"
    "                 whose USERS.BBS ends inside a user, or whose USERSXI.BBS or\n"
    "                 LASTREAD.BBS holds more users than it, is left alone\n"
    "  --trim         with --repair: cut the longer files to the shortest first,\n"
    "                 after naming the users that this removes\n"
    "  --rule=a-z, --rule=accented\n"
    "                 with --repair: the upper-casing rule of every entry\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n"
    "\n"
    "Exit code: 0 no fault (after --repair: the base is sound), 1 a fault was found\n"
    "(after --repair: the base was left alone), 2 bad usage, a file is missing or\n"
    "cannot be read or written, or a merlan run holds the user base.\n";

constexpr std::size_t kNameWidth = kUserNameLimit;
constexpr std::size_t kSecurityWidth = 8;
constexpr std::size_t kDeletedWidth = 7;

struct UserFile {
  const char* name;
  std::size_t recordSize;
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t records() const { return bytes / recordSize; }
};

void PadTo(std::string& line, std::size_t width, std::size_t used) {
  if (used < width) line.append(width - used, ' ');
}

void AppendRight(std::string& line, const std::string& text, std::size_t width) {
  PadTo(line, width, text.size());
  line += text;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

class Listing {
 public:
  Listing(std::ostream& out, std::size_t positionWidth)
      : out_(out), positionWidth_(positionWidth) {}

  void Header() {
    std::string line;
    AppendRight(line, "Position", positionWidth_);
    line += "  Name";
    PadTo(line, kNameWidth, 4);
    line += "  ";
    AppendRight(line, "Security", kSecurityWidth);
    line += "  Deleted  Subscription\n";
    out_ << line;
  }

  // Names and dates are code page 437; each character takes one column.
  void Row(std::uint64_t position, const RaUserRecord& user) {
    line_.clear();
    AppendRight(line_, std::to_string(position), positionWidth_);
    line_ += "  ";
    const ShortText<35> name = user.Name();
    line_ += Cp437ToUtf8(name.view());
    PadTo(line_, kNameWidth, name.size());
    line_ += "  ";
    AppendRight(line_, std::to_string(user.Security()), kSecurityWidth);
    line_ += "  ";
    const bool deleted = (user.Attribute() & kDeletedMark) != 0;
    line_ += deleted ? "yes" : "no";
    PadTo(line_, kDeletedWidth, deleted ? 3 : 2);
    line_ += "  ";
    line_ += Cp437ToUtf8(user.SubscriptionDate().view());
    line_ += '\n';
    out_ << line_;
  }

 private:
  std::ostream& out_;
  std::size_t positionWidth_;
  std::string line_;
};

// Finds each file; why the base cannot be listed otherwise.
std::optional<std::string> FindFiles(const UserBasePaths& base, std::span<UserFile> files) {
  struct stat status {};
  if (Sys().stat(base.directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return base.directory + ": not a directory";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    UserFile& file = files[i];
    file.path = base.files[i];
    if (Sys().stat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return base.directory + ": no " + file.name;
    }
    file.bytes = static_cast<std::uint64_t>(status.st_size);
  }
  return std::nullopt;
}

// Each file must hold whole records, as many as USERS.BBS, for the positions to agree.
bool CheckSizes(std::span<const UserFile> files, std::vector<std::string>& faults) {
  const std::size_t before = faults.size();
  for (const UserFile& file : files) {
    if (file.bytes % file.recordSize != 0) {
      faults.push_back(std::string(file.name) + " is " + std::to_string(file.bytes) +
                       " bytes, not a whole number of " + std::to_string(file.recordSize) +
                       "-byte records");
    }
  }
  const UserFile& users = files[0];
  for (const UserFile& file : files) {
    if (file.records() != users.records()) {
      faults.push_back(std::string(file.name) + " holds " +
                       Counted(file.records(), "record", "records") + ", " + users.name + " " +
                       std::to_string(users.records()));
    }
  }
  return faults.size() == before;
}

// Which upper-casing rule the index entries follow, as far as its names tell.
std::string RuleText(const UpcaseRules& rules) {
  if (!rules.UsesAccented()) return "a-z rule";
  if (!rules.UsesAToZ()) return "accented rule";
  return "a-z rule " + Counted(static_cast<std::uint64_t>(rules.aToZEntries), "entry", "entries") +
         ", accented rule " +
         Counted(static_cast<std::uint64_t>(rules.accentedEntries), "entry", "entries");
}

// What mends the faults found, when merlanls can.
const char* Remedy(std::span<const UserFile> files, std::uint64_t mismatches) {
  const UserFile& users = files[0];
  for (const UserFile& file : files) {
    const bool whole = file.bytes % file.recordSize == 0;
    const bool index = &file == &files[1];
    if (!index && (!whole || file.records() != users.records())) {
      return "the files do not hold the same number of records; merlanls --repair --trim "
             "cuts the longer ones to the shortest";
    }
  }
  if (mismatches > 0 || files[1].bytes != users.records() * kIndexRecordSize) {
    return "merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS";
  }
  return nullptr;
}

// What the command line asks for.
struct Request {
  ListingOptions listing;
  bool repair = false;
  RepairOptions repairing;
  std::optional<std::string> directory;
};

// The request, or nothing with `exitCode` set when the arguments were answered (help,
// version) or refused.
std::optional<Request> ReadArguments(std::span<const std::string> arguments, std::ostream& out,
                                     std::ostream& errors, int& exitCode) {
  Request request;
  std::vector<std::string> operands;
  bool optionsEnd = false;
  const auto refuse = [&](const std::string& why) {
    errors << kProgram << ": " << why << "\n" << kUsage;
    exitCode = 2;
    return std::nullopt;
  };
  for (const std::string& argument : arguments) {
    if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnd = true;
    } else if (argument == "--help" || argument == "-h") {
      out << kUsage;
      exitCode = 0;
      return std::nullopt;
    } else if (argument == "--version") {
      WriteVersion(kProgram, out);
      exitCode = 0;
      return std::nullopt;
    } else if (argument == "--faults") {
      request.listing.faultsOnly = true;
    } else if (argument == "--repair") {
      request.repair = true;
    } else if (argument == "--trim") {
      request.repairing.trim = true;
    } else if (argument == "--rule=a-z") {
      request.repairing.rule = UpcaseRule::kAToZ;
    } else if (argument == "--rule=accented") {
      request.repairing.rule = UpcaseRule::kAccented;
    } else if (argument.starts_with("--rule")) {
      return refuse("--rule is --rule=a-z or --rule=accented");
    } else {
      return refuse("unknown option " + argument);
    }
  }
  if (operands.size() > 1) return refuse("one DIRECTORY at most");
  if (!request.repair && (request.repairing.trim || request.repairing.rule)) {
    return refuse("--trim and --rule go with --repair");
  }
  if (request.repair && request.listing.faultsOnly) {
    return refuse("--faults does not go with --repair");
  }
  if (!operands.empty()) request.directory = operands[0];
  return request;
}

}  // namespace

int ListUserBase(const UserBasePaths& base, const ListingOptions& options, std::ostream& out,
                 std::ostream& errors) {
  std::array<UserFile, kUserFileCount> files = {{{kUsersFileName, kUserRecordSize, {}},
                                                 {kIndexFileName, kIndexRecordSize, {}},
                                                 {kUserXiFileName, kUserXiRecordSize, {}},
                                                 {kLastReadFileName, kLastReadRecordSize, {}}}};
  if (const auto missing = FindFiles(base, files)) {
    errors << kProgram << ": " << *missing << "\n";
    return 2;
  }
  const UserFile& users = files[0];
  const UserFile& index = files[1];
  InputFile userReader;
  InputFile indexReader;
  int error = userReader.Open(users.path);
  if (error == 0) error = indexReader.Open(index.path);
  if (error != 0) {
    errors << kProgram << ": " << base.directory << ": " << SystemErrorText(error) << "\n";
    return 2;
  }

  std::vector<std::string> faults;
  const std::uint64_t userCount = users.records();
  std::ostringstream ignored;
  std::ostream& rows = options.faultsOnly ? ignored : out;
  Listing listing(rows, std::max<std::size_t>(8, std::to_string(userCount).size()));
  listing.Header();
  std::uint64_t mismatches = 0;
  UpcaseRules rules;
  RaUserRecord user;
  std::array<std::uint8_t, kIndexRecordSize> entry{};
  for (std::uint64_t position = 1; position <= userCount; ++position) {
    if (!userReader.Read(user.bytes)) {
      errors << kProgram << ": " << users.path << ": cannot read user " << position << "\n";
      return 2;
    }
    listing.Row(position, user);
    if (position > index.records()) continue;
    if (!indexReader.Read(entry)) {
      errors << kProgram << ": " << index.path << ": cannot read entry " << position << "\n";
      return 2;
    }
    const std::uint32_t stored = RaIndexRecord::Decode(entry).NameCrc;
    const ShortText<35> storedName = user.Name();
    const std::string_view name = storedName.view();
    const std::uint32_t expected = NameCrc(name);
    // Other packages' entries follow the accented rule; either rule makes a sound entry.
    if (RulesDiffer(name)) {
      if (stored == expected) ++rules.aToZEntries;
      if (stored == NameCrc(name, UpcaseRule::kAccented)) ++rules.accentedEntries;
    }
    if (stored != expected &&
        !(RulesDiffer(name) && stored == NameCrc(name, UpcaseRule::kAccented))) {
      ++mismatches;
      faults.push_back("position " + std::to_string(position) + ": " + index.name +
                       " holds name checksum " + Hex(stored) + ", the user's name gives " +
                       Hex(expected));
    }
  }
  const bool inStep = CheckSizes(files, faults);

  rows << Counted(userCount, "user", "users") << ", "
       << (mismatches == 0 ? "index matches (" + RuleText(rules) + ")"
                           : Counted(mismatches, "index mismatch", "index mismatches"))
       << ", " << (inStep ? "files in step" : "files out of step") << "\n";
  rows.flush();
  for (const std::string& fault : faults)
    errors << kProgram << ": fault: " << fault << "\n";
  if (const char* remedy = Remedy(files, mismatches)) errors << kProgram << ": " << remedy << "\n";
  errors.flush();
  return faults.empty() ? 0 : 1;
}

int ListingToolMain(std::span<const std::string> arguments, const EnvironmentLookup& environment,
                    std::ostream& out, std::ostream& errors) {
  int exitCode = 0;
  const std::optional<Request> request = ReadArguments(arguments, out, errors, exitCode);
  if (!request) return exitCode;
  std::optional<UserBasePaths> base;
  if (request->directory) {
    base = UserBaseIn(*request->directory);
  } else {
    std::string why;
    base = UserBaseOfRemoteAccess(environment, why);
    if (!base) {
      errors << kProgram << ": no DIRECTORY given, and " << why << "\n";
      return 2;
    }
  }
  if (request->repair) return RepairUserBase(*base, request->repairing, out, errors);
  return ListUserBase(*base, request->listing, out, errors);
}

}  // namespace merlan
