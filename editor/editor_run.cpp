#include "editor/editor_run.h"

#include <memory>
#include <optional>

#include "common/build_info.h"
#include "common/screen_toolkit.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "common/shared_library.h"
#include "editor/dialogs.h"
#include "editor/settings_form.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

// A missing settings file is made anew and exists from then on, saved or not. A new file
// whose record did not get written is removed, or every later run would fail on it.
void WriteNewSettingsFile(RecordFile& file, const std::string& path) {
  try {
    file.Write(EncodeSettings(NewSettingsRecord(Shared().SignatureText)));
  } catch (const FatalError&) {
    file.CloseAndRemove();
    throw;
  }
  file.CloseChecked();
  if (const int error = file.OpenExisting(path, kSettingsRecordSize); error != 0) {
    ThrowFileError(error, "cannot open", path);
  }
}

}  // namespace

bool RunEditor(KeySource& keys, const std::string& path) {
  const DecodedBuildInfo build = DecodeBuildInfo(BuildInfo());
  const auto callerScreen = std::make_unique<TextScreenImage>();
  SaveScreen(*callerScreen);
  const int callerColumn = WhereX();
  const int callerRow = WhereY();

  RecordFile file;
  // A settings file that is there but would not open keeps its settings and is reported.
  const OpenOrCreateResult opened = file.OpenOrCreate(path, kSettingsRecordSize);
  switch (opened.outcome) {
    case OpenOrCreateOutcome::kOpened:
      break;
    case OpenOrCreateOutcome::kCreated:
      WriteNewSettingsFile(file, path);
      break;
    case OpenOrCreateOutcome::kCannotOpen:
      ThrowFileError(opened.error, "cannot open", path);
    case OpenOrCreateOutcome::kCannotCreate:
      ThrowFileError(opened.error, "cannot create", path);
  }
  SettingsBytes stored{};
  file.Read(stored);
  file.Seek(0);

  // The stored bytes are the untouched copy: any byte the screen changed, its own mending
  // included, is a change worth asking about.
  SettingsRecord working = DecodeSettings(stored);
  SettingsScreen(keys, working, build);
  const SettingsBytes edited = EncodeSettings(working);
  const bool saved = edited != stored && AskYesNo(keys, "Save Changes ?");
  if (saved) file.WriteWhole(edited, stored);
  file.CloseChecked();

  RestoreScreen(*callerScreen);
  GotoXY(callerColumn, callerRow);
  SetCursorShape(kUnderlineCursor);
  return saved;
}

int EditorMain(KeySource& keys, const std::string& settingsPath, const Clock& clock,
               std::ostream& out, std::ostream& errors, const std::function<void()>& finishScreen) {
  std::optional<bool> saved;
  const int code = RunReportingFatal(
                       [&] {
                         InitSharedLibrary(clock);
                         saved = RunEditor(keys, settingsPath);
                         return kEditorExitCode;
                       },
                       errors, finishScreen)
                       .code;
  // On the terminal that finishScreen gave back, so that it stays in view.
  if (saved) {
    out << (*saved ? "Saved " : "No changes to ") << AbsolutePathText(settingsPath) << '\n';
  }
  return code;
}

}  // namespace merlan
