/*
 * Gathers what a run does to each user, keyed by position, and writes it out as a dry run's
 * listing. Changes are noted in one of two forms: full entries with the values before and after,
 * or, under changesOnly_, bare marks of kinds and member number. The values for marks are worked
 * out later from the users file and the plan given to TakeValuesFrom. Unpack turns either form
 * into a UserChange, which the listing code lays out in columns and folds to the terminal's width.
 */
#include "converter/run_changes.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/code_page_437.h"

namespace merlan {
namespace {

struct KindNames {
  const char* listing;
  const char* report;
};

// Indexed by the value of UserChangeKind without a range check, so the rows must stand in the
// order of the enumerators.
constexpr KindNames kKindNames[] = {
    {"created", "created"}, {"refreshed", "refreshed"},
    {"reset", "reset"},     {"moved to basic security", "moved"},
    {"deleted", "deleted"},
};

constexpr std::size_t kPositionWidth = 8;
constexpr std::size_t kSecurityWidth = 5;

std::string PadLeft(const std::string& text, std::size_t width) {
  // The test keeps the unsigned difference from wrapping; a text wider than the column comes out
  // whole.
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

std::string GuessedRuleLine(const std::vector<std::string>& names) {
  constexpr std::size_t kNamesShown = 5;
  std::string line = "The base does not tell its upper-casing rule; new users indexed under a-z: ";
  // Seven names give the first five and then " and 2 more".
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
    line += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesShown) {
    line += " and " + std::to_string(names.size() - kNamesShown) + " more";
  }
  return line +
         ". A board that upper-cases accented letters needs MERLAN_RULE=accented and merlanls "
         "--repair --rule=accented.";
}

namespace {

constexpr std::size_t kNameBlock = std::size_t{64} * 1024;
// Five kinds of three bits take 15 of the 16 bits of a kinds word. A kind is stored as its value
// plus one, because zero marks a free place; the values may therefore go no higher than 6.
constexpr unsigned kKindBits = 3;
constexpr std::uint32_t kKindMask = (1U << kKindBits) - 1;
constexpr std::size_t kMostKinds = 5;

template <std::size_t N>
std::array<std::uint8_t, N + 1> Packed(const ShortText<N>& text) {
  // The first byte is the length and the text follows, which StoreName and PackDate rely on.
  std::array<std::uint8_t, N + 1> bytes{};
  text.Store(std::span<std::uint8_t, N + 1>(bytes));
  return bytes;
}

template <std::size_t N>
ShortText<N> Unpacked(const std::array<std::uint8_t, N + 1>& bytes) {
  ShortText<N> text;
  text.Load(std::span<const std::uint8_t, N + 1>(bytes));
  return text;
}

// A subscription date's text, and its length apart.
std::uint8_t PackDate(const ShortText<8>& date, std::array<std::uint8_t, 8>& text) {
  const std::array<std::uint8_t, 9> bytes = Packed(date);
  std::copy(bytes.begin() + 1, bytes.end(), text.begin());
  // Held to 8, the length fits in four bits, so an entry can keep both dates' lengths in one byte.
  return static_cast<std::uint8_t>(std::min<std::uint8_t>(bytes[0], 8));
}

ShortText<8> UnpackDate(const std::array<std::uint8_t, 8>& text, unsigned length) {
  std::array<std::uint8_t, 9> bytes{};
  bytes[0] = static_cast<std::uint8_t>(length);
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  return Unpacked<8>(bytes);
}

}  // namespace

std::uint32_t RunChanges::StoreName(const ShortText<35>& name) {
  const std::array<std::uint8_t, 36> bytes = Packed(name);
  const std::size_t size = std::size_t{bytes[0]} + 1;
  // A name is never split over two blocks, so UnpackEntry can read it from one place; what is left
  // at the end of a full block stays unused.
  if (names_.empty() || names_.back().size() + size > kNameBlock) {
    names_.emplace_back().reserve(kNameBlock);
  }
  std::vector<std::uint8_t>& block = names_.back();
  // Block and offset in one number: 100 bytes into the third block is 2 * 65536 + 100 = 131172,
  // which UnpackEntry divides back into block 2 and offset 100. As the number has 32 bits, the
  // blocks together must stay within 4 GiB.
  const auto at = static_cast<std::uint32_t>((names_.size() - 1) * kNameBlock + block.size());
  block.insert(block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  return at;
}

namespace {

// Adds `kind` after the kinds so far; a user changed more often keeps its first five.
void AddKind(std::uint16_t& kinds, UserChangeKind kind) {
  // Places fill from the low bits up. A kind of value 1 gives the word 2; a kind of value 4 after
  // it adds 5 << 3, making 42. The same kind noted twice takes two places.
  std::size_t count = 0;
  while (count < kMostKinds && ((kinds >> (kKindBits * count)) & kKindMask) != 0)
    ++count;
  if (count < kMostKinds) {
    kinds = static_cast<std::uint16_t>(kinds | (static_cast<unsigned>(kind) + 1)
                                                   << (kKindBits * count));
  }
}

void UnpackKinds(std::uint16_t kinds, std::string& codes) {
  for (std::size_t i = 0; i < kMostKinds; ++i) {
    const std::uint32_t code = (kinds >> (kKindBits * i)) & kKindMask;
    // The places are filled without gaps, so the first empty one ends the list.
    if (code == 0) break;
    codes.push_back(static_cast<char>(code - 1));
  }
}

// Users read from USERS.BBS at once for the values before: about 127 KiB.
constexpr std::int64_t kUsersARead = 128;

}  // namespace

void RunChanges::TakeValuesFrom(RunPlan plan, RecordFile usersFile) {
  // The plan and the file move in here and live as long as the values do. The block starts out
  // empty with no users in it, so the first ReadOnFile is bound to read.
  values_ = std::make_unique<Values>(Values{std::move(plan), std::move(usersFile), {}, 0, 0});
}

void RunChanges::Values::ReadOnFile(std::int32_t position, RaUserRecord& record) {
  // The block begins at the position asked for, so a walk in rising order reads the file once in
  // large pieces, while jumping back costs a new read. The position must be one that the file
  // holds, counted from 1.
  if (position < blockFirst || position >= blockFirst + blockUsers) {
    blockFirst = position;
    // Cut at the end of the file: with 300 users and position 257 the block holds 300 - 257 + 1 =
    // 44 users, not 128.
    blockUsers = std::min(kUsersARead, usersFile.SizeInRecords() - position + 1);
    block.resize(static_cast<std::size_t>(blockUsers) * kUserRecordSize);
    usersFile.SeekToByte((position - 1) * static_cast<std::int64_t>(kUserRecordSize));
    usersFile.ReadUnbuffered(block);
  }
  const std::size_t at = static_cast<std::size_t>(position - blockFirst) * kUserRecordSize;
  std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), kUserRecordSize,
              record.bytes.begin());
}

std::uint16_t* RunChanges::KindsAt(std::size_t position, bool make) {
  // The marks lie in blocks made when first needed, so stretches of unchanged users cost one empty
  // pointer a block. With `make` false a position in such a stretch gives null.
  const std::size_t block = position / kMarkBlock;
  if (block >= marks_.size()) {
    if (!make) return nullptr;
    marks_.resize(block + 1);
  }
  if (marks_[block] == nullptr) {
    if (!make) return nullptr;
    marks_[block] = std::make_unique<Marks>();
  }
  return &marks_[block]->kinds[position % kMarkBlock];
}

void RunChanges::Note(std::int32_t position, std::int32_t memberNumber, UserChangeKind kind,
                      const RaUserRecord* before, const RaUserRecord& after) {
  const auto at = static_cast<std::size_t>(position);
  if (changesOnly_) {
    std::uint16_t& kinds = *KindsAt(at, true);
    // A kinds word of zero means the user is not noted yet, so marked_ counts users and not
    // changes.
    if (kinds == 0) ++marked_;
    AddKind(kinds, kind);
    marks_[at / kMarkBlock]->members[at % kMarkBlock] = memberNumber;
    return;
  }
  // Grown by at least half, so that rising positions do not resize it each time: at size 100,
  // position 100 makes it 150. New places hold 0, which means no entry.
  if (entryOf_.size() <= at) entryOf_.resize(std::max(at + 1, entryOf_.size() * 3 / 2), 0);
  if (entryOf_[at] == 0) {
    Entry& entry = entries_.emplace_back();
    // The index plus one, taken after the entry was added, so that 0 stays free for users without
    // an entry.
    entryOf_[at] = static_cast<std::uint32_t>(entries_.size());
    // The values before are taken at the first note only, so a user changed again still shows what
    // he had before the run. `before` is null when there is no earlier record.
    if (before != nullptr) {
      entry.securityBefore = before->Security();
      entry.passwordCrcBefore = before->PasswordCrc();
      entry.subscriptionLengths = PackDate(before->SubscriptionDate(), entry.subscriptionBefore);
      if ((before->Attribute() & kDeletedMark) != 0) entry.flags |= 1;
    }
    entry.kinds = 0;
    // A run never renames a user: the name is kept once.
    entry.nameAt = StoreName(after.Name());
  }
  // From here on each note overwrites the last one, so the entry ends with the values after the
  // final change.
  Entry& entry = entries_[entryOf_[at] - 1];
  AddKind(entry.kinds, kind);
  entry.memberNumber = memberNumber;
  entry.securityAfter = after.Security();
  entry.passwordCrcAfter = after.PasswordCrc();
  const std::uint8_t afterLength = PackDate(after.SubscriptionDate(), entry.subscriptionAfter);
  // The low four bits keep the length before and the high four take the length after: two dates of
  // 8 characters give 0x88.
  entry.subscriptionLengths =
      static_cast<std::uint8_t>((entry.subscriptionLengths & 0x0F) | afterLength << 4);
  // Bit 1 is cleared before it is set, as a later change may take the deleted mark away again; bit
  // 0, the mark before the run, is kept.
  entry.flags = static_cast<std::uint8_t>((entry.flags & ~2U) |
                                          ((after.Attribute() & kDeletedMark) != 0 ? 2 : 0));
}

void RunChanges::Drop(std::int32_t position) {
  const auto at = static_cast<std::size_t>(position);
  if (changesOnly_) {
    std::uint16_t* kinds = KindsAt(at, false);
    if (kinds != nullptr && *kinds != 0) {
      *kinds = 0;
      --marked_;
    }
    return;
  }
  if (at < entryOf_.size() && entryOf_[at] != 0) {
    // The entry itself stays in entries_ with nothing leading to it, and dropped_ counts such
    // entries. A later Note for the position starts a fresh one with new values before.
    entryOf_[at] = 0;
    ++dropped_;
  }
}

void RunChanges::NoteClash(std::int32_t position, const NameClash& clash) {
  // A clash is kept only for a user with a noted change, so Note has to come first; a second clash
  // for the same position replaces the first.
  const auto at = static_cast<std::size_t>(position);
  if (changesOnly_) {
    const std::uint16_t* kinds = KindsAt(at, false);
    if (kinds == nullptr || *kinds == 0) return;
  } else if (at >= entryOf_.size() || entryOf_[at] == 0) {
    return;
  }
  clashes_[position] = clash;
}

bool RunChanges::Unpack(std::int32_t position, UserChange& change) const {
  // The position must lie inside the tables, since only an empty place is tested for. On false
  // `change` is left as it was.
  const auto at = static_cast<std::size_t>(position);
  if (!changesOnly_) {
    if (entryOf_[at] == 0) return false;
    UnpackEntry(position, entryOf_[at] - 1, change);
  } else {
    const Marks* marks = marks_[at / kMarkBlock].get();
    if (marks == nullptr || marks->kinds[at % kMarkBlock] == 0) return false;
    UnpackMarks(position, marks->kinds[at % kMarkBlock], marks->members[at % kMarkBlock], change);
  }
  if (const auto clash = clashes_.find(position); clash != clashes_.end()) {
    change.clashPosition = clash->second.otherPosition;
    change.clashName = clash->second.otherName;
  }
  return true;
}

void RunChanges::UnpackMarks(std::int32_t position, std::uint16_t kinds, std::int32_t memberNumber,
                             UserChange& change) const {
  // Cleared first, because a caller may pass the same object again and the branches below do not
  // fill every field.
  change = UserChange{};
  change.position = position;
  change.memberNumber = memberNumber;
  UnpackKinds(kinds, change.kindCodes);
  // Without the file and the plan only the position, member number and kinds can be told.
  if (values_ == nullptr) return;
  RaUserRecord after;
  // A user on file is read first and the values before are copied out, because Planned then works
  // on the same record. A user the run would add has none, and those fields keep their defaults.
  if (position <= values_->plan.usersOnFile()) {
    values_->ReadOnFile(position, after);
    change.securityBefore = after.Security();
    change.passwordCrcBefore = after.PasswordCrc();
    change.subscriptionBefore = after.SubscriptionDate();
    change.deletedBefore = (after.Attribute() & kDeletedMark) != 0;
  }
  values_->plan.Planned(position, after);
  change.name = after.Name();
  change.securityAfter = after.Security();
  change.passwordCrcAfter = after.PasswordCrc();
  change.subscriptionAfter = after.SubscriptionDate();
  change.deletedAfter = (after.Attribute() & kDeletedMark) != 0;
}

void RunChanges::UnpackEntry(std::int32_t position, std::size_t index, UserChange& change) const {
  const Entry& entry = entries_[index];
  change = UserChange{};
  change.position = position;
  change.memberNumber = entry.memberNumber;
  const std::uint8_t* name = names_[entry.nameAt / kNameBlock].data() + entry.nameAt % kNameBlock;
  std::array<std::uint8_t, 36> bytes{};
  std::copy_n(name, std::size_t{name[0]} + 1, bytes.begin());
  change.name = Unpacked<35>(bytes);
  UnpackKinds(entry.kinds, change.kindCodes);
  change.securityBefore = entry.securityBefore;
  change.securityAfter = entry.securityAfter;
  change.passwordCrcBefore = entry.passwordCrcBefore;
  change.passwordCrcAfter = entry.passwordCrcAfter;
  change.subscriptionBefore =
      UnpackDate(entry.subscriptionBefore, entry.subscriptionLengths & 0x0FU);
  change.subscriptionAfter = UnpackDate(entry.subscriptionAfter, entry.subscriptionLengths >> 4U);
  change.deletedBefore = (entry.flags & 1) != 0;
  change.deletedAfter = (entry.flags & 2) != 0;
}

std::vector<UserChangeKind> UserChange::Kinds() const {
  std::vector<UserChangeKind> kinds;
  for (const char code : kindCodes)
    kinds.push_back(static_cast<UserChangeKind>(code));
  return kinds;
}

std::size_t RunChanges::LongestName() const {
  std::size_t longest = 0;
  // Entries carry their names, so they are simply walked; marks without values go the same way,
  // having no names to look up.
  if (!changesOnly_ || values_ == nullptr) {
    ForEachByPosition(
        [&longest](const UserChange& change) { longest = std::max(longest, change.name.size()); });
    return longest;
  }
  // Only the names, which a run never changes: a known user's from the file, a new one's
  // from the plan.
  RaUserRecord onFile;
  // Walked in rising position, which suits the forward reads of ReadOnFile and saves working out
  // each whole planned record.
  for (std::size_t block = 0; block < marks_.size(); ++block) {
    if (marks_[block] == nullptr) continue;
    for (std::size_t at = 0; at < kMarkBlock; ++at) {
      if (marks_[block]->kinds[at] == 0) continue;
      const auto position = static_cast<std::int32_t>(block * kMarkBlock + at);
      if (position <= values_->plan.usersOnFile()) {
        values_->ReadOnFile(position, onFile);
        longest = std::max(longest, onFile.Name().size());
      } else {
        longest = std::max(longest, values_->plan.NewUserName(position).size());
      }
    }
  }
  return longest;
}

std::vector<UserChange> RunChanges::TakeByPosition() {
  std::vector<UserChange> sorted;
  // The walk has to end before the reset below, as marks are unpacked through values_, which the
  // reset discards.
  ForEachByPosition([&sorted](const UserChange& change) { sorted.push_back(change); });
  *this = RunChanges{};
  return sorted;
}

namespace {

// What happened to the user, in UTF-8: every change in order, then the notes.
std::string ChangeText(const UserChange& change) {
  std::string what;
  for (const char code : change.kindCodes) {
    if (!what.empty()) what += ", ";
    what += ListingText(static_cast<UserChangeKind>(code));
  }
  if (change.PasswordChanged()) what += "; password changes";
  // Position 0 stands for no clash, as users are counted from 1.
  if (change.clashPosition != 0) {
    what += "; name is the handle of user " + std::to_string(change.clashPosition) + ", " +
            Cp437ToUtf8(change.clashName.view());
  }
  return what;
}

// The columns before the change: position, name padded to `nameWidth`, the levels.
std::string ChangeColumns(const UserChange& change, std::size_t nameWidth) {
  const std::string before = change.Created() ? "-" : std::to_string(change.securityBefore);
  // Names are padded by characters, which are bytes in the code page.
  std::string line = PadLeft(std::to_string(change.position), kPositionWidth);
  line += "  ";
  line += Cp437ToUtf8(change.name.view());
  line += std::string(nameWidth > change.name.size() ? nameWidth - change.name.size() : 0, ' ');
  line += "  ";
  line += PadLeft(before, kSecurityWidth);
  // The arrow is three bytes in UTF-8 but one column, so with its blanks it makes up the 3 in
  // ChangeColumn.
  line += " \u2192 ";
  line += PadRight(std::to_string(change.securityAfter), kSecurityWidth);
  line += "  ";
  return line;
}

// Where the change begins, counted in columns.
std::size_t ChangeColumn(std::size_t nameWidth) {
  // Must add up to what ChangeColumns writes: for names of 20 it is 8 + 2 + 20 + 2 + 5 + 3 + 5 + 2
  // = 47. A change to one calls for the same change to the other and to WriteHeading.
  return kPositionWidth + 2 + nameWidth + 2 + kSecurityWidth + 3 + kSecurityWidth + 2;
}

// The columns a UTF-8 text takes, one a character.
std::size_t ColumnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

// The text in rows of at most `room` columns, broken at blanks; a word longer than a row
// keeps its own row whole.
std::vector<std::string> FoldAtBlanks(std::string_view text, std::size_t room) {
  // Starting with one row, even an empty text gives a row, so the columns before it still end in a
  // line break.
  std::vector<std::string> rows(1);
  std::size_t used = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    const std::size_t width = ColumnsOf(word);
    // In a room of 10, "deleted," takes 8 and "reset" would need 8 + 1 + 5 = 14, so it starts a
    // new row. The test of `used` lets an overlong word begin an empty row instead of leaving that
    // row blank.
    if (used != 0 && used + 1 + width > room) {
      rows.emplace_back();
      used = 0;
    }
    if (used != 0) {
      rows.back() += ' ';
      ++used;
    }
    rows.back() += word;
    used += width;
    // The last word has no blank after it; adding one to npos would give 0, nothing would be
    // removed and the loop would not end.
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  }
  return rows;
}

// A row that filled the terminal's last column would leave the cursor waiting there.
constexpr std::size_t kRightMargin = 1;
// Fewer columns than this for the change and it is folded no more: the terminal wraps it.
constexpr std::size_t kNarrowestChange = 16;

// How the listing is laid out: the name column, and the columns a change may take in a
// row (0 for as many as it needs).
struct ListingLayout {
  std::size_t nameWidth = kUserNameLimit;
  std::size_t changeRoom = 0;
};

// Off a terminal (`columns` 0) the lines are whole with names padded to the longest a
// name can be; on one the name column is as wide as the longest name listed and each
// change is folded under itself to the terminal's width.
ListingLayout LayoutFor(std::size_t columns, std::size_t longestName) {
  if (columns == 0) return {};
  ListingLayout layout;
  // Never narrower than the heading of the column.
  layout.nameWidth = std::max(longestName, std::string_view("Name").size());
  const std::size_t used = ChangeColumn(layout.nameWidth) + kRightMargin;
  // On 80 columns with names of 20, 47 + 1 are used and 32 remain for the change. On 50 only 2
  // remain, so it gets 16. The comparison keeps the unsigned subtraction from wrapping.
  layout.changeRoom =
      columns > used ? std::max(columns - used, kNarrowestChange) : kNarrowestChange;
  return layout;
}

void WriteHeading(const ListingLayout& layout, std::ostream& out) {
  out << "Dry run: nothing was written. A real run would change these users:\n";
  out << PadLeft("Position", kPositionWidth) << "  " << PadRight("Name", layout.nameWidth) << "  "
      << PadRight("Security", 2 * kSecurityWidth + 3) << "  Change\n";
}

void WriteChange(const UserChange& change, const ListingLayout& layout, std::ostream& out) {
  const std::string what = ChangeText(change);
  out << ChangeColumns(change, layout.nameWidth);
  if (layout.changeRoom == 0) {
    out << what << '\n';
    return;
  }
  // The first row follows the columns already written; the others are indented to begin under it.
  const std::string indent(ChangeColumn(layout.nameWidth), ' ');
  const std::vector<std::string> rows = FoldAtBlanks(what, layout.changeRoom);
  for (std::size_t k = 0; k < rows.size(); ++k)
    out << (k == 0 ? "" : indent) << rows[k] << '\n';
}

}  // namespace

