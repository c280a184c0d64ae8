/*
 * Settles the extension file's record size, then judges the file by it. A variable that is set and
 * not empty comes first, then the even share from ToldSize, then the shipped size. That size gives
 * the whole records, and from them either a fault or the number missing. Look at the fault first:
 * missing stays 0 beside one.
 */
#include "common/user_extension_file.h"

#include "common/decimal_text.h"

namespace merlan {
namespace {

// Sizes start at 1, which keeps the divisions by the chosen size from dividing by zero.
constexpr DecimalRules kSizeRules{false, DecimalSign::kNone, 1,
                                  static_cast<std::int64_t>(kLargestExtensionSize)};

// The size the file tells: its bytes shared evenly among the users, when that is a size.
std::optional<std::int64_t> ToldSize(std::int64_t users, std::int64_t fileBytes) {
  // With 4 users, 1004 bytes tell 251 and 1005 tell nothing. An empty file tells nothing either.
  if (users <= 0 || fileBytes <= 0 || fileBytes % users != 0) return std::nullopt;
  const std::int64_t size = fileBytes / users;
  if (size > static_cast<std::int64_t>(kLargestExtensionSize)) return std::nullopt;
  return size;
}

}  // namespace

ExtensionLayout ChooseExtensionLayout(std::int64_t users, std::int64_t fileBytes,
                                      const std::optional<std::string>& variable) {
  ExtensionLayout layout;
  const std::optional<std::int64_t> told = ToldSize(users, fileBytes);
  std::int64_t size = 0;
  if (variable && !variable->empty()) {
    const DecimalNumber named = ReadDecimal(*variable, kSizeRules);
    if (!named) {
      layout.fault = ExtensionFault::kBadVariable;
      layout.source = ExtensionSizeSource::kVariable;
      return layout;
    }
    size = named.value;
    // 10 users and 1000 bytes tell 100; a variable of 250 overrides that, giving 4 records and 6
    // missing.
    layout.source = told == size ? ExtensionSizeSource::kFile : ExtensionSizeSource::kVariable;
  } else if (told) {
    size = *told;
    layout.source = ExtensionSizeSource::kFile;
  } else {
    // An empty file ends here unless the variable is set: no records, and every user missing.
    size = static_cast<std::int64_t>(kShippedExtensionSize);
    layout.source = ExtensionSizeSource::kShippedExample;
  }
  layout.recordSize = static_cast<std::size_t>(size);
  layout.records = fileBytes / size;
  if (fileBytes % size != 0) {
    layout.fault = ExtensionFault::kPartRecord;
  } else if (layout.records > users) {
    layout.fault = ExtensionFault::kMoreThanUsers;
  } else {
    layout.missing = users - layout.records;
  }
  return layout;
}

const char* SourceText(ExtensionSizeSource source) {
  switch (source) {
    case ExtensionSizeSource::kVariable:
      return kUserExtensionSizeVariable;
    case ExtensionSizeSource::kShippedExample:
      return "EleBBS's shipped usrsup script";
    case ExtensionSizeSource::kFile:
      break;
  }
  return "the file's length";
}

}  // namespace merlan
