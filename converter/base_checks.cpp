#include "converter/base_checks.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_info.h"
#include "common/callers_on_line.h"
#include "common/index_check.h"
#include "common/scrambler.h"
#include "common/upcase_rules.h"
#include "common/user_base_step.h"
#include "common/user_extension_file.h"
#include "common/user_file_mending.h"
#include "converter/member_database.h"
#include "converter/name_index.h"
#include "converter/refusal_details.h"
#include "converter/run_screen.h"
#include "converter/user_base.h"
#include "platform/clock.h"
#include "platform/file_status.h"

namespace merlan {
namespace {

constexpr const char* kNotEnoughMemory = " WORNING! Not enough memory ";

// What the in-step rule finds in the files' lengths as they were last looked at.
FileLengths LengthsOf(RunState& run) {
  UserBase base = BaseOf(run);
  FileLengths lengths{};
  for (const UserFileKind& kind : kUserFiles)
    lengths[IndexOf(kind.file)] = FileFor(base, kind.file).SizeInBytes();
  return lengths;
}

StepCheck CheckLengths(RunState& run) {
  return CheckStep(LengthsOf(run));
}

// A node part way through a sign-up has appended to some of the files only: the lengths
// are looked at again for a moment before they are taken as the base's.
void WaitForSignUps(RunState& run, Waiter& waiter) {
  const auto start = waiter.Now();
  std::chrono::nanoseconds pause = std::chrono::milliseconds(10);
  constexpr std::chrono::nanoseconds kPatience = std::chrono::milliseconds(500);
  while (!CheckLengths(run).InStep() && waiter.Now() - start < kPatience) {
    waiter.Pause(pause);
    pause *= 2;
    for (RecordFile* file : {&run.usersFile, &run.indexFile, &run.userXiFile, &run.lastReadFile})
      file->RefreshSize();
  }
}

// How USERSELE.BBS is kept in step, or why it cannot be: a file that ends inside a record
// or holds more records than there are users would give new users the records of others.
// A shorter one, left so by runs before it was kept, is brought in step: EleBBS's next
// sign-up appends its caller's record at the file's end, the record of another user then.
Step CheckExtensionFile(RunState& run) {
  if (!run.extensionFile.IsOpen()) return std::nullopt;
  const std::int64_t users = run.usersFile.SizeInRecords();
  const std::int64_t bytes = run.extensionFile.SizeInBytes();
  const ExtensionLayout layout =
      ChooseExtensionLayout(users, bytes, run.host.Variable(kUserExtensionSizeVariable));
  const std::string size = std::to_string(layout.recordSize);
  // The file with its count in records of the size taken, as the other files are given.
  const auto count = [&] {
    return UserCountDetail(kEleBbsUserFileName, run.extensionFile.path(), bytes, layout.recordSize);
  };
  switch (layout.fault) {
    case ExtensionFault::kBadVariable:
      return Line(std::string("ERROR: ") + kUserExtensionSizeVariable +
                  " is not a record size from 1 to " + std::to_string(kLargestExtensionSize));
    case ExtensionFault::kPartRecord:
      return Line(std::string("ERROR: ") + kEleBbsUserFileName + " holds " + std::to_string(bytes) +
                      " bytes, no whole number of " + size + "-byte records",
                  kLightRed,
                  {count(), TextDetail(std::string("Set ") + kUserExtensionSizeVariable +
                                       " to the record size of EleBBS's usrsup script.")});
    case ExtensionFault::kMoreThanUsers:
      return Line(std::string("ERROR: ") + kEleBbsUserFileName + " holds " +
                      std::to_string(layout.records) + " users but USERS.BBS holds " +
                      std::to_string(users),
                  kLightRed,
                  {UserCountDetail(kUsersFileName, run.usersFile.path(),
                                   run.usersFile.SizeInBytes(), kUserRecordSize),
                   count(),
                   TextDetail(std::string("merlanls --repair --trim cuts ") + kEleBbsUserFileName +
                              " to " + std::to_string(users) +
                              (users == 1 ? " record" : " records") + "; it removes no user")});
    case ExtensionFault::kNone:
      break;
  }
  run.extension = layout;
  if (layout.source == ExtensionSizeSource::kShippedExample) {
    run.extensionNotes.push_back(std::string(kEleBbsUserFileName) + " records taken as " + size +
                                 " bytes; set " + kUserExtensionSizeVariable + " if not so");
  }
  if (layout.missing > 0) {
    run.extensionNotes.push_back(
        std::string(kEleBbsUserFileName) + " held " + std::to_string(layout.records) + " of " +
        std::to_string(users) + " users' records: " + std::to_string(layout.missing) +
        " blank ones " + (run.options.dryRun ? "would be" : "are") + " added");
  }
  return std::nullopt;
}

}  // namespace

Step CheckUserFiles(RunState& run) {
  WaitForSignUps(run, *run.waiter);
  const FileLengths lengths = LengthsOf(run);
  const StepCheck step = CheckStep(lengths);
  if (const std::optional<Departure> fault = step.FirstFault()) {
    // USERS.BBS and the file at odds with it, each with its count, then what mends them.
    UserBase base = BaseOf(run);
    const auto count = [&](UserFile file) {
      return UserCountDetail(NameOf(file), FileFor(base, file).path(), lengths[IndexOf(file)],
                             RecordSizeOf(file));
    };
    std::vector<RefusalDetail> details = {count(UserFile::kUsers)};
    if (fault->file != UserFile::kUsers) details.push_back(count(fault->file));
    details.push_back(TextDetail(MendingAdvice(lengths)));
    switch (fault->kind) {
      case StepDeparture::kUsersPartRecord:
        return Line("ERROR: USERS.BBS ends inside a user record", kLightRed, details);
      case StepDeparture::kIndexNotOnePerUser:
        return Line("ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users",
                    kLightRed, details);
      default:
        return Line(std::string("ERROR: ") + NameOf(fault->file) + " holds " +
                        std::to_string(fault->records) + " users but USERS.BBS holds " +
                        std::to_string(step.users),
                    kLightRed, details);
    }
  }
  // An entry that does not hold its user's checksum would send members to the wrong users.
  const IndexCheck check = CheckNameIndex(run.usersFile, run.indexFile);
  if (check.mismatchPosition != 0) {
    return Line("ERROR: USERSIDX.BBS does not match USERS.BBS at user " +
                std::to_string(check.mismatchPosition) + " (" + check.mismatchName +
                "); rebuild it with merlanls --repair");
  }
  run.rules = check.rules;
  RecordFile eleBbsFile;
  bool eleBbs = eleBbsFile.OpenReadOnly(run.paths.eleBbsUsers, kUserRecordSize) == 0;
  eleBbsFile.Close();
  // Only whether EleBBS's settings are there tells; what they hold is EleBBS's affair.
  FileStatus eleBbsConfig;
  eleBbs = eleBbs || StatusOf(run.paths.eleBbsConfig, eleBbsConfig) == 0;
  run.rules.untold = UntoldRule(run.options.rule, run.namedRule, eleBbs);
  run.ruleGuessed = !run.rules.Tells() && RuleGuessed(run.options.rule, run.namedRule, eleBbs);
  return CheckExtensionFile(run);
}

Step CheckMemberDatabase(RunState& run, RunResult& result) {
  KoraStream& stream = run.kora.emplace(run.koraFile);
  const std::string_view signature = run.settings.Signature.view();
  const KoraHeader header = ValidateKoraHeader(stream, signature);
  // The date the database was made for, as far as its header tells it.
  if (header.accepted) {
    result.databaseBuildDate = BuildDateText();
  } else if (header.fault == KoraFault::kOtherBuild) {
    result.databaseBuildDate = header.found;
  }
  const MemberFraming framing = header.accepted ? CheckMemberFraming(stream) : MemberFraming{};
  if (!header.accepted || !framing.whole) {
    return Line("Incorrect MERLAN database file", kLightGrey,
                {MemberDatabaseDetail(run.koraFile.path(), header, framing, stream.Size(),
                                      UnscrambleText(signature))});
  }
  run.memberCount = header.memberCount;
  run.membersOnFile = framing.wholeMembers;
  return std::nullopt;
}

Step CheckMemory(RunState& run) {
  const std::int64_t required = run.indexFile.SizeInRecords() * NameIndex::kBytesPerEntry;
  ShowMemoryLines(required, run.host.freeMemory);
  if (required >= run.host.freeMemory) {
    Refusal warning = Line(kNotEnoughMemory);
    warning.warning = true;
    return warning;
  }
  return std::nullopt;
}

Step ReadCallers(RunState& run) {
  const std::vector<std::string> paths =
      UserOnPaths(run.systemDirectory, run.userFileDirectory, run.environment);
  run.onlineFile = OpenCallersOnLine(paths, run.online);
  if (!run.online.readable()) {
    return Line("ERROR: USERON.BBS cannot be read", kLightRed,
                {PathDetail("USERON.BBS: ", run.online.path, ": " + Reason(run.online.error))});
  }
  return std::nullopt;
}

}  // namespace merlan
