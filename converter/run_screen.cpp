/*
 * Writes a run's refusals, notices, progress frames and closing counts on the text screen, and
 * repeats the messages and counts through Notice. The functions share the screen's cursor and
 * colours: those that set a colour leave light grey behind, and black where they changed the
 * background, so the next writer starts from a known state. The progress frames and the summary go
 * to fixed rows, while the rest is written where the cursor stands.
 */
#include "converter/run_screen.h"

#include <span>
#include <utility>

#include "converter/progress_bar.h"
#include "converter/run_notices.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

void WriteLine(const std::string& text) {
  WriteText(text);
  WriteLn();
}

void WriteLinesAsNotices(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    WriteLine(line);
    Notice(line);
  }
}

void WriteMemoryLine(const char* label, std::int64_t bytes) {
  TextColor(kLightCyan);
  WriteText(label);
  TextColor(kLightGrey);
  WriteNumber(bytes);
  WriteText(" Bytes");
  WriteLn();
}

}  // namespace

// A refusal already on the screen is skipped entirely, so it raises no notice here either. A
// warning shows its text alone, white on red, without using the refusal's colour or details. Other
// refusals show their text in their own colour and then the details, folded for the screen.
void ShowRefusal(const Refusal& refusal) {
  if (refusal.onScreen) return;
  if (refusal.warning) {
    TextBackground(kRed);
    TextColor(kWhite);
    WriteLine(refusal.text);
    Notice(refusal.text);
    TextColor(kLightGrey);
    TextBackground(kBlack);
    return;
  }
  TextColor(refusal.colour);
  WriteLine(refusal.text);
  TextColor(kLightGrey);
  for (const std::string& line : FoldRefusalDetails(refusal.details))
    WriteLine(line);
  // Where no screen bounds them the details stay one line each.
  Notice(refusal.text);
  for (const RefusalDetail& detail : refusal.details)
    Notice(DetailLine(detail));
}

void ShowNotice(const std::string& text) {
  TextColor(kYellow);
  WriteLine(text);
  TextColor(kLightGrey);
  Notice(text);
}

void ShowSiteBar(int siteNumber) {
  TextColor(kGreen);
  WriteText(std::string(kScreenColumns, static_cast<char>(219)));
  // Counts on the full row of characters having moved the cursor to the next row, so one row up is
  // the bar again.
  GotoXY(1, WhereY() - 1);
  TextBackground(kGreen);
  TextColor(kWhite);
  const std::string site = "Site #" + std::to_string(siteNumber);
  // Only the left side is padded; the cells after the text keep the green fill. On 80 columns
  // "Site #12" takes 8, so 36 spaces precede it.
  WriteLine(std::string((kScreenColumns - site.size()) / 2, ' ') + site);
  TextBackground(kBlack);
  TextColor(kLightGrey);
}

// The low byte is the major number and the high byte the minor: 0x0A03 shows as 3.10. A low byte
// of 0x00 or 0x80 shows nothing.
void ShowWindowsLine(std::uint16_t version) {
  const int major = version & 0xFF;
  const int minor = version >> 8;
  if (major == 0x00 || major == 0x80) return;
  WriteText("Running under MS-Windows ");
  WriteNumber(major);
  WriteText(".");
  WriteNumber(minor);
  WriteLn();
}

void ShowMemoryLines(std::int64_t required, std::int64_t available) {
  WriteMemoryLine("Memory space required: ", required);
  WriteMemoryLine("Memory space available: ", available);
}

// Each label has its bar on the row below, from the same column. The rows are absolute, so the
// frames land there whatever was written before, and anything already in those cells is
// overwritten.
void ShowProgressFrames() {
  const std::string shade(kProgressCells, static_cast<char>(176));
  GotoXY(kProgressColumn, 12);
  WriteText("Reading BBS database:");
  GotoXY(kProgressColumn, 13);
  WriteText(shade);
  GotoXY(kProgressColumn, 14);
  WriteText("Convering KORA into BBS users database:");
  GotoXY(kProgressColumn, 15);
  WriteText(shade);
}

void ShowSummary(const RunCounters& counters, std::size_t leftCount) {
  // Leaves row 16 empty below the second progress bar.
  GotoXY(1, 17);
  const std::pair<std::int32_t, const char*> lines[] = {
      {counters.AddedCount, " New users were added to database."},
      {counters.UpdatedCount, " Users were updated."},
      {counters.MovedCount, " Users were moved to Basic Security."},
      {counters.DeletedCount, " Users were deleted."},
  };
  std::vector<std::string> texts;
  texts.reserve(std::size(lines));
  for (const auto& [count, text] : lines)
    texts.push_back(std::to_string(count) + text);
  // The four counts are shown even at zero, but this line appears only when users were left.
  if (leftCount > 0) {
    texts.push_back(std::to_string(leftCount) +
                    " Users were on line and are left for the next run.");
  }
  WriteLinesAsNotices(texts);
}

void ShowKeptLines(const std::vector<std::string>& kept) {
  std::vector<std::string> lines;
  lines.reserve(kept.size());
  for (const std::string& user : kept)
    lines.push_back("Kept, changed since the run: " + user);
  WriteLinesAsNotices(lines);
}

void ShowRestoreLines(std::int32_t restored, const std::vector<std::string>& kept,
                      std::int32_t removed) {
  // The kept users are named first, one line each, and the count below comes from the same list,
  // so the two agree. With none kept, the count still shows 0.
  ShowKeptLines(kept);
  WriteLinesAsNotices({
      std::to_string(restored) + " Users were restored.",
      std::to_string(kept.size()) + " Users were kept because they changed since the run.",
      std::to_string(removed) + " Users were removed.",
  });
}

}  // namespace merlan
