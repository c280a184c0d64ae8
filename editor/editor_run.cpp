#include "editor/editor_run.h"

#include <cerrno>
#include <memory>

#include "common/build_info.h"
#include "common/screen_toolkit.h"
#include "common/settings_record.h"
#include "common/shared_library.h"
#include "editor/dialogs.h"
#include "editor/settings_form.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/fatal_error.h"
#include "platform/record_file.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

// A missing settings file is made anew and exists from then on, saved or not. One that is
// there but would not open keeps its settings: the open's error is reported instead. A new
// file whose record did not get written is removed, or every later run would fail on it.
void CreateSettingsFile(RecordFile& file, const std::string& path, int openError) {
  if (const int error = file.CreateNew(path, kSettingsRecordSize); error != 0) {
    if (error == EEXIST) ThrowFileError(openError, "cannot open", path);
    ThrowFileError(error, "cannot create", path);
  }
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

int RunEditor(KeySource& keys, const std::string& directory) {
  const DecodedBuildInfo build = DecodeBuildInfo(BuildInfo());
  const auto callerScreen = std::make_unique<TextScreenImage>();
  SaveScreen(*callerScreen);
  const int callerColumn = WhereX();
  const int callerRow = WhereY();

  const std::string path = HostPathIn(directory, kSettingsFileName);
  RecordFile file;
  if (const int error = file.OpenExisting(path, kSettingsRecordSize); error != 0) {
    CreateSettingsFile(file, path, error);
  }
  SettingsBytes stored{};
  file.Read(stored);
  file.Seek(0);

  // The stored bytes are the untouched copy: any byte the screen changed, its own mending
  // included, is a change worth asking about.
  SettingsRecord working = DecodeSettings(stored);
  SettingsScreen(keys, working, build);
  const SettingsBytes edited = EncodeSettings(working);
  if (edited != stored && AskYesNo(keys, "Save Changes ?")) file.WriteWhole(edited, stored);
  file.CloseChecked();

  RestoreScreen(*callerScreen);
  GotoXY(callerColumn, callerRow);
  SetCursorShape(8, 9);
  return kEditorExitCode;
}

int EditorMain(KeySource& keys, const std::string& directory, const Clock& clock,
               std::ostream& errors, const std::function<void()>& finishScreen) {
  return RunReportingFatal(
      [&] {
        InitSharedLibrary(clock);
        return RunEditor(keys, directory);
      },
      errors, finishScreen);
}

}  // namespace merlan
