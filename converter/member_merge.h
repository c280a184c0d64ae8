#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_record.h"
#include "common/upcase_rules.h"
#include "converter/member_database.h"
#include "converter/name_index.h"
#include "converter/run_changes.h"
#include "converter/run_counters.h"
#include "converter/run_plan.h"

namespace merlan {

// What the merge of one member works with; all of it belongs to the run.
struct MergeContext {
  const SettingsRecord& settings;
  std::int32_t siteAddend;
  std::int32_t today;  // YYYYMMDD
  NameIndex& index;
  // The users with the run's plan over them; the merge changes the plan, never a file.
  PlannedUsers& base;
  RunCounters& counters;
  // The upper-casing rules that the base's index entries follow.
  UpcaseRules rules = {};
  // Where every change of a user is noted as it is made, when the run keeps an account.
  RunChanges* changes = nullptr;
  // The handle checksums of the users whose handle is not their name, and where a new
  // user whose name is one of those handles is noted; none looked for without them.
  const NameIndex* handles = nullptr;
  std::vector<NameClash>* clashes = nullptr;
  // Where the name of a new user that the two rules upper-case differently is noted, when
  // the rule of its entry was a guess; none noted without it.
  std::vector<std::string>* untoldNames = nullptr;
  // How often each known user was counted, so that one left unwritten comes off again.
  UserCounts* userCounts = nullptr;
  // The node that has a known user on line, by its record as it reads now, or 0: such a
  // user is left as it is for the next run, counted nowhere, and noted once in `left`.
  const std::function<std::int32_t(const RaUserRecord&)>* onLine = nullptr;
  std::vector<LeftUser>* left = nullptr;
  // When a member is merged again on one user's record as the commit reads it, that
  // record: its changes go there, not into the plan.
  RaUserRecord* mergedAgain = nullptr;
  // The user record being looked at and the one found, so that a lookup copies none.
  std::array<RaUserRecord, 2> lookupRecords = {};
};

// A member name without its site tag, and whether the tag names this site.
struct MemberName {
  std::string name;
  bool ownSite = false;
};

// Members numbered in the 2,000,000 range may carry a site tag "%N%" in their name.
MemberName StripSiteTag(std::string name, std::int32_t memberNumber, std::int16_t siteNumber);

// The site number of a tag's text: blanks, a sign and digits, nothing after them.
std::optional<std::int16_t> ReadTagNumber(std::string_view text);

// A name as a caller can type it at log-on: no leading or trailing blanks, and each run
// of blanks one blank, as the board trims what is typed.
std::string TypableName(std::string_view name);

// MM-DD-YY of a date number.
std::string SubscriptionDateText(std::int32_t expiryDate);

// The record every new user starts from: zeros with the settings' defaults.
RaUserRecord NewUserRecord(const SettingsRecord& settings);

// Brings the user base in line with one member record.
void MergeMember(MergeContext& context, std::string_view currentName, const MemberTrailer& trailer);

// Merges again a member that the plan merged on the user at `position`, on `record`, the
// user's record as it reads now, counting and noting it as the plan did. False, and the
// record as it was, when the member no longer names that user (the board renamed it).
bool MergeMemberAgain(MergeContext& context, std::string_view currentName,
                      const MemberTrailer& trailer, std::int32_t position, RaUserRecord& record);

}  // namespace merlan
