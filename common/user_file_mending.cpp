/*
 * Words the advice for mending from the files' lengths alone, changing nothing itself.
 * MendingAdvice has CheckStep decide: a fault beside the index's goes to StepAdvice, which names
 * an action for each file, and anything else gets the index rebuild.
 */
#include "common/user_file_mending.h"

#include <vector>

#include "common/user_base_step.h"

namespace merlan {

std::string StepAdvice(const FileLengths& bytes) {
  const std::int64_t usersBytes = bytes[IndexOf(UserFile::kUsers)];
  // Rounds down, so the side files are measured against the users left once the part record is
  // cut.
  const std::int64_t users = usersBytes / static_cast<std::int64_t>(kUserRecordSize);
  std::vector<std::string> actions;
  if (usersBytes % static_cast<std::int64_t>(kUserRecordSize) != 0) {
    actions.push_back("cuts the part record at the end of " + std::string(kUsersFileName));
  }
  for (const UserFile file : {UserFile::kUserXi, UserFile::kLastRead}) {
    // In bytes, so a side file with only a part record past its last user's also counts as too
    // long and is cut.
    const std::int64_t wanted = users * static_cast<std::int64_t>(RecordSizeOf(file));
    const std::int64_t length = bytes[IndexOf(file)];
    if (length < wanted) {
      actions.push_back("extends " + std::string(NameOf(file)) + " with zeroed records");
    } else if (length > wanted) {
      actions.push_back("cuts " + std::string(NameOf(file)) + " to " + std::to_string(users) +
                        (users == 1 ? " record" : " records"));
    }
  }
  std::string advice = "merlanls --repair --trim ";
  for (std::size_t k = 0; k < actions.size(); ++k) {
    // Two actions read "a and b", three "a, b and c".
    if (k > 0) advice += k + 1 == actions.size() ? " and " : ", ";
    advice += actions[k];
  }
  return advice + "; it removes no user";
}

std::string MendingAdvice(const FileLengths& bytes) {
  if (CheckStep(bytes).FaultBesideIndex()) return StepAdvice(bytes);
  return "merlanls --repair rebuilds USERSIDX.BBS from the names in USERS.BBS; it removes no user";
}

}  // namespace merlan
