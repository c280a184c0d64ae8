/*
 * Builds the text of a log entry, for a finished run or for a run taken back, and appends it to
 * the log file. RunLogEntry and RestoreLogEntry only make lines, while WriteRunLog and
 * WriteRestoreLog hand such lines to AppendEntry, which alone opens and writes the file. A failure
 * comes back as a message and nullptr means success, so a log that cannot be opened or created
 * does not end the run here. The text is code page 437, with box-drawing bytes given as escapes.
 */
#include "converter/run_log.h"

#include "converter/refusal_details.h"
#include "converter/run_notices.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace merlan {
namespace {

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Fridey", "Saturday"};
constexpr const char* kMonthNames[] = {"January",  "February", "March",    "April",
                                       "May",      "June",     "July",     "August",
                                       "Septembe", "October",  "November", "December"};

// Pads one digit with a zero: 7 gives "07" and 11 stays "11".
std::string TwoDigits(int value) {
  std::string digits = value < 10 ? "0" : "";
  digits += std::to_string(value);
  return digits;
}

// Six blanks, the corner, two bars, an arrow head and the count: 3 with " Users were updated."
// ends in "> 3 Users were updated.". The text brings its own leading blank. Callers pass \xC3 for
// a branch with another below it and \xC0 for the last.
std::string Branch(char corner, std::int32_t count, const char* text) {
  return std::string(6, ' ') + corner + "\xC4\xC4> " + std::to_string(count) + text;
}

// "Sunday, January 3th 2027, 07:11", as every entry's heading gives the moment.
std::string Moment(const DateTime& now) {
  // Days count from 0 (Sunday) and months from 1, hence the - 1 for months only. A value out of
  // range leaves its name empty instead of reading past the table.
  const std::string day = now.dayOfWeek >= 0 && now.dayOfWeek <= 6 ? kDayNames[now.dayOfWeek] : "";
  const std::string month = now.month >= 1 && now.month <= 12 ? kMonthNames[now.month - 1] : "";
  return day + ", " + month + " " + std::to_string(now.day) + "th " + std::to_string(now.year) +
         ", " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

// Appends the entry in one write, so the log never holds part of one. When the log can
// be neither opened nor created, says why with the path below and `doneDetail` last, on
// the screen and to the notices, and returns the message; with no `doneDetail` it says
// nothing.
const char* AppendEntry(const SettingsRecord& settings, const std::vector<std::string>& lines,
                        const EnvironmentLookup& environment, const std::optional<FileOwner>& owner,
                        std::vector<std::string>* shownDetails, const char* doneDetail) {
  const std::string path = RunLogPath(settings, environment);
  TextFile log;
  // A log that exists but does not open for reading keeps its entries all the same.
  if (log.OpenRead(path) != 0) {
    // Reached both when the log is missing and when it exists but cannot be read; only an error
    // here too gives up the entry.
    if (const int error = log.CreateIfMissing(path); error != 0) {
      const char* message =
          RefusedAsSymbolicLink(error)
              ? "ERROR: MERLAN.LOG is a symbolic link, which MERLAN does not follow"
              : "ERROR: LOG path does not exist";
      // Leaves before anything is shown, so `shownDetails` is not touched either. The message is a
      // string literal, so the returned pointer stays valid.
      if (doneDetail == nullptr) return message;
      TextColor(kLightRed);
      WriteText(message);
      WriteLn();
      TextColor(kLightGrey);
      Notice(message);
      std::vector<RefusalDetail> details = {LogFailureDetail(path, error)};
      // The drive detail is there only when the lookup yields one; it goes between the reason and
      // `doneDetail`, which has to stay last.
      if (auto drive = UnmappedDriveDetail(settings.LogPath.view(), environment)) {
        details.push_back(std::move(*drive));
      }
      details.push_back({TextPiece(doneDetail)});
      // The screen gets the details folded into rows, the notices below get each detail as one
      // line.
      for (const std::string& row : FoldRefusalDetails(details)) {
        WriteText(row);
        WriteLn();
      }
      for (const RefusalDetail& detail : details) {
        Notice(DetailLine(detail));
        // `shownDetails` gets the line without its first two characters, which the notice keeps;
        // substr throws if a detail line is shorter than that.
        if (shownDetails) shownDetails->push_back(DetailLine(detail).substr(2));
      }
      return message;
    }
    // Made by a run as root, it stays writable for the board's user.
    if (owner) (void)log.GiveTo(*owner);
  }
  log.Append();
  std::string entry;
  // Each line but the last gets its line end here, and the last goes through WriteLine. `lines`
  // must not be empty, because back() is taken; both entry makers end with an empty string.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    entry += lines[i] + "\r\n";
  log.WriteLine(entry + lines.back());
  log.CloseChecked();
  return nullptr;
}

}  // namespace

std::vector<std::string> RunLogEntry(const DateTime& now, const RunCounters& counters) {
  return {
      "\xC0\xC4\xC4> MERLAN started at " + Moment(now),
      Branch('\xC3', counters.AddedCount, " New users were added to database."),
      Branch('\xC3', counters.UpdatedCount, " Users were updated."),
      Branch('\xC3', counters.MovedCount, " Users were moved to Basic Security."),
      Branch('\xC0', counters.DeletedCount, " Users were deleted."),
      "",
  };
}

std::vector<std::string> RestoreLogEntry(const DateTime& now, RestoreKind kind,
                                         const std::string& runStart, std::int32_t restored,
                                         std::int32_t kept, std::int32_t removed) {
  // Each phrase ends in "of " because `runStart` follows it directly. Any kind other than the
  // first two gets the wording of a finished undo.
  const char* what = kind == RestoreKind::kUndo       ? "undid the run of "
                     : kind == RestoreKind::kRollback ? "rolled back the interrupted run of "
                                                      : "finished the undo of the run of ";
  return {
      "\xC0\xC4\xC4> MERLAN " + std::string(what) + runStart + " at " + Moment(now),
      Branch('\xC3', restored, " Users were restored."),
      Branch('\xC3', kept, " Users were kept because they changed since the run."),
      Branch('\xC0', removed, " Users were removed."),
      "",
  };
}

std::string RunLogPath(const SettingsRecord& settings, const EnvironmentLookup& environment) {
  // With no log directory set, the bare file name is used. Otherwise a DOS path is joined with a
  // backslash first, and HostPath then turns the whole of it into the host's path.
  const std::string dosPath = settings.LogPath.empty()
                                  ? std::string(kLogFileName)
                                  : settings.LogPath.str() + "\\" + kLogFileName;
  return HostPath(dosPath, environment);
}

const char* WriteRunLog(const SettingsRecord& settings, const RunCounters& counters,
                        const Clock& clock, const EnvironmentLookup& environment,
                        const std::optional<FileOwner>& owner,
                        std::vector<std::string>* shownDetails) {
  // The detail passed here is never null, so a failure is always shown, unlike through
  // WriteRestoreLog.
  return AppendEntry(settings, RunLogEntry(clock.Now(), counters), environment, owner, shownDetails,
                     kMergeDoneDetail);
}

const char* WriteRestoreLog(const SettingsRecord& settings, const std::vector<std::string>& entry,
                            const EnvironmentLookup& environment,
                            const std::optional<FileOwner>& owner,
                            std::vector<std::string>* shownDetails, const char* doneDetail) {
  return AppendEntry(settings, entry, environment, owner, shownDetails, doneDetail);
}

}  // namespace merlan
