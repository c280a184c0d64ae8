#include "converter/run_changes.h"

#include <algorithm>

#include "platform/code_page_437.h"

namespace merlan {
namespace {

struct KindNames {
  const char* listing;
  const char* report;
};

constexpr KindNames kKindNames[] = {
    {"created", "created"}, {"refreshed", "refreshed"},
    {"reset", "reset"},     {"moved to basic security", "moved"},
    {"deleted", "deleted"},
};

constexpr std::size_t kPositionWidth = 8;
constexpr std::size_t kSecurityWidth = 5;

std::string PadLeft(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string PadRight(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

const char* ListingText(UserChangeKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)].listing;
}

const char* ReportName(UserChangeKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)].report;
}

void RunChanges::Note(std::int32_t position, UserChangeKind kind, const RaUserRecord* before,
                      const RaUserRecord& after) {
  const auto [slot, first] = entryOf_.try_emplace(position, changes_.size());
  if (first) {
    UserChange& change = changes_.emplace_back();
    change.position = position;
    if (before != nullptr) {
      change.securityBefore = before->Security();
      change.passwordCrcBefore = before->PasswordCrc();
      change.subscriptionBefore = before->SubscriptionDate();
      change.deletedBefore = (before->Attribute() & kDeletedMark) != 0;
    }
  }
  UserChange& change = changes_[slot->second];
  change.kinds.push_back(kind);
  change.name = after.Name();
  change.securityAfter = after.Security();
  change.passwordCrcAfter = after.PasswordCrc();
  change.subscriptionAfter = after.SubscriptionDate();
  change.deletedAfter = (after.Attribute() & kDeletedMark) != 0;
}

std::vector<UserChange> RunChanges::ByPosition() const {
  std::vector<UserChange> sorted = changes_;
  std::sort(sorted.begin(), sorted.end(),
            [](const UserChange& a, const UserChange& b) { return a.position < b.position; });
  return sorted;
}

std::vector<std::string> ChangeListing(const std::vector<UserChange>& changes) {
  std::vector<std::string> lines;
  if (changes.empty()) {
    lines.emplace_back("Dry run: nothing was written. A real run would change no user.");
    return lines;
  }
  lines.emplace_back("Dry run: nothing was written. A real run would change these users:");
  lines.push_back(PadLeft("Position", kPositionWidth) + "  " + PadRight("Name", kUserNameLimit) +
                  "  " + PadRight("Security", 2 * kSecurityWidth + 3) + "  Change");
  for (const UserChange& change : changes) {
    const std::string before = change.Created() ? "-" : std::to_string(change.securityBefore);
    std::string what;
    for (const UserChangeKind kind : change.kinds)
      what += (what.empty() ? "" : ", ") + std::string(ListingText(kind));
    if (change.PasswordChanged()) what += "; password changes";
    // Names are padded by characters, which are bytes in the code page.
    lines.push_back(PadLeft(std::to_string(change.position), kPositionWidth) + "  " +
                    Cp437ToUtf8(change.name.view()) +
                    std::string(kUserNameLimit - change.name.size(), ' ') + "  " +
                    PadLeft(before, kSecurityWidth) + " \u2192 " +
                    PadRight(std::to_string(change.securityAfter), kSecurityWidth) + "  " + what);
  }
  return lines;
}

}  // namespace merlan
