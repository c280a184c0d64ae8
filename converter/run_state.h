#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/settings_record.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "converter/member_database.h"
#include "converter/run_journal.h"
#include "converter/run_options.h"
#include "platform/clock.h"
#include "platform/record_file.h"

namespace merlan {

// What one converter run holds from start to exit.
struct RunState {
  RunOptions options;
  DateTime start;  // when the run began, as its journal records it
  SettingsRecord settings;
  std::int32_t siteAddend = 0;
  std::string userFileDirectory;  // DOS path text
  std::int32_t memberCount = 0;
  UpcaseRules rules;  // those of the user base's index entries
  // The rule MERLAN_RULE names, if any.
  std::optional<UpcaseRule> namedRule;

  RecordFile settingsFile;
  RecordFile koraFile;
  // koraFile read as a stream, from the header check on.
  std::optional<KoraStream> kora;
  RecordFile usersFile;
  RecordFile indexFile;
  RecordFile userXiFile;
  RecordFile lastReadFile;
  // From just before the first change to the end of a run that writes.
  RunJournal journal;
  // The journal of the run before, open until this run's journal has replaced it.
  RecordFile previousJournal;
};

}  // namespace merlan
