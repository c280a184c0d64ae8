#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/settings_record.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "converter/member_database.h"
#include "converter/run_options.h"
#include "platform/record_file.h"

namespace merlan {

// What one converter run holds from start to exit.
struct RunState {
  RunOptions options;
  SettingsRecord settings;
  std::int32_t siteAddend = 0;
  std::string userFileDirectory;  // DOS path text
  std::int32_t memberCount = 0;
  UpcaseRules rules;  // those of the user base's index entries

  RecordFile settingsFile;
  RecordFile koraFile;
  // koraFile read as a stream, from the header check on.
  std::optional<KoraStream> kora;
  RecordFile usersFile;
  RecordFile indexFile;
  RecordFile userXiFile;
  RecordFile lastReadFile;
};

}  // namespace merlan
