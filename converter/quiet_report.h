#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace merlan {

// What begins every line of a quiet run: the local date and time to the minute, as
// "2026-12-24 04:15 ", so that lines from many nights sort and read in one file or mail.
std::string QuietStamp(const DateTime& now);

// The lines of a quiet run on `out`, each after the stamp of the moment it is written and
// flushed at once, so that a run killed halfway keeps what it said.
class QuietReport {
 public:
  QuietReport(std::ostream& out, const Clock& clock) : out_(out), clock_(clock) {}
  // A screen line, in code page 437.
  void ScreenLine(std::string_view line);
  // Host text (UTF-8) of any number of lines, as the fatal report and a dry run's listing.
  void Text(std::string_view text);

 private:
  void Write(std::string_view utf8Line);

  std::ostream& out_;
  const Clock& clock_;
};

}  // namespace merlan
