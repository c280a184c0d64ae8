/*
 * Turns the environment's RA into the directories of a Remote Access system. LocateRemoteAccess
 * makes a code page 437 directory text of it, opens CONFIG.RA there and has DirectoryField cut two
 * directory texts out of the one record it reads. A failed open is reported in the lookup, a
 * failed read by an exception. UserFilePath joins a user files' directory with a file name and
 * maps the result to a host path.
 */
#include "common/remote_access_location.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/code_page_437.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"

namespace merlan {
namespace {

// A directory text of CONFIG.RA; a relative one is taken inside the Remote Access directory.
std::string DirectoryField(std::span<const std::uint8_t> record, std::size_t offset,
                           std::size_t limit, const std::string& remoteAccessDirectory) {
  // The byte at offset is the text's length and the characters follow it; a stored length of 200
  // with a limit of 60 gives 60 characters, so the text never runs into the next field.
  const std::size_t length = std::min<std::size_t>(record[offset], limit);
  const std::string_view stored(reinterpret_cast<const char*>(&record[offset + 1]), length);
  return IsRelativeDosPath(stored) ? remoteAccessDirectory + "\\" + std::string(stored)
                                   : std::string(stored);
}

}  // namespace

RemoteAccessLookup LocateRemoteAccess(const EnvironmentLookup& environment,
                                      std::string& userFileDirectory) {
  RemoteAccessLookup lookup;
  lookup.variable = environment(kRemoteAccessVariable);
  std::string directory = lookup.variable.value_or("");
  // The variable is host text; the DOS path that it starts is code page 437.
  directory = Utf8ToCp437(directory).value_or(directory);
  // With RA unset the directory is empty and \CONFIG.RA is tried.
  lookup.configPath = HostPath(directory + "\\CONFIG.RA", environment);
  lookup.directory = directory;
  RecordFile config;
  lookup.openError = config.OpenReadOnly(lookup.configPath, kConfigRaRecordSize);
  if (!lookup.found()) return lookup;
  std::array<std::uint8_t, kConfigRaRecordSize> record;
  try {
    config.Read(record);
  } catch (const FatalError& failure) {
    // Only a read past the end of the file gets the advice about its size; other failures go on
    // unchanged.
    if (failure.code() != kErrorReadPastEnd) throw;
    throw FatalError(failure.code(), failure.what(),
                     "CONFIG.RA is " + std::to_string(config.SizeInBytes()) +
                         " bytes; a Remote Access 2.x CONFIG.RA is " +
                         std::to_string(kConfigRaRecordSize) +
                         " bytes: check that RA names the Remote Access directory");
  }
  userFileDirectory =
      DirectoryField(record, kUserFileDirectoryOffset, kUserFileDirectoryLimit, directory);
  const std::size_t length =
      std::min<std::size_t>(record[kUserFileDirectoryOffset], kUserFileDirectoryLimit);
  const auto text = std::span(record).subspan(kUserFileDirectoryOffset + 1, length);
  // all_of is true for an empty range, so a length of zero counts as empty just as blanks do.
  lookup.userFileDirectoryEmpty =
      std::all_of(text.begin(), text.end(), [](std::uint8_t c) { return c == ' '; });
  lookup.systemDirectory =
      DirectoryField(record, kSystemDirectoryOffset, kSystemDirectoryLimit, directory);
  config.Close();
  return lookup;
}

std::string UserFilePath(const std::string& userFileDirectory, std::string_view name,
                         const EnvironmentLookup& environment) {
  std::string dosPath = userFileDirectory;
  dosPath += '\\';
  dosPath += name;
  return HostPath(dosPath, environment);
}

}  // namespace merlan
