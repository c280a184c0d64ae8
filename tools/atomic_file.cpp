/*
 * Writes the bytes to a staged file and publishes it over the target, turning a FatalError from
 * creating, writing or publishing into returned text.
 */
#include "tools/atomic_file.h"

#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/held_signals.h"
#include "platform/staged_file.h"

namespace merlan {

std::optional<std::string> ReplaceFile(const std::string& path,
                                       std::span<const std::uint8_t> bytes) {
  // An interrupted program still removes or renames its temporary file before it ends.
  const HeldSignals held;
  // Declared after held, so it is destroyed first, while held still exists.
  StagedFile staged;
  try {
    staged.CreateInPlaceOf(path, ReplacementOwner::kThisProgram);
  } catch (const FatalError& failure) {
    // With no file open the failure came before there was one, so the message names the directory
    // instead.
    if (staged.IsOpen()) return failure.what();
    return "cannot create a temporary file in " + ParentDirectory(path) + ": " +
           SystemErrorText(failure.code());
  }
  try {
    staged.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    staged.PublishClosed();
  } catch (const FatalError& failure) {
    return failure.what();
  }
  return std::nullopt;
}

}  // namespace merlan
