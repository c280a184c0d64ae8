/*
 * Builds what the run's steps hand back when they stop, and the view of the user files they work
 * through. TextDetail, PathDetail and OwnerDetails make the detail lines that Line puts below a
 * refusal's text. BaseOf lends the run's open files to the functions of user_base.
 */
#include "converter/run_step.h"

#include <cerrno>
#include <utility>

#include "common/shell_word.h"
#include "platform/code_page_437.h"
#include "platform/error_text.h"
#include "platform/file_owner.h"

namespace merlan {

Refusal Line(std::string text, int colour, std::vector<RefusalDetail> details) {
  return {std::move(text), colour, std::move(details)};
}

RefusalDetail TextDetail(const std::string& text) {
  return {{text, false}};
}

RefusalDetail PathDetail(const std::string& before, const std::string& path,
                         const std::string& after) {
  return {{before, false}, {path, true}, {after, false}};
}

std::string Reason(int error) {
  return HostTextToCp437(SystemErrorText(error));
}

// The result refers to files inside `run`, so it must not outlive it. The record size is copied at
// the call; a later change to run.extension does not reach it.
UserBase BaseOf(RunState& run) {
  UserBase base{run.usersFile, run.indexFile, run.userXiFile, run.lastReadFile};
  if (run.extensionFile.IsOpen()) {
    base.extension = &run.extensionFile;
    base.extensionSize = static_cast<std::int64_t>(run.extension.recordSize);
  }
  return base;
}

std::vector<RefusalDetail> OwnerDetails(const RunState& run, const char* name,
                                        const std::string& path, int error) {
  std::vector<RefusalDetail> details = {OpenFailureDetail(name, path, error)};
  const std::optional<FileOwner> owner = OwnerOf(path);
  const std::optional<FileOwner> base = OwnerOf(run.paths.users);
  // The advice needs a permission error, both owners known and two different users; a group that
  // differs alone adds nothing.
  if (error != EACCES || !owner || !base || owner->user == base->user) return details;
  const std::string baseOwner = UserName(base->user) + ":" + GroupName(base->group);
  details.push_back(TextDetail(std::string(name) + " belongs to " + UserName(owner->user) + ":" +
                               GroupName(owner->group) + ", USERS.BBS to " + baseOwner));
  details.push_back(
      {TextPiece("Give it to the user of USERS.BBS: chown " + ShellWord(baseOwner) + " "),
       ShellPathPiece(path)});
  return details;
}

}  // namespace merlan
