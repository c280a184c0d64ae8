/*
 * Turns a CSV member list into a KORA member database, or prints such a database back as a list.
 * DatabaseToolMain reads the command line and picks one of the two paths. Making a database reads
 * the whole input into memory, parses it, stops at bad rows, warns about doubtful names, encodes
 * the members and hands the bytes to ReplaceFile, so the output is not touched until all earlier
 * steps have succeeded. Showing one decodes the file, prints its header as # lines and then a row
 * for each member.
 */
#include "tools/database_tool.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/build_info.h"
#include "common/command_line.h"
#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/network_constants.h"
#include "common/option_reader.h"
#include "common/scrambler.h"
#include "common/user_base_records.h"
#include "platform/code_page_437.h"
#include "platform/error_text.h"
#include "platform/file_status.h"
#include "platform/input_file.h"
#include "tools/atomic_file.h"
#include "tools/kora_reader.h"
#include "tools/member_list.h"

namespace merlan {
namespace {

constexpr const char* kProgram = "merlandb";

// The 20 and the 35 are typed out here, while the code below takes these limits from
// kMostFaultsKept and kUserNameLimit, so a change to either constant needs this text changed too.
constexpr const char* kUsage =
    "Usage: merlandb INPUT.csv OUTPUT\n"
    "       merlandb --show DATABASE\n"
    "\n"
    "Makes a KORA member database (usually USERS.KRA) for this build of merlan from a\n"
    "member list in CSV; INPUT.csv - reads the list from standard input. The first row\n"
    "must be the header\n"
    "\n"
    "  name,number,security,expiry,action        or\n"
    "  name,number,security,expiry,action,key\n"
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
    "  key       the key the name is scrambled with, 0 to 255; empty or without the\n"
    "            column a random one, 1 to 9\n"
    "\n"
    "Fields may be quoted as RFC 4180 has it: \"Smith, John\" holds a comma, a doubled\n"
    "quote \"\" stands for one. Lines end in CR LF or LF; empty lines are skipped, and\n"
    "so are lines before the header row that start with #, but for one of the form\n"
    "\"# header keys: K D\", the keys of the kind tag and the build date. Every bad\n"
    "row is reported with its line (the first 20, then how many more) and nothing is\n"
    "written. OUTPUT is replaced only once the whole database is written.\n"
    "\n"
    "--show prints the header of DATABASE (whether it is for this build, the kind\n"
    "tag, the build date, the member count as stored and as counted) as # lines and\n"
    "every member as a row with its key, so that\n"
    "\n"
    "  merlandb --show USERS.KRA | merlandb - COPY.KRA\n"
    "\n"
    "makes the same database again, byte for byte, when it was made for this build.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the version and build date\n";

// Stands for standard input only where a path is read; MakeDatabase passes the output path on as
// it is, so there it has no such meaning.
constexpr const char* kStandardInput = "-";

// A caller must look at fault before text: after a failed read, text may be empty or hold only
// part of the input.
struct ReadResult {
  std::string text;
  std::optional<std::string> fault;
};

ReadResult ReadWholeFile(const std::string& path) {
  ReadResult result;
  InputFile input;
  if (path == kStandardInput) {
    input.OpenStandardInput();
  } else if (const int error = input.Open(path); error != 0) {
    return {{}, SystemErrorText(error)};
  }
  if (const int error = input.ReadRest(result.text); error != 0)
    result.fault = SystemErrorText(error);
  return result;
}

// Used in messages only; the path itself must still go to ReadWholeFile, which looks for the dash.
std::string DisplayName(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

// Writing the database over its own member list would lose the list.
bool SameFile(const std::string& first, const std::string& second) {
  // The identities are compared, not the path texts, so two spellings of one file still match. If
  // either status cannot be had the answer is false, which lets an output that does not exist yet
  // pass.
  FileStatus a;
  FileStatus b;
  return StatusOf(first, a) == 0 && StatusOf(second, b) == 0 && a.identity == b.identity;
}

// Both forms are passed whole so that a verb can agree too: 1 gives "1 member carries", 3 gives "3
// members carry". Zero takes the plural form.
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The first line says what the converter would make of the header, as its own check does.
std::string Verdict(const KoraContents& contents) {
  const std::string thisBuild = BuildDateText();
  // The database and the build info hold day and month in opposite order, so one side is swapped
  // before the comparison. The text in thisBuild serves only for the message.
  const bool sameBuild = SwapDayMonth(contents.buildDate) ==
                         UnscrambleText(DecodeBuildInfo(BuildInfo()).scrambledDateText);
  const bool sameKind = contents.kindTag == kKindTag;
  if (sameBuild && sameKind) return "member database for this build (" + thisBuild + ")";
  std::string verdict = "member database";
  if (!sameBuild) {
    verdict += " for another build (" + Cp437ToUtf8(contents.buildDate) +
               "), not for this build (" + thisBuild + ")";
  }
  if (!sameKind) {
    // The two mismatches join into one sentence: with both, the text runs "member database for
    // another build (...), not for this build (...) and of another kind (tag ...)"; with the kind
    // alone the "and" is left out.
    verdict += std::string(sameBuild ? "" : " and") + " of another kind (tag " +
               Cp437ToUtf8(contents.kindTag) + ", not " + kKindTag + ")";
  }
  return verdict + "; merlan refuses it";
}

int ShowDatabase(const std::string& path, std::ostream& out, std::ostream& errors) {
  const ReadResult input = ReadWholeFile(path);
  if (input.fault) {
    errors << kProgram << ": " << DisplayName(path) << ": " << *input.fault << "\n";
    return 1;
  }
  const KoraContents contents = ReadKoraContents(
      {reinterpret_cast<const std::uint8_t*>(input.text.data()), input.text.size()});
  // Without a whole header there is nothing to describe, so this returns before anything goes to
  // out and a program reading the pipe gets no partial list.
  if (!contents.headerWhole) {
    errors << kProgram << ": " << DisplayName(path) << ": "
           << NotAMemberDatabaseText(contents.cutHeaderRecord) << "\n";
    return 1;
  }
  // The stored count is text from the file and the counted one is the number of members decoded,
  // so a difference between them shows up side by side. The leading # lets the converter skip
  // these lines when the list is piped back.
  out << "# " << DisplayName(path) << ": " << Verdict(contents) << "\n"
      << "# kind tag: " << Cp437ToUtf8(contents.kindTag) << "\n"
      << "# build date: " << Cp437ToUtf8(contents.buildDate) << "\n"
      << "# members: " << Cp437ToUtf8(contents.memberCount) << " stored, "
      << contents.members.size() << " counted\n";
  // Both keys are needed to make the same header again, so the line is left out if either is
  // unknown. The int conversion prints them as numbers, where a byte would be streamed as a
  // character.
  if (contents.keys.kindTag && contents.keys.buildDate) {
    out << kHeaderKeysComment << " " << int{*contents.keys.kindTag} << " "
        << int{*contents.keys.buildDate} << "\n";
  }
  const auto withTexts = static_cast<std::size_t>(
      std::count_if(contents.members.begin(), contents.members.end(),
                    [](const KoraMember& member) { return !member.extraTexts.empty(); }));
  if (withTexts > 0) {
    out << "# " << Plural(withTexts, "member carries", "members carry")
        << " further texts, which this list leaves out\n";
  }
  // The header with the key column has to match the rows below, which carry each name's key;
  // members and keys.names run in parallel, one key for each member.
  out << kKeyedMemberListHeader << "\n";
  for (std::size_t index = 0; index < contents.members.size(); ++index)
    out << MemberListRow(contents.members[index], contents.keys.names[index]);
  // Reported only after the rows, so a database damaged further on still lists the members that
  // were decoded, while the exit code tells a script that the list is not complete.
  if (contents.fault) {
    errors << kProgram << ": " << DisplayName(path) << ": " << *contents.fault << "\n";
    return 1;
  }
  return 0;
}

// A name as the converter compares it: cut to what the user base holds, without blanks a
// caller cannot type, upper-cased by either rule.
std::string ComparedName(const std::string& name) {
  // The cut comes before the blanks are dropped, so leading and doubled blanks use up part of the
  // limit.
  std::string cut = name.substr(0, kUserNameLimit);
  std::string compared;
  for (const char character : cut) {
    // Skips leading blanks and all but the first of a run. At most one blank can then be left at
    // the end, which the check after the loop removes: "  ann   lee " becomes "ANN LEE".
    if (character == ' ' && (compared.empty() || compared.back() == ' ')) continue;
    compared += UpcaseName(character, UpcaseRule::kAccented);
  }
  if (!compared.empty() && compared.back() == ' ') compared.pop_back();
  return compared;
}

// Rows the database takes, but not as the sysop may think: a name that merlan cuts, and
// a name that merlan gives the same user as an earlier row.
void ReportNameWarnings(const std::string& inputPath, const MemberList& list,
                        std::ostream& errors) {
  std::vector<std::string> warnings;
  // Maps each compared name to the line of the first row that has it.
  std::unordered_map<std::string, std::size_t> firstLine;
  for (std::size_t index = 0; index < list.members.size(); ++index) {
    const std::string& name = list.members[index].name;
    const std::size_t line = list.lines[index];
    const std::string prefix = DisplayName(inputPath) + ":" + std::to_string(line) + ": warning: ";
    // Names are in code page 437, one byte a character, so size() is the number of characters. A
    // row that is too long can also get the warning below.
    if (name.size() > kUserNameLimit) {
      warnings.push_back(prefix + "the name has " + std::to_string(name.size()) +
                         " characters; merlan keeps the first " + std::to_string(kUserNameLimit) +
                         ", \"" + Cp437ToUtf8(name.substr(0, kUserNameLimit)) + "\"");
    }
    const auto [earlier, first] = firstLine.try_emplace(ComparedName(name), line);
    if (!first) {
      warnings.push_back(prefix + "the name \"" + Cp437ToUtf8(name) + "\" is that of line " +
                         std::to_string(earlier->second) + " as merlan compares names; both " +
                         "rows go to one user");
    }
  }
  // All warnings are collected first so that the rest can be counted: with a limit of 20, 23
  // warnings print 20 lines and then "3 more warnings".
  const std::size_t shown = std::min<std::size_t>(warnings.size(), kMostFaultsKept);
  for (std::size_t k = 0; k < shown; ++k)
    errors << kProgram << ": " << warnings[k] << "\n";
  if (warnings.size() > shown) {
    errors << kProgram << ": " << DisplayName(inputPath) << ": "
           << Plural(warnings.size() - shown, "more warning", "more warnings") << "\n";
  }
}

void ReportFaults(const std::string& inputPath, const MemberList& list, std::ostream& errors) {
  for (const MemberListFault& fault : list.faults)
    errors << kProgram << ": " << DisplayName(inputPath) << ":" << fault.line << ": " << fault.what
           << "\n";
  // faultCount counts the bad rows while faults may hold fewer of them, so the difference is the
  // number that were not listed.
  if (list.faultCount > list.faults.size()) {
    errors << kProgram << ": " << DisplayName(inputPath) << ": "
           << Plural(list.faultCount - list.faults.size(), "more bad row", "more bad rows") << "\n";
  }
}

int MakeDatabase(const std::string& inputPath, const std::string& outputPath, std::ostream& out,
                 std::ostream& errors) {
  const ReadResult input = ReadWholeFile(inputPath);
  if (input.fault) {
    errors << kProgram << ": " << DisplayName(inputPath) << ": " << *input.fault << "\n";
    return 1;
  }
  const MemberList list = ParseMemberList(input.text);
  // One bad row stops the whole conversion, so a database never lacks members because their rows
  // were wrong.
  if (list.faultCount > 0) {
    ReportFaults(inputPath, list, errors);
    return 1;
  }
  // Standard input has no path to compare, so the check is left out for it.
  if (inputPath != kStandardInput && SameFile(inputPath, outputPath)) {
    errors << kProgram << ": " << outputPath << ": is the member list itself\n";
    return 1;
  }
  // Warnings go to errors but do not stop the conversion or change the exit code.
  ReportNameWarnings(inputPath, list, errors);
  const std::vector<std::uint8_t> database = KoraDatabase(list.members, list.keys);
  if (const auto fault = ReplaceFile(outputPath, database)) {
    errors << kProgram << ": " << outputPath << ": " << *fault << "\n";
    return 1;
  }
  out << kProgram << ": " << outputPath << ": " << Plural(list.members.size(), "member", "members")
      << "\n";
  return 0;
}

}  // namespace

int DatabaseToolMain(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& errors) {
  // These values tie each definition in kOptions to the Has and AloneRefusal calls below.
  enum Option { kShow, kHelp, kVersion };
  constexpr OptionDefinition kOptions[] = {
      {kShow, '\0', "show"}, {kHelp, 'h', "help"}, {kVersion, '\0', "version"}};
  const GivenArguments given = ReadCommandLine(arguments, kOptions);
  if (!given.error.empty()) return ReportUsageError(kProgram, given.error, errors);
  // Both options are checked before either acts, so a refused combination ends as a usage error
  // without printing the help or the version first.
  for (const auto& [option, name] : {std::pair{kHelp, "help"}, std::pair{kVersion, "version"}}) {
    const std::string refusal = given.AloneRefusal(option, name);
    if (!refusal.empty()) return ReportUsageError(kProgram, refusal, errors);
  }
  if (given.Has(kHelp)) {
    out << kUsage;
    return 0;
  }
  if (given.Has(kVersion)) {
    WriteVersion(kProgram, out);
    return 0;
  }
  const bool show = given.Has(kShow);
  const std::size_t wanted = show ? 1 : 2;
  // The operands are indexed below without a further check, so this count must be tested first.
  if (given.operands.size() != wanted) {
    return ReportUsageError(
        kProgram, show ? "--show takes one DATABASE" : "give INPUT.csv and OUTPUT", errors);
  }
  if (show) return ShowDatabase(given.operands[0], out, errors);
  return MakeDatabase(given.operands[0], given.operands[1], out, errors);
}

}  // namespace merlan
