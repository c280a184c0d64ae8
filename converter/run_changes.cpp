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
  std::string padded(width > text.size() ? width - text.size() : 0, ' ');
  padded += text;
  return padded;
}

std::string PadRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

const char* ListingText(UserChangeKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)].listing;
}

const char* ReportName(UserChangeKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)].report;
}

std::string ClashLine(const NameClash& clash) {
  return "Name clash: user " + std::to_string(clash.position) + ", " + clash.name.str() +
         ", is the handle of user " + std::to_string(clash.otherPosition) + ", " +
         clash.otherName.str();
}

void RunChanges::Note(std::int32_t position, std::int32_t memberNumber, UserChangeKind kind,
                      const RaUserRecord* before, const RaUserRecord& after) {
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
  change.kindCodes.push_back(static_cast<char>(kind));
  change.memberNumber = memberNumber;
  change.name = after.Name();
  change.securityAfter = after.Security();
  change.passwordCrcAfter = after.PasswordCrc();
  change.subscriptionAfter = after.SubscriptionDate();
  change.deletedAfter = (after.Attribute() & kDeletedMark) != 0;
}

void RunChanges::NoteClash(std::int32_t position, const NameClash& clash) {
  const auto entry = entryOf_.find(position);
  if (entry == entryOf_.end()) return;
  UserChange& change = changes_[entry->second];
  change.clashPosition = clash.otherPosition;
  change.clashName = clash.otherName;
}

std::vector<UserChangeKind> UserChange::Kinds() const {
  std::vector<UserChangeKind> kinds;
  for (const char code : kindCodes)
    kinds.push_back(static_cast<UserChangeKind>(code));
  return kinds;
}

std::vector<UserChange> RunChanges::TakeByPosition() {
  entryOf_ = {};
  std::vector<UserChange> sorted = std::move(changes_);
  changes_ = {};
  std::sort(sorted.begin(), sorted.end(),
            [](const UserChange& a, const UserChange& b) { return a.position < b.position; });
  return sorted;
}

std::string ChangeLine(const UserChange& change) {
  const std::string before = change.Created() ? "-" : std::to_string(change.securityBefore);
  std::string what;
  for (const UserChangeKind kind : change.Kinds()) {
    if (!what.empty()) what += ", ";
    what += ListingText(kind);
  }
  if (change.PasswordChanged()) what += "; password changes";
  if (change.clashPosition != 0) {
    what += "; name is the handle of user " + std::to_string(change.clashPosition) + ", " +
            Cp437ToUtf8(change.clashName.view());
  }
  // Names are padded by characters, which are bytes in the code page.
  std::string line = PadLeft(std::to_string(change.position), kPositionWidth);
  line += "  ";
  line += Cp437ToUtf8(change.name.view());
  line += std::string(kUserNameLimit - change.name.size(), ' ');
  line += "  ";
  line += PadLeft(before, kSecurityWidth);
  line += " \u2192 ";
  line += PadRight(std::to_string(change.securityAfter), kSecurityWidth);
  line += "  ";
  line += what;
  return line;
}

void WriteChangeListing(const std::vector<UserChange>& changes, std::ostream& out) {
  if (changes.empty()) {
    out << "Dry run: nothing was written. A real run would change no user.\n";
    return;
  }
  out << "Dry run: nothing was written. A real run would change these users:\n";
  out << PadLeft("Position", kPositionWidth) << "  " << PadRight("Name", kUserNameLimit) << "  "
      << PadRight("Security", 2 * kSecurityWidth + 3) << "  Change\n";
  for (const UserChange& change : changes)
    out << ChangeLine(change) << '\n';
}

}  // namespace merlan
