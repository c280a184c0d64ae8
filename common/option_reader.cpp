/*
 * Sorts a command line into options and operands in one pass from left to right. ReadCommandLine
 * looks at the leading dashes of each argument and hands options to ReadLong or ReadShort, which
 * find them in the caller's table. Both may take the following argument as a value through the
 * shared cursor, so the main loop does not see that argument again. The first error text ends the
 * loop, and what was read before it stays in the result.
 */
#include "common/option_reader.h"

#include <algorithm>

namespace merlan {
namespace {

const OptionDefinition* LongOption(std::span<const OptionDefinition> options,
                                   std::string_view name) {
  const auto found =
      std::find_if(options.begin(), options.end(), [name](const OptionDefinition& option) {
        // An option without a long name must not match the empty name that "--=x" yields.
        return !option.longName.empty() && option.longName == name;
      });
  return found == options.end() ? nullptr : &*found;
}

const OptionDefinition* ShortOption(std::span<const OptionDefinition> options, char name) {
  const auto found =
      std::find_if(options.begin(), options.end(), [name](const OptionDefinition& option) {
        return option.shortName != '\0' && option.shortName == name;
      });
  return found == options.end() ? nullptr : &*found;
}

// The reader's place in the arguments, for options that take the next one as their value.
struct Cursor {
  std::span<const std::string> arguments;
  std::size_t next = 0;
  bool AtEnd() const { return next >= arguments.size(); }
  // Callers check AtEnd first, as nothing here does. The reference is into the caller's own
  // strings.
  const std::string& Take() { return arguments[next++]; }
};

void ReadLong(std::string_view text, std::span<const OptionDefinition> options, Cursor& cursor,
              GivenArguments& read) {
  // Only the first '=' splits: "--out=a=b" gives the name "out" and the value "a=b". Without one,
  // equals is npos and the name is the whole text.
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const OptionDefinition* option = LongOption(options, name);
  if (option == nullptr) {
    read.error = "unknown option '--" + std::string(name) + "'";
    return;
  }
  if (!option->takesValue) {
    if (equals != std::string_view::npos) {
      read.error = "option '--" + std::string(name) + "' takes no value";
    } else {
      read.options.push_back({option->id, {}});
    }
    return;
  }
  if (equals != std::string_view::npos) {
    // "--name=" ends here with an empty value and leaves the next argument alone.
    read.options.push_back({option->id, std::string(text.substr(equals + 1))});
  } else if (!cursor.AtEnd()) {
    // The next argument is the value whatever it looks like, even "--" or another option.
    read.options.push_back({option->id, cursor.Take()});
  } else {
    read.error = "option '--" + std::string(name) + "' needs a value";
  }
}

void ReadShort(std::string_view letters, std::span<const OptionDefinition> options, Cursor& cursor,
               GivenArguments& read) {
  // With n and q as plain options and r taking a value, "-nqrFILE" adds n, then q, then r with
  // "FILE", and the letters of FILE are never looked up.
  for (std::size_t at = 0; at < letters.size(); ++at) {
    const OptionDefinition* option = ShortOption(options, letters[at]);
    if (option == nullptr) {
      read.error = "unknown option '-" + std::string(1, letters[at]) + "'";
      return;
    }
    if (!option->takesValue) {
      read.options.push_back({option->id, {}});
      continue;
    }
    // An '=' has no special meaning after a short option: "-r=x" gives the value "=x".
    if (at + 1 < letters.size()) {
      read.options.push_back({option->id, std::string(letters.substr(at + 1))});
    } else if (!cursor.AtEnd()) {
      read.options.push_back({option->id, cursor.Take()});
    } else {
      read.error = "option '-" + std::string(1, letters[at]) + "' needs a value";
    }
    return;
  }
}

}  // namespace

bool GivenArguments::Has(int id) const {
  return std::any_of(options.begin(), options.end(),
                     [id](const GivenOption& option) { return option.id == id; });
}

std::string GivenArguments::AloneRefusal(int id, std::string_view longName) const {
  // Repeating the same option still counts as alone, so "--help --help" is not refused.
  const bool alone =
      operands.empty() && std::all_of(options.begin(), options.end(),
                                      [id](const GivenOption& option) { return option.id == id; });
  if (!Has(id) || alone) return {};
  return "--" + std::string(longName) + " takes no other argument";
}

std::optional<std::string> GivenArguments::Value(int id) const {
  std::optional<std::string> value;
  // The loop runs on after a match so that a later option overrides an earlier one. No value at
  // all means the option was not given; an empty string means it was given without text.
  for (const GivenOption& option : options) {
    if (option.id == id) value = option.value;
  }
  return value;
}

GivenArguments ReadCommandLine(std::span<const std::string> arguments,
                               std::span<const OptionDefinition> options) {
  GivenArguments read;
  Cursor cursor{arguments};
  bool optionsEnded = false;
  while (!cursor.AtEnd() && read.error.empty()) {
    const std::string& argument = cursor.Take();
    // The order of these tests matters. A lone "-" would otherwise reach ReadShort with no letters
    // and vanish, and "--" would reach ReadLong as an unknown empty name. An empty argument is an
    // operand.
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      read.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      ReadLong(std::string_view(argument).substr(2), options, cursor, read);
    } else {
      ReadShort(std::string_view(argument).substr(1), options, cursor, read);
    }
  }
  return read;
}

int ReportUsageError(std::string_view program, std::string_view message, std::ostream& errors) {
  errors << program << ": " << message << "\nTry '" << program << " --help'.\n";
  return kExitUsage;
}

}  // namespace merlan
