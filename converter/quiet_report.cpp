/*
 * Writes stamped, flushed lines to a stream; screen text is converted to UTF-8 first, and host
 * text is split at its newlines.
 */
#include "converter/quiet_report.h"

#include <cstdio>

#include "platform/code_page_437.h"

namespace merlan {

std::string QuietStamp(const DateTime& now) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d ", now.year, now.month, now.day,
                now.hour, now.minute);
  return stamp;
}

void QuietReport::ScreenLine(std::string_view line) {
  Write(Cp437ToUtf8(line));
}

// A final newline adds no empty line: "a\n" writes one line, "a\n\nb" three.
void QuietReport::Text(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    Write(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void QuietReport::Write(std::string_view utf8Line) {
  out_ << QuietStamp(clock_.Now()) << utf8Line << '\n';
  out_.flush();
}

}  // namespace merlan
