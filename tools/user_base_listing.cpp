#include "tools/user_base_listing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "common/command_line.h"
#include "common/name_crc.h"
#include "common/option_reader.h"
#include "common/run_lock_file.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "platform/code_page_437.h"
#include "platform/dos_path.h"
#include "platform/error_text.h"
#include "platform/file_status.h"
#include "platform/input_file.h"
#include "platform/record_file.h"
#include "platform/run_lock.h"
#include "platform/staged_file.h"
#include "tools/index_repair.h"
#include "tools/journal_status.h"

namespace merlan {
namespace {

constexpr const char* kProgram = "merlanls";

constexpr const char* kUsage =
    "Usage: merlanls [--faults] [DIRECTORY]\n"
    "       merlanls --repair [-n] [--trim] [--rule=a-z|accented] [DIRECTORY]\n"
    "\n"
    "Lists the Remote Access user base (USERS.BBS, USERSIDX.BBS, USERSXI.BBS,\n"
    "LASTREAD.BBS, names in any letter case) in DIRECTORY, or without one where merlan\n"
    "finds it: the user file directory of CONFIG.RA in the directory that RA names\n"
    "(MERLAN_DRIVE_X maps drive X:). One row per user with its position, name,\n"
    "security level, deleted mark and subscription date, then a summary line that\n"
    "names the index's upper-casing rule (a to z, or with the accented letters too, as\n"
    "other packages do). It checks that every USERSIDX.BBS entry holds the checksum of\n"
    "its user's name, that the four files hold the same number of whole records, and\n"
    "that no user's name is the handle of a user before it; each fault goes to\n"
    "standard error, with what mends it. It names what a stopped repair left, and a\n"
    "merlan run that was interrupted, which the next merlan run rolls back.\n"
    "\n"
    "  --faults       print only the faults\n"
    "  --repair       rebuild USERSIDX.BBS from the names and handles in USERS.BBS,\n"
    "                 under the base's own upper-casing rule, while holding merlan's\n"
    "                 lock, and name each position that gets a new entry; a base\n"
    "                 whose USERS.BBS ends inside a user, or whose USERSXI.BBS or\n"
    "                 LASTREAD.BBS holds more users than it, is left alone, and so\n"
    "                 is a base after an interrupted merlan run\n"
    "  --trim         with --repair: first bring the files in step without removing\n"
    "                 a user: cut a part record at the end of USERS.BBS, extend a\n"
    "                 shorter USERSXI.BBS or LASTREAD.BBS with zeroed records and\n"
    "                 cut a longer one to USERS.BBS's number of users\n"
    "  --rule=a-z, --rule=accented\n"
    "                 with --repair: the upper-casing rule of every entry; where the\n"
    "                 base does not tell, MERLAN_RULE, or the accented rule when\n"
    "                 EleBBS's USERSELE.BBS is there, else a-z\n"
    "  -n, --dry-run  with --repair: say what it would do and change nothing\n"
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
  FileStatus status;
  if (StatusOf(base.directory, status) != 0 || status.kind != FileKind::kDirectory) {
    return base.directory + ": not a directory";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    UserFile& file = files[i];
    file.path = base.files[i];
    if (StatusOf(file.path, status) != 0 || status.kind != FileKind::kRegular) {
      return base.directory + ": no " + file.name;
    }
    file.bytes = static_cast<std::uint64_t>(status.size);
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
std::optional<std::string> Remedy(std::span<const UserFile> files, std::uint64_t mismatches) {
  const UserFile& users = files[0];
  std::array<std::int64_t, kUserFileCount> bytes{};
  bool inStep = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const UserFile& file = files[i];
    bytes[i] = static_cast<std::int64_t>(file.bytes);
    const bool whole = file.bytes % file.recordSize == 0;
    if (i != 1 && (!whole || file.records() != users.records())) inStep = false;
  }
  if (!inStep) return "the files do not hold the same number of records; " + StepAdvice(bytes);
  if (mismatches > 0 || files[1].bytes != users.records() * kIndexRecordSize) {
    return std::string("merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS");
  }
  return std::nullopt;
}

// A new user's name that is an earlier user's handle: the board finds the earlier one.
struct HandleClash {
  std::uint64_t position;
  std::string name;  // code page 437
  std::uint64_t otherPosition;
  std::string otherName;
};

// The users whose name is the handle of a user before them, other than their own, as the
// board's log-on compares names, in either upper-casing rule.
class ClashFinder {
 public:
  void Add(std::uint64_t position, const RaUserRecord& user) {
    const std::string name = user.Name().str();
    const std::string handle = user.Handle().str();
    for (const UpcaseRule rule : {UpcaseRule::kAToZ, UpcaseRule::kAccented}) {
      const std::string key = Key(name, rule);
      if (const auto found = handles_.find(key);
          found != handles_.end() && found->second.first != position) {
        clashes_.push_back({position, name, found->second.first, found->second.second});
        break;
      }
    }
    if (!SameName(handle, name, UpcaseRule::kAccented)) {
      for (const UpcaseRule rule : {UpcaseRule::kAToZ, UpcaseRule::kAccented})
        handles_.try_emplace(Key(handle, rule), position, name);
    }
  }
  const std::vector<HandleClash>& clashes() const { return clashes_; }

