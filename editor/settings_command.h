#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/clock.h"

namespace merlan {

// Why the settings file at `path` cannot be edited, though it is there: it would open
// for reading but not for writing (a read-only file or mount), or not at all. Nothing
// when it opens for writing or is missing, as the editor then makes it.
std::optional<std::string> SettingsFileProblem(const std::string& path);

// merlancfg --show: every setting of the file at `path` as a "Name: value" line on `out`.
// Returns 0, or 1 with the reason on `errors` when the file cannot be read.
int ShowSettings(const std::string& path, std::ostream& out, std::ostream& errors);

// merlancfg --set NAME=VALUE...: the settings changed and record 0 written, the file made
// as the editor makes it when it is missing. A value that the form would refuse changes
// nothing and returns 2 with the reason; a file that cannot be read or written returns
// 1. Says which file was saved or left as it was, as the editor does.
int SetSettings(const std::string& path, std::span<const std::string> assignments,
                const Clock& clock, std::ostream& out, std::ostream& errors);

}  // namespace merlan