std::string ChangeLine(const UserChange& change) {
  return ChangeColumns(change, kUserNameLimit) + ChangeText(change);
}

void WriteChangeListing(const RunChanges& changes, std::ostream& out, std::size_t columns) {
  if (changes.size() == 0) {
    out << "Dry run: nothing was written. A real run would change no user.\n";
    return;
  }
  // The longest name costs a walk over all changes, perhaps with file reads, so it is sought only
  // for a terminal, where the layout uses it.
  const ListingLayout layout = LayoutFor(columns, columns != 0 ? changes.LongestName() : 0);
  WriteHeading(layout, out);
  changes.ForEachByPosition([&](const UserChange& change) { WriteChange(change, layout, out); });
}

void WriteListingLine(std::string_view line, std::ostream& out, std::size_t columns) {
  constexpr std::string_view kIndent = "    ";
  if (columns == 0) {
    out << line << '\n';
    return;
  }
  // The indent is taken off for the first row too, so one width serves them all: 80 columns leave
  // 80 - 4 - 1 = 75.
  const std::size_t room = columns > kIndent.size() + kRightMargin + kNarrowestChange
                               ? columns - kIndent.size() - kRightMargin
                               : kNarrowestChange;
  const std::vector<std::string> rows = FoldAtBlanks(line, room);
  for (std::size_t k = 0; k < rows.size(); ++k)
    out << (k == 0 ? "" : kIndent) << rows[k] << '\n';
}

void WriteChangeListing(const std::vector<UserChange>& changes, std::ostream& out,
                        std::size_t columns) {
  if (changes.empty()) {
    out << "Dry run: nothing was written. A real run would change no user.\n";
    return;
  }
  std::size_t longestName = 0;
  for (const UserChange& change : changes)
    longestName = std::max(longestName, change.name.size());
  const ListingLayout layout = LayoutFor(columns, longestName);
  WriteHeading(layout, out);
  // Written in the order of the vector, so the caller must pass the changes already sorted, as
  // TakeByPosition returns them.
  for (const UserChange& change : changes)
    WriteChange(change, layout, out);
}

}  // namespace merlan
