/*
 * Serves the command line without a screen: one function tests whether the settings file can be
 * edited, one prints the record and one changes it. SetSettings decodes the record, applies the
 * assignments to it in memory and writes it back only after the last one is accepted. ShowSettings
 * and SetSettings report a failure as a line on errors and a status, and turn a FatalError into
 * the same.
 */
#include "editor/settings_command.h"

#include "common/option_reader.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "common/shared_library.h"
#include "editor/settings_text.h"
#include "platform/error_text.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"

namespace merlan {
namespace {

constexpr const char* kProgram = "merlancfg";

int FileFailure(const std::string& path, const std::string& why, std::ostream& errors) {
  errors << kProgram << ": " << AbsolutePathText(path) << ": " << why << "\n";
  return 1;
}

}  // namespace

std::optional<std::string> SettingsFileProblem(const std::string& path) {
  RecordFile file;
  const int error = file.OpenExisting(path, kSettingsRecordSize);
  if (error == 0 || IsNoSuchFile(error)) return std::nullopt;
  const std::string shown = AbsolutePathText(path);
  // The second try only tells a readable file from one that cannot be opened at all; the reason
  // shown is still that of the first.
  if (file.OpenReadOnly(path, kSettingsRecordSize) == 0) {
    return shown + " is read-only (" + SystemErrorText(error) +
           "); changes could not be saved there";
  }
  return shown + " cannot be opened: " + SystemErrorText(error);
}

int ShowSettings(const std::string& path, std::ostream& out, std::ostream& errors) {
  RecordFile file;
  if (const int error = file.OpenReadOnly(path, kSettingsRecordSize); error != 0) {
    return FileFailure(path, SystemErrorText(error), errors);
  }
  if (file.SizeInRecords() < 1) return FileFailure(path, "holds no settings record", errors);
  SettingsBytes bytes{};
  try {
    file.Read(bytes);
  } catch (const FatalError& failure) {
    return FileFailure(path, failure.what(), errors);
  }
  for (const auto& [name, value] : SettingsAsText(DecodeSettings(bytes)))
    out << name << ": " << value << "\n";
  return 0;
}

int SetSettings(const std::string& path, std::span<const std::string> assignments,
                const Clock& clock, std::ostream& out, std::ostream& errors) {
  if (const auto problem = SettingsFileProblem(path)) {
    errors << kProgram << ": " << *problem << "\n";
    return 1;
  }
  try {
    // Comes first, as a new record takes its signature text from Shared().
    InitSharedLibrary(clock);
    RecordFile file;
    const OpenOrCreateResult opened = file.OpenOrCreate(path, kSettingsRecordSize);
    if (opened.outcome == OpenOrCreateOutcome::kCannotOpen ||
        opened.outcome == OpenOrCreateOutcome::kCannotCreate) {
      return FileFailure(path, SystemErrorText(opened.error), errors);
    }
    SettingsBytes stored{};
    if (opened.outcome == OpenOrCreateOutcome::kCreated) {
      // A file just created has no record to read, so the edit starts from a new one.
      stored = EncodeSettings(NewSettingsRecord(Shared().SignatureText));
    } else if (file.SizeInRecords() < 1) {
      return FileFailure(path, "holds no settings record", errors);
    } else {
      file.Read(stored);
    }
    SettingsRecord settings = DecodeSettings(stored);
    // Every value is checked before anything is written.
    for (const std::string& assignment : assignments) {
      if (const auto why = SetSettingFromText(settings, assignment)) {
        // Removed again, so that a refused value does not leave a new file behind.
        if (opened.outcome == OpenOrCreateOutcome::kCreated) file.CloseAndRemove();
        return ReportUsageError(kProgram, *why, errors);
      }
    }
    const SettingsBytes edited = EncodeSettings(settings);
    // Compared as encoded bytes, so setting a value to what it was counts as no change. A new file
    // is written in any case, as it holds no record yet.
    const bool changed = edited != stored || opened.outcome == OpenOrCreateOutcome::kCreated;
    file.Seek(0);
    if (changed) file.WriteWhole(edited, stored);
    // Closed before the message, so a FatalError from the close is reported in place of Saved.
    file.CloseChecked();
    out << (changed ? "Saved " : "No changes to ") << AbsolutePathText(path) << "\n";
    return 0;
  } catch (const FatalError& failure) {
    return FileFailure(path, failure.what(), errors);
  }
}

}  // namespace merlan
