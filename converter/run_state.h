#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/callers_on_line.h"
#include "common/drive_map.h"
#include "common/settings_record.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "common/user_extension_file.h"
#include "converter/member_database.h"
#include "converter/run_counters.h"
#include "converter/run_journal.h"
#include "converter/run_options.h"
#include "converter/run_plan.h"
#include "platform/clock.h"
#include "platform/file_owner.h"
#include "platform/process.h"
#include "platform/read_only_file.h"
#include "platform/record_file.h"
#include "platform/run_lock.h"

namespace merlan {

// The host paths of the files a run works with, worked out once from the settings,
// CONFIG.RA and the environment.
struct RunPaths {
  std::string memberDatabase;
  std::string userFileDirectory;  // the directory of the four user files and the journal
  std::string users;
  std::string index;
  std::string userXi;
  std::string lastRead;
  std::string journal;
  std::string journalTemporary;
  std::string runLock;  // the converter's own lock file against a second run
  // EleBBS's USERSELE.BBS, which tells the rule and is kept in step where it is there.
  std::string eleBbsUsers;
  // EleBBS's CONFIG.ELE beside CONFIG.RA, which tells the rule of an EleBBS board.
  std::string eleBbsConfig;
};

// What one converter run holds from start to exit.
struct RunState {
  RunOptions options;
  // What the run takes from its host, read once, and its environment as a lookup.
  HostFacts host;
  EnvironmentLookup environment;
  DateTime start;  // when the run began, as its journal records it
  SettingsRecord settings;
  std::int32_t siteAddend = 0;
  std::string userFileDirectory;  // DOS path text, as CONFIG.RA gives it
  RunPaths paths;
  std::int32_t memberCount = 0;  // as the database's header claims it
  // Whole member records the file holds: what memory is sized by, never the claim.
  std::int64_t membersOnFile = 0;
  UpcaseRules rules;  // those of the user base's index entries
  // Neither the base, the sysop nor a file of EleBBS tells the rule: a-z was taken.
  bool ruleGuessed = false;
  // The run before was taken back from its journal before this one's own work.
  bool previousTakenBack = false;
  // CONFIG.RA's system directory (DOS path text), where USERON.BBS is looked for first.
  std::optional<std::string> systemDirectory;
  // Who is on line, and USERON.BBS kept open to be read again before each write.
  CallersOnLine online;
  ReadOnlyFile onlineFile;
  // How often each known user was counted, so that a user left unwritten comes off.
  UserCounts userCounts;
  // The rule MERLAN_RULE names, if any.
  std::optional<UpcaseRule> namedRule;
  // Who the files a run as root makes are given to: the owner of USERS.BBS.
  std::optional<FileOwner> baseOwner;
  // What waits a while waits on: the steady clock, or a test's.
  Waiter* waiter = nullptr;

  // Held from the lock step to the end; the user files themselves are locked only for
  // the instant of each write.
  RunLock runLock;
  RecordFile settingsFile;
  RecordFile koraFile;
  // koraFile read as a stream, from the header check on.
  std::optional<KoraStream> kora;
  RecordFile usersFile;
  RecordFile indexFile;
  RecordFile userXiFile;
  RecordFile lastReadFile;
  // USERSELE.BBS, open as a file of bytes where the base has it, and how it is read.
  RecordFile extensionFile;
  ExtensionLayout extension;
  // The lines that say how it is kept, shown below the summary.
  std::vector<std::string> extensionNotes;
  // The whole merge, worked out before anything is written.
  RunPlan plan;
  // From the commit's start to the end of a run that writes.
  RunJournal journal;
  // The journal of the run before, open until this run's journal has replaced it.
  RunJournal previousJournal;
};

}  // namespace merlan
