/*
 * Lists a user base and checks it, or hands it to the repair. ListingToolMain turns the arguments
 * into a Request, finds the base and goes on to ListUserBase or RepairUserBase. The listing reads
 * the user file and the index side by side in one pass, so that the rows, the checksum test and
 * the search for handle clashes share each record; the checks of sizes, extension file and journal
 * come after it. Rows and notes go to `out`, faults and remedies to `errors`.
 */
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
#include "common/user_base_step.h"
#include "common/user_file_mending.h"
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
#include "tools/user_extension_check.h"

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
    "its user's name, that the four files are in step (USERS.BBS and USERSIDX.BBS\n"
    "hold the same number of whole records, and USERSXI.BBS and LASTREAD.BBS no more;\n"
    "fewer is only noted, as EleBBS keeps them so), and that no user's name is the\n"
    "handle of a user before it; each fault goes to standard error, with what mends\n"
    "it. It names what a stopped repair left, and what a merlan run that was\n"
    "interrupted left: what the next merlan run does with it.\n"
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
    "                 EleBBS's USERSELE.BBS is there (or, for a base found through\n"
    "                 RA, its CONFIG.ELE beside CONFIG.RA), else a-z\n"
    "  -n, --dry-run  with --repair: say what it would do and change nothing\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n"
    "\n"
    "Exit code: 0 no fault (after --repair: the base is sound), 1 a fault was found\n"
    "(after --repair: the base was left alone) or the user base cannot be opened (a\n"
    "line for each problem says which file, the path tried and why), 2 bad usage, a\n"
    "file cannot be read or written, or a merlan run holds the user base.\n";

// Shared by the listing and the repair, so that both refuse in the same words.
constexpr const char* kUserBaseNotOpened = "the user base cannot be opened";

// A refusal as the converter gives it: its line, then a line for each problem, which
// names the file, the path tried and the reason. The base cannot be used: exit code 1.
int Refuse(std::string_view headline, std::span<const RefusalDetail> details,
           std::ostream& errors) {
  errors << kProgram << ": " << headline << "\n";
  for (const RefusalDetail& detail : details)
    errors << DetailLineText(detail) << "\n";
  errors.flush();
  return 1;
}

// Column widths that Header and Row must share; 8 and 7 are the lengths of the headings Security
// and Deleted. The subscription date comes last and needs no width.
constexpr std::size_t kNameWidth = kUserNameLimit;
constexpr std::size_t kSecurityWidth = 8;
constexpr std::size_t kDeletedWidth = 7;

// What the listing knows of one user file: `name` is what messages call it, `path` is where it is
// opened. FindFiles sets the path and the size, so `bytes` is 0 and the record count means nothing
// before that call.
struct ListedFile {
  const char* name;
  std::size_t recordSize;
  std::string path;
  std::uint64_t bytes = 0;
  // Counts whole records only: with a record size of 100, 250 bytes give 2. A part record at the
  // end shows only in `bytes`, which CheckSizes judges.
  std::uint64_t records() const { return bytes / recordSize; }
};

// `used` is counted in columns, which the caller must work out, since the line holds UTF-8 and its
// bytes are no measure. Text as wide as the column or wider gets no padding and is not cut.
void PadTo(std::string& line, std::size_t width, std::size_t used) {
  if (used < width) line.append(width - used, ' ');
}

void AppendRight(std::string& line, const std::string& text, std::size_t width) {
  PadTo(line, width, text.size());
  line += text;
}

// Eight digits and the closing zero byte fit the 16 bytes; 0xABC comes out as 00000ABC.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// Zero takes the plural: 0 users, 1 user, 2 users.
std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Writes the table one line at a time. The stream is held by reference and must outlive the
// object; `line_` is kept between rows so that its storage can be used again.
class Listing {
 public:
  Listing(std::ostream& out, std::size_t positionWidth)
      : out_(out), positionWidth_(positionWidth) {}