 private:
  static std::string Key(const std::string& text, UpcaseRule rule) {
    std::string key(1, rule == UpcaseRule::kAToZ ? 'a' : 'e');
    for (const char character : text)
      key += UpcaseName(character, rule);
    return key;
  }
  std::unordered_map<std::string, std::pair<std::uint64_t, std::string>> handles_;
  std::vector<HandleClash> clashes_;
};

// What the command line asks for.
struct Request {
  ListingOptions listing;
  bool repair = false;
  RepairOptions repairing;
  bool help = false;
  bool version = false;
  std::optional<std::string> directory;
};

enum Option { kFaults, kRepair, kTrim, kRule, kDryRun, kHelp, kVersion };

constexpr OptionDefinition kOptions[] = {
    {kFaults, '\0', "faults"},   {kRepair, '\0', "repair"}, {kTrim, '\0', "trim"},
    {kRule, '\0', "rule", true}, {kDryRun, 'n', "dry-run"}, {kHelp, 'h', "help"},
    {kVersion, '\0', "version"},
};

// Options that only make sense together, each with the one it needs.
constexpr std::pair<Option, Option> kNeeds[] = {
    {kTrim, kRepair}, {kRule, kRepair}, {kDryRun, kRepair}};

// The request, or the one line that says why the command line is refused.
std::optional<Request> ReadRequest(std::span<const std::string> arguments, std::string& refusal) {
  const GivenArguments given = ReadCommandLine(arguments, kOptions);
  Request request;
  if (!given.error.empty()) {
    refusal = given.error;
    return std::nullopt;
  }
  for (const Option option : {kHelp, kVersion}) {
    refusal = given.AloneRefusal(option, kOptions[option].longName);
    if (!refusal.empty()) return std::nullopt;
  }
  request.help = given.Has(kHelp);
  request.version = given.Has(kVersion);
  if (request.help || request.version) return request;
  for (const auto& [option, needed] : kNeeds) {
    if (given.Has(option) && !given.Has(needed)) {
      refusal = "--" + std::string(kOptions[option].longName) + " goes with --" +
                std::string(kOptions[needed].longName);
      return std::nullopt;
    }
  }
  if (given.Has(kFaults) && given.Has(kRepair)) {
    refusal = "--faults does not go with --repair";
    return std::nullopt;
  }
  if (given.operands.size() > 1) {
    refusal = "one DIRECTORY at most";
    return std::nullopt;
  }
  if (const std::optional<std::string> rule = given.Value(kRule)) {
    request.repairing.rule = RuleNamed(*rule);
    if (!request.repairing.rule) {
      refusal = "--rule is a-z or accented, not '" + *rule + "'";
      return std::nullopt;
    }
  }
  request.listing.faultsOnly = given.Has(kFaults);
  request.repair = given.Has(kRepair);
  request.repairing.trim = given.Has(kTrim);
  request.repairing.dryRun = given.Has(kDryRun);
  if (!given.operands.empty()) request.directory = given.operands[0];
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
  ClashFinder clashes;
  UpcaseRules rules;
  RaUserRecord user;
  std::array<std::uint8_t, kIndexRecordSize> entry{};
  for (std::uint64_t position = 1; position <= userCount; ++position) {
    if (!userReader.Read(user.bytes)) {
      errors << kProgram << ": " << users.path << ": cannot read user " << position << "\n";
      return 2;
    }
    listing.Row(position, user);
    clashes.Add(position, user);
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
  for (const HandleClash& clash : clashes.clashes()) {
    faults.push_back("position " + std::to_string(clash.position) + ": the name of user " +
                     std::to_string(clash.position) + " (" + Cp437ToUtf8(clash.name) +
                     ") is the handle of user " + std::to_string(clash.otherPosition) + " (" +
                     Cp437ToUtf8(clash.otherName) + "), whom the board finds for both");
  }

  rows << Counted(userCount, "user", "users") << ", "
       << (mismatches == 0 ? "index matches (" + RuleText(rules) + ")"
                           : Counted(mismatches, "index mismatch", "index mismatches"))
       << ", " << (inStep ? "files in step" : "files out of step") << "\n";
  rows.flush();
  for (const std::string& fault : faults)
    errors << kProgram << ": fault: " << fault << "\n";
  for (const std::string& leftover : StagedLeftoversOf(index.path)) {
    errors << kProgram << ": " << leftover
           << " was left by a repair that was stopped; merlanls --repair removes it\n";
  }
  // Until the interrupted run is rolled back the files show it part way; no other
  // remedy is sound before that.
  const std::optional<JournalStatus> journal = ReadJournalStatus(base.directory);
  if (journal && (journal->interruptedRun || journal->interruptedUndo)) {
    // A run that still holds the converter's lock is going on, not interrupted.
    const bool going = RunLockHeld(HostPathIn(base.directory, kRunLockFileName));
    if (going) {
      errors << kProgram << ": a merlan run that started " << journal->start
             << " is going on; list the base again when it has ended\n";
    } else {
      errors << kProgram << ": " << JournalStatusText(*journal) << "\n";
    }
    errors.flush();
    return 1;
  }
  if (const auto remedy = Remedy(files, mismatches)) errors << kProgram << ": " << *remedy << "\n";
  errors.flush();
  return faults.empty() ? 0 : 1;
}

int ListingToolMain(std::span<const std::string> arguments, const EnvironmentLookup& environment,
                    std::ostream& out, std::ostream& errors) {
  std::string refusal;
  std::optional<Request> request = ReadRequest(arguments, refusal);
  if (!request) return ReportUsageError(kProgram, refusal, errors);
  if (request->help) {
    out << kUsage;
    return 0;
  }
  if (request->version) {
    WriteVersion(kProgram, out);
    return 0;
  }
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
  if (!request->repair) return ListUserBase(*base, request->listing, out, errors);
  std::optional<UpcaseRule> named;
  if (const std::optional<std::string> variable = environment(kRuleVariable);
      variable && !variable->empty()) {
    named = RuleNamed(*variable);
    if (!named) {
      errors << kProgram << ": " << kRuleVariable << " is neither a-z nor accented\n";
      return 2;
    }
  }
  FileStatus status;
  const bool eleBbs = StatusOf(HostPathIn(base->directory, kEleBbsUserFileName), status) == 0;
  request->repairing.untold = UntoldRule(std::nullopt, named, eleBbs);
  return RepairUserBase(*base, request->repairing, out, errors);
}

}  // namespace merlan
