#include "common/option_reader.h"

#include <algorithm>

namespace merlan {
namespace {

const OptionSpec* LongSpec(std::span<const OptionSpec> specs, std::string_view name) {
  const auto found = std::find_if(specs.begin(), specs.end(), [name](const OptionSpec& spec) {
    return !spec.longName.empty() && spec.longName == name;
  });
  return found == specs.end() ? nullptr : &*found;
}

const OptionSpec* ShortSpec(std::span<const OptionSpec> specs, char name) {
  const auto found = std::find_if(specs.begin(), specs.end(), [name](const OptionSpec& spec) {
    return spec.shortName != '\0' && spec.shortName == name;
  });
  return found == specs.end() ? nullptr : &*found;
}

// The reader's place in the arguments, for options that take the next one as their value.
struct Cursor {
  std::span<const std::string> arguments;
  std::size_t next = 0;
  bool AtEnd() const { return next >= arguments.size(); }
  const std::string& Take() { return arguments[next++]; }
};

void ReadLong(std::string_view text, std::span<const OptionSpec> specs, Cursor& cursor,
              GivenArguments& read) {
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const OptionSpec* spec = LongSpec(specs, name);
  if (spec == nullptr) {
    read.error = "unknown option '--" + std::string(name) + "'";
    return;
  }
  if (!spec->takesValue) {
    if (equals != std::string_view::npos) {
      read.error = "option '--" + std::string(name) + "' takes no value";
    } else {
      read.options.push_back({spec->id, {}});
    }
    return;
  }
  if (equals != std::string_view::npos) {
    read.options.push_back({spec->id, std::string(text.substr(equals + 1))});
  } else if (!cursor.AtEnd()) {
    read.options.push_back({spec->id, cursor.Take()});
  } else {
    read.error = "option '--" + std::string(name) + "' needs a value";
  }
}

void ReadShort(std::string_view letters, std::span<const OptionSpec> specs, Cursor& cursor,
               GivenArguments& read) {
  for (std::size_t at = 0; at < letters.size(); ++at) {
    const OptionSpec* spec = ShortSpec(specs, letters[at]);
    if (spec == nullptr) {
      read.error = "unknown option '-" + std::string(1, letters[at]) + "'";
      return;
    }
    if (!spec->takesValue) {
      read.options.push_back({spec->id, {}});
      continue;
    }
    if (at + 1 < letters.size()) {
      read.options.push_back({spec->id, std::string(letters.substr(at + 1))});
    } else if (!cursor.AtEnd()) {
      read.options.push_back({spec->id, cursor.Take()});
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

std::optional<std::string> GivenArguments::Value(int id) const {
  std::optional<std::string> value;
  for (const GivenOption& option : options) {
    if (option.id == id) value = option.value;
  }
  return value;
}

GivenArguments ReadCommandLine(std::span<const std::string> arguments,
                               std::span<const OptionSpec> specs) {
  GivenArguments read;
  Cursor cursor{arguments};
  bool optionsEnded = false;
  while (!cursor.AtEnd() && read.error.empty()) {
    const std::string& argument = cursor.Take();
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      read.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      ReadLong(std::string_view(argument).substr(2), specs, cursor, read);
    } else {
      ReadShort(std::string_view(argument).substr(1), specs, cursor, read);
    }
  }
  return read;
}

int ReportUsageError(std::string_view program, std::string_view message, std::ostream& errors) {
  errors << program << ": " << message << "\nTry '" << program << " --help'.\n";
  return kExitUsage;
}

}  // namespace merlan
