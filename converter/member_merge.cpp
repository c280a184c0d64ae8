#include "converter/member_merge.h"

#include <algorithm>
#include <limits>

#include "common/date_text.h"
#include "common/decimal_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/scrambler.h"
#include "converter/member_conversions.h"

namespace merlan {
namespace {

enum Action : std::uint8_t {
  kSkip = 0,
  kRefreshWithAddend = 1,
  kRefresh = 2,
  kResetWithAddend = 3,
  kReset = 4,
  kDelete = 5,
};

std::uint32_t PasswordCrc(const std::string& password) {
  return ~Crc32Text(password);
}

void ApplySettingsDefaults(RaUserRecord& user, const SettingsRecord& settings) {
  std::uint8_t* bytes = user.bytes.data();
  bytes[user_offset::Attribute] = settings.Attribute;
  bytes[user_offset::Attribute2] = settings.Attribute2;
  std::copy(settings.Flags.begin(), settings.Flags.end(), bytes + user_offset::Flags);
  StoreU32(bytes + user_offset::Credit, static_cast<std::uint32_t>(settings.Credit));
  StoreU32(bytes + user_offset::Pending, static_cast<std::uint32_t>(settings.Pending));
  StoreU16(bytes + user_offset::ScreenLength, settings.ScreenLength);
  StoreU16(bytes + user_offset::Group, settings.Group);
  bytes[user_offset::Language] = settings.Language;
  bytes[user_offset::DateFormat] = settings.DateFormat;
  bytes[user_offset::DefaultProtocol] = settings.DefaultProtocol;
}

// A user found for a member; its record, as the file holds it, is the context's
// lookupRecords[slot]. With the checksums of the member's name under each rule, which a
// new user made of it takes again.
struct KnownUser {
  std::int32_t position = -1;
  std::size_t slot = 0;
  std::array<std::uint32_t, 2> nameCrcs = {};
  std::array<bool, 2> nameCrcsKnown = {};
};

std::size_t RuleSlot(UpcaseRule rule) {
  return rule == UpcaseRule::kAccented ? 1 : 0;
}

// The checksum of the member's name under `rule`, from the lookup when it took it.
std::uint32_t NameCrcOf(const KnownUser& known, std::string_view name, UpcaseRule rule) {
  const std::size_t slot = RuleSlot(rule);
  return known.nameCrcsKnown[slot] ? known.nameCrcs[slot] : NameCrc(name, rule);
}

// Looks for `name` among the users that share its checksum under `rule`, below the user
// found already if any: a checksum alone may belong to another name.
void LookUp(MergeContext& context, std::string_view name, UpcaseRule rule, KnownUser& found,
            bool memberName) {
  const std::uint32_t crc = NameCrc(name, rule);
  if (memberName) {
    found.nameCrcs[RuleSlot(rule)] = crc;
    found.nameCrcsKnown[RuleSlot(rule)] = true;
  }
  for (std::int32_t position = context.index.Find(crc);
       position != -1 && (found.position == -1 || position < found.position);
       position = context.index.FindNext(position)) {
    // The record found so far stays where it is until a better one replaces it.
    const std::size_t slot = found.position == -1 ? found.slot : 1 - found.slot;
    RaUserRecord& user = context.lookupRecords[slot];
    ReadUser(context.base, position, user);
    if (SameName(user.Name().view(), name, rule)) {
      found.position = position;
      found.slot = slot;
      return;
    }
  }
}

// The lowest position holding one of the names under a rule that the base uses.
KnownUser FindKnownUser(MergeContext& context, std::string_view name, std::string_view alsoName) {
  KnownUser found;
  const UpcaseRules& rules = context.rules;
  bool memberName = true;
  for (const std::string_view candidate : {name, alsoName}) {
    if (rules.UsesAToZ()) LookUp(context, candidate, UpcaseRule::kAToZ, found, memberName);
    // Even a name that both rules upper-case alike may match an accented user's name.
    if (rules.UsesAccented()) LookUp(context, candidate, UpcaseRule::kAccented, found, memberName);
    if (alsoName == name) break;
    memberName = false;
  }
  return found;
}

// Only users on file are counted one by one: the users a run adds are written or left
// all together.
void CountUser(MergeContext& context, std::int32_t position, UserCounts::Counter counter) {
  if (context.userCounts == nullptr || position > context.base.plan.usersOnFile()) return;
  context.userCounts->Count(position, counter);
}

// A caller on line is left for the next run, and named once.
bool LeftOnLine(MergeContext& context, const KnownUser& known) {
  if (context.onLine == nullptr) return false;
  const RaUserRecord& user = context.lookupRecords[known.slot];
  const std::int32_t node = (*context.onLine)(user);
  if (node == 0) return false;
  if (context.left != nullptr &&
      std::none_of(context.left->begin(), context.left->end(),
                   [&](const LeftUser& left) { return left.position == known.position; })) {
    context.left->push_back({known.position, user.Name().str(), node});
  }
  return true;
}

void MergeKnownUser(MergeContext& context, const KnownUser& known, const MemberName& member,
                    const MemberTrailer& trailer, std::uint8_t action, bool lapsed) {
  const SettingsRecord& settings = context.settings;
  const std::int32_t position = known.position;
  // What the file holds, so that a rewrite cut short can put it back.
  RaUserRecord& stored = context.lookupRecords[known.slot];
  RaUserRecord user = stored;
  // Every rewrite but the move down is the call's last; only after the move does the
  // file's copy need to follow the record.
  const std::int32_t number = NormalizeMemberNumber(trailer.MemberNumber());
  // A refresh that leaves every byte as it was is no change: the counters count it all
  // the same, but it is not listed. The plan holds only bytes that change.
  const auto rewrite = [&](UserChangeKind kind) {
    if (context.mergedAgain != nullptr) {
      *context.mergedAgain = user;
    } else {
      RewriteUser(context.base, position, user, stored);
    }
    const bool unchanged = kind == UserChangeKind::kRefreshed && user.bytes == stored.bytes;
    if (context.changes != nullptr && !unchanged) {
      context.changes->Note(position, trailer.MemberNumber(), kind, &stored, user);
    }
  };
  if (lapsed && action != kReset && user.Security() != settings.BasicSecurity) {
    user.SetSecurity(settings.BasicSecurity);
    rewrite(UserChangeKind::kMoved);
    stored = user;
    ++context.counters.MovedCount;
    CountUser(context, position, UserCounts::Counter::kMoved);
  }

  switch (action) {
    case kRefreshWithAddend:
    case kRefresh: {
      if (lapsed) return;
      if (!member.ownSite) {
        const std::uint16_t level = trailer.SecurityLevel();
        if (level != user.Security()) {
          const std::int32_t value =
              action == kRefreshWithAddend ? AddWrapping(number, context.siteAddend) : number;
          user.ReplacePassword(PasswordCrc(std::to_string(value)));
        }
        user.SetSecurity(level);
        user.Attribute() &= static_cast<std::uint8_t>(~kDeletedMark);
      }
      user.SetSubscriptionDate(SubscriptionDateText(trailer.ExpiryDate()));
      rewrite(UserChangeKind::kRefreshed);
      ++context.counters.UpdatedCount;
      CountUser(context, position, UserCounts::Counter::kUpdated);
      return;
    }
    case kResetWithAddend:
    case kReset: {
      if (lapsed) return;
      if (!member.ownSite) user.SetSecurity(trailer.SecurityLevel());
      user.SetSubscriptionDate(SubscriptionDateText(trailer.ExpiryDate()));
      if (!member.ownSite) {
        const std::int32_t value =
            action == kResetWithAddend ? AddWrapping(number, context.siteAddend) : number;
        user.ReplacePassword(PasswordCrc(DerivePassword(value)));
      }
      ApplySettingsDefaults(user, settings);
      rewrite(UserChangeKind::kReset);
      ++context.counters.UpdatedCount;
      CountUser(context, position, UserCounts::Counter::kUpdated);
      return;
    }
    case kDelete:
      user.Attribute() |= kDeletedMark;
      rewrite(UserChangeKind::kDeleted);
      ++context.counters.DeletedCount;
      CountUser(context, position, UserCounts::Counter::kDeleted);
      return;
    default:
      return;
  }
}

// The user before `position` whose handle is `name` under a rule of the base: the board
// looks callers up by name and by handle alike and would find that user first.
std::optional<NameClash> HandleClash(MergeContext& context, std::string_view name,
                                     std::int32_t position, const KnownUser& looked) {
  if (context.handles == nullptr || context.clashes == nullptr) return std::nullopt;
  RaUserRecord other;
  for (const UpcaseRule rule : {UpcaseRule::kAToZ, UpcaseRule::kAccented}) {
    const bool used =
        rule == UpcaseRule::kAToZ ? context.rules.UsesAToZ() : context.rules.UsesAccented();
    if (!used) continue;
    for (std::int32_t at = context.handles->Find(NameCrcOf(looked, name, rule));
         at != -1 && at < position; at = context.handles->FindNext(at)) {
      ReadUser(context.base, at, other);
      if (SameName(other.Handle().view(), name, rule)) {
        NameClash clash;
        clash.position = position;
        clash.name.Assign(name);
        clash.otherPosition = at;
        clash.otherName = other.Name();
        return clash;
      }
    }
  }
  return std::nullopt;
}

void CreateUser(MergeContext& context, std::string_view name, const MemberTrailer& trailer,
                std::uint8_t action, const KnownUser& looked) {
  RaUserRecord user;
  user.SetName(name);
  user.SetHandle(name);
  const std::int32_t number = NormalizeMemberNumber(trailer.MemberNumber());
  const bool withAddend = action == kRefreshWithAddend || action == kResetWithAddend;
  user.ReplacePassword(
      PasswordCrc(DerivePassword(withAddend ? AddWrapping(number, context.siteAddend) : number)));
  user.SetSecurity(trailer.SecurityLevel());
  user.SetSubscriptionDate(SubscriptionDateText(trailer.ExpiryDate()));
  ApplySettingsDefaults(user, context.settings);

  // The name is within the field already, so the user's name is the member's.
  const std::uint32_t crc = NameCrcOf(looked, user.Name().view(), context.rules.NewEntryRule());
  const std::int32_t position = AppendUser(context.base, user);
  // A later record of the same name in this run finds the user just made.
  context.index.Add(crc, position);
  if (context.changes != nullptr) {
    context.changes->Note(position, trailer.MemberNumber(), UserChangeKind::kCreated, nullptr,
                          user);
  }
  ++context.counters.AddedCount;
  if (context.untoldNames != nullptr && RulesDiffer(user.Name().view())) {
    context.untoldNames->push_back(user.Name().str());
  }
  if (const std::optional<NameClash> clash =
          HandleClash(context, user.Name().view(), position, looked)) {
    if (context.changes != nullptr) context.changes->NoteClash(position, *clash);
    context.clashes->push_back(*clash);
  }
}

}  // namespace

RaUserRecord NewUserRecord(const SettingsRecord& settings) {
  RaUserRecord user;
  ApplySettingsDefaults(user, settings);
  return user;
}

std::optional<std::int16_t> ReadTagNumber(std::string_view text) {
  constexpr DecimalRules kTagRules{.leadingBlanks = true,
                                   .sign = DecimalSign::kPlusOrMinus,
                                   .lowest = -std::numeric_limits<std::int32_t>::max(),
                                   .highest = std::numeric_limits<std::int32_t>::max()};
  const DecimalNumber number = ReadDecimal(text, kTagRules);
  if (!number) return std::nullopt;
  return static_cast<std::int16_t>(number.value);
}

MemberName StripSiteTag(std::string name, std::int32_t memberNumber, std::int16_t siteNumber) {
  MemberName member{std::move(name), false};
  if (memberNumber / 1000000 != 2) return member;
  const std::size_t percent = member.name.find('%');
  if (percent == std::string::npos) return member;
  std::string tag = member.name.substr(percent + 1, 4);
  member.name.erase(percent, 5);
  const std::size_t closing = tag.find('%');
  if (closing == std::string::npos) return member;
  tag.erase(closing, 1);
  const auto site = ReadTagNumber(tag);
  member.ownSite = site && *site == siteNumber;
  return member;
}

std::string TypableName(std::string_view name) {
  // Most names are typable as they are: no blank at either end and none twice.
  const bool typableAlready = name.empty() || (name.front() != ' ' && name.back() != ' ' &&
                                               name.find("  ") == std::string_view::npos);
  if (typableAlready) return std::string(name);
  std::string typable;
  for (const char character : name) {
    if (character == ' ' && (typable.empty() || typable.back() == ' ')) continue;
    typable += character;
  }
  if (!typable.empty() && typable.back() == ' ') typable.pop_back();
  return typable;
}

std::string SubscriptionDateText(std::int32_t expiryDate) {
  std::string text = DateNumberToText(expiryDate);
  return text.erase(6, 2);
}

namespace {

// A member's name as the merge looks it up: cut as it is stored, so that the user it
// creates is found again, and without the blanks a caller cannot type at log-on (users
// stored with them earlier are still found by the name as cut).
struct LookedUpName {
  MemberName member;
  std::string name;
};

LookedUpName LookUpNameOf(const MergeContext& context, std::string_view currentName,
                          const MemberTrailer& trailer) {
  LookedUpName looked{StripSiteTag(UnscrambleText(currentName), trailer.MemberNumber(),
                                   context.settings.SiteNumber),
                      {}};
  if (looked.member.name.size() > kUserNameLimit) looked.member.name.resize(kUserNameLimit);
  looked.name = TypableName(looked.member.name);
  return looked;
}

}  // namespace

bool MergeMemberAgain(MergeContext& context, std::string_view currentName,
                      const MemberTrailer& trailer, std::int32_t position, RaUserRecord& record) {
  const std::uint8_t action = trailer.ActionCode();
  if (action == kSkip) return true;
  const LookedUpName looked = LookUpNameOf(context, currentName, trailer);
  const ShortText<35> storedName = record.Name();
  const std::string_view stored = storedName.view();
  bool named = false;
  for (const UpcaseRule rule : {UpcaseRule::kAToZ, UpcaseRule::kAccented}) {
    const bool used =
        rule == UpcaseRule::kAToZ ? context.rules.UsesAToZ() : context.rules.UsesAccented();
    named = named || (used && (SameName(stored, looked.name, rule) ||
                               SameName(stored, looked.member.name, rule)));
  }
  if (!named) return false;
  context.lookupRecords[0] = record;
  context.mergedAgain = &record;
  const bool lapsed = DateNumberToSortable(trailer.ExpiryDate()) < context.today;
  MergeKnownUser(context, {position, 0}, looked.member, trailer, action, lapsed);
  context.mergedAgain = nullptr;
  return true;
}

void MergeMember(MergeContext& context, std::string_view currentName,
                 const MemberTrailer& trailer) {
  const std::uint8_t action = trailer.ActionCode();
  if (action == kSkip) return;
  const LookedUpName looked = LookUpNameOf(context, currentName, trailer);
  const MemberName& member = looked.member;
  const std::string_view cut = member.name;
  const std::string& name = looked.name;

  const KnownUser known = FindKnownUser(context, name, cut);
  const bool lapsed = DateNumberToSortable(trailer.ExpiryDate()) < context.today;
  if (known.position != -1) {
    if (LeftOnLine(context, known)) return;
    MergeKnownUser(context, known, member, trailer, action, lapsed);
  } else if (action < kDelete && !lapsed) {
    CreateUser(context, name, trailer, action, known);
  }
}

}  // namespace merlan