  void Header() {
    std::string line;
    AppendRight(line, "Position", positionWidth_);
    line += "  Name";
    // 4 is the length of the word Name just added.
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
    // The width comes from the code page 437 text and not from what was appended: a name of 4
    // characters with one accented letter takes 5 bytes in UTF-8 but still 4 columns, and counting
    // bytes would shift the rest of the row.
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
std::optional<std::string> FindFiles(const UserBasePaths& base, std::span<ListedFile> files) {
  FileStatus status;
  if (StatusOf(base.directory, status) != 0 || status.kind != FileKind::kDirectory) {
    return base.directory + ": not a directory";
  }
  // `files` must be in the order of base.files, as the two are matched by index alone.
  for (std::size_t i = 0; i < files.size(); ++i) {
    ListedFile& file = files[i];
    file.path = base.files[i];
    if (StatusOf(file.path, status) != 0 || status.kind != FileKind::kRegular) {
      return base.directory + ": no " + file.name;
    }
    // Every record count of the listing comes from this one reading of the size, so the loop over
    // the users and the step check work with the same numbers.
    file.bytes = static_cast<std::uint64_t>(status.size);
  }
  return std::nullopt;
}

FileLengths LengthsOf(std::span<const ListedFile> files) {
  FileLengths lengths{};
  for (std::size_t i = 0; i < files.size(); ++i)
    lengths[i] = static_cast<std::int64_t>(files[i].bytes);
  return lengths;
}

// The in-step rule (common/user_base_step.h) on the files' sizes: each fault to `faults`,
// each note to `notes`.
StepCheck CheckSizes(std::span<const ListedFile> files, std::vector<std::string>& faults,
                     std::vector<std::string>& notes) {
  StepCheck step = CheckStep(LengthsOf(files));
  const ListedFile& users = files[IndexOf(UserFile::kUsers)];
  for (const Departure& departure : step.departures) {
    const ListedFile& file = files[IndexOf(departure.file)];
    // Both texts are made for each departure, and the cases below pick the one or two that apply.
    const std::string holds = std::string(file.name) + " holds " +
                              Counted(file.records(), "record", "records") + ", " + users.name +
                              " " + std::to_string(users.records());
    const std::string part = std::string(file.name) + " is " + std::to_string(file.bytes) +
                             " bytes, not a whole number of " + std::to_string(file.recordSize) +
                             "-byte records";
    switch (departure.kind) {
      case StepDeparture::kUsersPartRecord:
        faults.push_back(part);
        break;
      case StepDeparture::kIndexNotOnePerUser:
      case StepDeparture::kSideFileLonger:
        // Two separate faults can hold at once. With 10 users, an index of 11 whole records and 5
        // bytes more gets both lines; one of 10 records and 5 bytes gets only the first.
        if (departure.partBytes != 0) faults.push_back(part);
        if (file.records() != users.records()) faults.push_back(holds);
        break;
      case StepDeparture::kSideFileShorter:
        // A note does not enter `faults`, so by itself it does not change the exit code.
        notes.push_back(holds + "; a board may keep it shorter, as EleBBS does, and merlan " +
                        "extends it with zeroed records before it adds a user");
        break;
      case StepDeparture::kSidePartRecord:
        notes.push_back(std::string(file.name) + " ends " +
                        Counted(static_cast<std::uint64_t>(departure.partBytes), "byte", "bytes") +
                        " into the record after its last user's, which no user has; merlan " +
                        "writes over it when it adds a user");
        break;
    }
  }
  return step;
}

// Which upper-casing rule the index entries follow, as far as its names tell.
std::string RuleText(const UpcaseRules& rules) {
  // Also the text when neither rule is in use, as this test comes first. The counts are given only
  // when entries of both rules are found.
  if (!rules.UsesAccented()) return "a-z rule";
  if (!rules.UsesAToZ()) return "accented rule";
  return "a-z rule " + Counted(static_cast<std::uint64_t>(rules.aToZEntries), "entry", "entries") +
         ", accented rule " +
         Counted(static_cast<std::uint64_t>(rules.accentedEntries), "entry", "entries");
}

// What mends the faults found, when merlanls can.
std::optional<std::string> Remedy(std::span<const ListedFile> files, const StepCheck& step,
                                  std::uint64_t mismatches) {
  // Comes before the index remedy, because a plain --repair leaves a base alone when USERS.BBS
  // ends inside a user or a side file holds more users than it.
  if (step.FaultBesideIndex()) {
    const FileLengths bytes = LengthsOf(files);
    return "the files do not hold the same number of records; " + StepAdvice(bytes);
  }
  // With the other files ruled out above, what is still out of step here is the index, which a
  // rebuild replaces.
  if (mismatches > 0 || !step.InStep()) {
    return std::string("merlanls --repair rebuilds USERSIDX.BBS from USERS.BBS");
  }
  // Handle clashes and extension faults get no remedy here; the extension check brings its own.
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
  // Call it once for each user, in ascending position. The name is looked up before the user's own
  // handle is stored, so it is compared with the handles of earlier users only.
  void Add(std::uint64_t position, const RaUserRecord& user) {
    const std::string name = user.Name().str();
    const std::string handle = user.Handle().str();
    for (const UpcaseRule rule : {UpcaseRule::kAToZ, UpcaseRule::kAccented}) {
      const std::string key = Key(name, rule);
      if (const auto found = handles_.find(key);
          found != handles_.end() && found->second.first != position) {
        clashes_.push_back({position, name, found->second.first, found->second.second});
        // One clash for each user is enough; without this a name that matches under both rules
        // would be reported twice.
        break;
      }
    }
    // A handle that is just the user's own name is not stored, so a later user of the same name is
    // not reported through it.
    if (!SameName(handle, name, UpcaseRule::kAccented)) {
      for (const UpcaseRule rule : {UpcaseRule::kAToZ, UpcaseRule::kAccented})
        handles_.try_emplace(Key(handle, rule), position, name);
    }
  }
  const std::vector<HandleClash>& clashes() const { return clashes_; }

 private:
  static std::string Key(const std::string& text, UpcaseRule rule) {
    // The first letter keeps the two rules apart in one map, so a name upper-cased under one never
    // meets a handle upper-cased under the other. Joe gives the keys aJOE and eJOE.
    std::string key(1, rule == UpcaseRule::kAToZ ? 'a' : 'e');
    for (const char character : text)
      key += UpcaseName(character, rule);
    return key;
  }
  // From the prefixed key of a handle to the position and name of the first user who has it; a
  // handle that is stored takes a key under each rule.
  std::unordered_map<std::string, std::pair<std::uint64_t, std::string>> handles_;
  std::vector<HandleClash> clashes_;
};

// What the command line asks for.
struct Request {
  // `repair` decides which of the two option sets is used. Without a `directory` the base is
  // looked for through Remote Access.
  ListingOptions listing;
  bool repair = false;
  RepairOptions repairing;
  bool help = false;
  bool version = false;
  std::optional<std::string> directory;
};

// The values also serve as indexes into kOptions, which must keep the same order: kTrim is 2, and
// entry 2 is "trim". A new option goes into both at the same place, or refusals name the wrong
// one.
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
  // Leaves before the checks of the other options, so only `help` and `version` have been set from
  // the command line here.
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
    // An unknown name must be refused here, since an unset rule tells the repair to take the
    // base's own.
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
  std::array<ListedFile, kUserFileCount> files;
  // Each file is put in the slot of its own index, so the order of kUserFiles does not matter.
  // Paths and sizes are still empty here.
  for (const UserFileKind& kind : kUserFiles)
    files[IndexOf(kind.file)] = {kind.name, kind.recordSize, {}};
  if (const std::vector<RefusalDetail> missing = MissingUserFiles(base); !missing.empty()) {
    return Refuse(kUserBaseNotOpened, missing, errors);
  }
  // Needed after the check above as well, because it sets the paths and sizes; it also refuses
  // anything under a user file's name that is not a regular file.
  if (const auto missing = FindFiles(base, files)) {
    errors << kProgram << ": " << *missing << "\n";
    return 1;
  }
  const ListedFile& users = files[IndexOf(UserFile::kUsers)];
  const ListedFile& index = files[IndexOf(UserFile::kIndex)];
  InputFile userReader;
  InputFile indexReader;
  std::vector<RefusalDetail> unopened;
  // Both files are tried before the refusal, so one run names both when neither opens. The other
  // two are not opened in this function, only measured.
  for (auto [reader, file] : {std::pair{&userReader, &users}, std::pair{&indexReader, &index}}) {
    if (const int error = reader->Open(file->path); error != 0)
      unopened.push_back(OpenFailureDetail(file->name, file->path, error));
  }
  if (!unopened.empty()) return Refuse(kUserBaseNotOpened, unopened, errors);

  std::vector<std::string> faults;
  const std::uint64_t userCount = users.records();
  std::ostringstream ignored;
  // With faultsOnly the rows go to a stream whose text is dropped. The loop still runs in full,
  // because the faults come out of it.
  std::ostream& rows = options.faultsOnly ? ignored : out;
  // 8 is the length of the heading Position; a count of 9 digits widens the column to 9.
  Listing listing(rows, std::max<std::size_t>(8, std::to_string(userCount).size()));
  listing.Header();
  // Counted apart from `faults`, because the summary line and Remedy ask about the index alone.
  std::uint64_t mismatches = 0;
  ClashFinder clashes;
  UpcaseRules rules;
  RaUserRecord user;
  std::array<std::uint8_t, kIndexRecordSize> entry{};
  // Positions count from 1, and both readers move on by one record in each turn. That keeps a user
  // and its entry together, so no path may skip a read while the index still has entries.
  for (std::uint64_t position = 1; position <= userCount; ++position) {
    if (!userReader.Read(user.bytes)) {
      errors << kProgram << ": " << users.path << ": cannot read user " << position << "\n";
      return 2;
    }
    listing.Row(position, user);
    clashes.Add(position, user);
    // A short index ends the comparison but not the listing: with 10 users and 8 entries, users 9
    // and 10 still get their rows, and CheckSizes reports the difference.
    if (position > index.records()) continue;
    if (!indexReader.Read(entry)) {
      errors << kProgram << ": " << index.path << ": cannot read entry " << position << "\n";
      return 2;
    }
    const std::uint32_t stored = RaIndexRecord::Decode(entry).NameCrc;
    // Kept in a variable because `name` is a view of it; a view of a temporary would be left
    // dangling.
    const ShortText<35> storedName = user.Name();
    const std::string_view name = storedName.view();
    const std::uint32_t expected = NameCrc(name);
    // Other packages' entries follow the accented rule; either rule makes a sound entry.
    if (RulesDiffer(name)) {
      if (stored == expected) ++rules.aToZEntries;
      if (stored == NameCrc(name, UpcaseRule::kAccented)) ++rules.accentedEntries;
    }
    // An entry is a mismatch when neither rule gives its checksum. The message shows the a-z
    // checksum as the expected one, even in a base that follows the accented rule.
    if (stored != expected &&
        !(RulesDiffer(name) && stored == NameCrc(name, UpcaseRule::kAccented))) {
      ++mismatches;
      faults.push_back("position " + std::to_string(position) + ": " + index.name +
                       " holds name checksum " + Hex(stored) + ", the user's name gives " +
                       Hex(expected));
    }
  }
  std::vector<std::string> notes;
  const StepCheck step = CheckSizes(files, faults, notes);
  const ExtensionFindings extension = CheckExtensionFile(
      base.directory, static_cast<std::int64_t>(userCount), options.extensionSize);
  // The extension file counts for the summary's words, while Remedy is given `step` alone.
  const bool inStep = step.InStep() && extension.InStep();
  faults.insert(faults.end(), extension.faults.begin(), extension.faults.end());
  for (const HandleClash& clash : clashes.clashes()) {
    faults.push_back("position " + std::to_string(clash.position) + ": the name of user " +
                     std::to_string(clash.position) + " (" + Cp437ToUtf8(clash.name) +
                     ") is the handle of user " + std::to_string(clash.otherPosition) + " (" +
                     Cp437ToUtf8(clash.otherName) + "), whom the board finds for both");
  }

  // Written through `rows`, so --faults leaves out the summary, the notes and the extension's line
  // too.
  rows << Counted(userCount, "user", "users") << ", "
       << (mismatches == 0 ? "index matches (" + RuleText(rules) + ")"
                           : Counted(mismatches, "index mismatch", "index mismatches"))
       << ", " << (inStep ? "files in step" : "files out of step") << "\n";
  for (const std::string& note : notes)
    rows << "note: " << note << "\n";
  if (!extension.summary.empty()) rows << extension.summary << "\n";
  // The two streams may be buffered apart; flushing here puts the table ahead of the faults when
  // both go to one terminal.
  rows.flush();
  for (const std::string& fault : faults)
    errors << kProgram << ": fault: " << fault << "\n";
  // Leftovers are told but not added to `faults`, so they alone do not make the exit code 1.
  for (const std::string& leftover : StagedLeftoversOf(index.path)) {
    errors << kProgram << ": " << leftover
           << " was left by a repair that was stopped; merlanls --repair removes it\n";
  }
  // Until the interrupted run is rolled back the files show it part way; no other
  // remedy is sound before that.
  if (const std::optional<JournalStatus> journal = ReadJournalStatus(base.directory)) {
    errors << kProgram << ": " << JournalStatusText(*journal) << "\n";
    errors.flush();
    return 1;
  }
  if (const auto remedy = Remedy(files, step, mismatches))
    errors << kProgram << ": " << *remedy << "\n";
  if (extension.remedy) errors << kProgram << ": " << *extension.remedy << "\n";
  errors.flush();
  return faults.empty() ? 0 : 1;
}

int ListingToolMain(std::span<const std::string> arguments, const EnvironmentLookup& environment,
                    std::ostream& out, std::ostream& errors) {
  std::string refusal;
  std::optional<Request> request = ReadRequest(arguments, refusal);
  // The command line is judged in full before the base is looked for.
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
  // A directory given by the caller is taken as it is, and Remote Access's own settings are not
  // consulted.
  if (request->directory) {
    base = UserBaseIn(*request->directory);
  } else {
    std::vector<RefusalDetail> why;
    base = UserBaseOfRemoteAccess(environment, why);
    if (!base) return Refuse("no DIRECTORY given, and CONFIG.RA cannot be opened", why, errors);
  }
  // Read once and handed to both option sets, so a listing and a repair measure the extension file
  // by the same text.
  if (const std::optional<std::string> size = environment(kUserExtensionSizeVariable)) {
    request->listing.extensionSize = *size;
    request->repairing.extensionSize = *size;
  }
  if (!request->repair) return ListUserBase(*base, request->listing, out, errors);
  // The repair opens the files itself; what is missing is said as the listing says it.
  if (const std::vector<RefusalDetail> missing = MissingUserFiles(*base); !missing.empty()) {
    return Refuse(kUserBaseNotOpened, missing, errors);
  }
  std::optional<UpcaseRule> named;
  // Read only after the listing has gone its own way, so a wrong value stops a repair but not a
  // listing. It stops a repair even when --rule is given; an empty value counts as unset.
  if (const std::optional<std::string> variable = environment(kRuleVariable);
      variable && !variable->empty()) {
    named = RuleNamed(*variable);
    if (!named) {
      errors << kProgram << ": " << kRuleVariable << " is neither a-z nor accented\n";
      return 2;
    }
  }
  FileStatus status;
  // That either file exists is enough, as neither is read here. The second is asked about only
  // when its path is known.
  const bool eleBbs = StatusOf(HostPathIn(base->directory, kEleBbsUserFileName), status) == 0 ||
                      (!base->eleBbsConfig.empty() && StatusOf(base->eleBbsConfig, status) == 0);
  // --rule is not passed on here: it travels in `repairing.rule`, which the repair puts before
  // `untold`.
  request->repairing.untold = UntoldRule(std::nullopt, named, eleBbs);
  return RepairUserBase(*base, request->repairing, out, errors);
}

}  // namespace merlan
