/*
 * Turns CSV text into members and their scramble keys, and a member back into a CSV row.
 * ParseMemberList takes the comment lines first, then the header row, then one record at a time
 * from CsvReader, whose fields go through ParseMember and the field parsers. On bad input these
 * return nothing or false and put the reason in the caller's `fault` string, to which
 * ParseMemberList adds the line. A bad header ends the parse at once, while a bad row is noted and
 * the parse goes on, so one pass can report several faults; a single fault leaves the list without
 * members.
 */
#include "tools/member_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "common/date_text.h"
#include "common/decimal_text.h"
#include "platform/code_page_437.h"

namespace merlan {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kColumnCount = 5;
// ParseMember reads its fields by position in this order, so the two must change together. The
// sixth column is optional: kColumnCount leaves it out and is also its index in a keyed row.
constexpr std::array<std::string_view, kColumnCount + 1> kColumns = {"name",   "number", "security",
                                                                     "expiry", "action", "key"};

// Splits CSV text into records as RFC 4180 describes them, counting lines as it goes so
// that a fault can name the line its record starts on.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Moves past empty lines before it answers, so line() called after it gives the line on which
  // the next record starts.
  bool AtEnd() {
    SkipEmptyLines();
    return at_ >= text_.size();
  }
  std::size_t line() const { return line_; }

  // At a line that starts with "#", after any empty lines.
  bool AtComment() {
    SkipEmptyLines();
    return at_ < text_.size() && text_[at_] == '#';
  }

  // The rest of the line at the position, without its line end, which is passed.
  std::string_view TakeLine() {
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    std::string_view line = text_.substr(at_, end - at_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at_ = end;
    // A last line without a newline ends at the end of the text, where SkipLineEnd would have no
    // character to look at.
    if (at_ < text_.size()) SkipLineEnd();
    return line;
  }

  // Reads the record at the position into `fields`; a fault names the record's first line.
  // After a fault the reader stands at the next line, or at the end when a quote is never
  // closed, as the rest of the text is then inside the field.
  std::optional<MemberListFault> Next(std::vector<std::string>& fields) {
    SkipEmptyLines();
    const std::size_t firstLine = line_;
    // Drops the rest of the bad line so that the next call begins on a fresh one. TakeLine raises
    // line_, which is why the fault uses the saved firstLine.
    const auto refuse = [&](const char* what) {
      TakeLine();
      return MemberListFault{firstLine, what};
    };
    fields.clear();
    // One field per turn. A comma at the very end of the text still starts another turn, so `a,`
    // gives the two fields `a` and an empty one.
    while (true) {
      std::string& field = fields.emplace_back();
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!ReadQuoted(field)) {
          at_ = text_.size();
          return MemberListFault{firstLine, "a quoted field is not closed"};
        }
        // Only a comma, a line end or the end of the text may follow a closing quote: `"ab",c`
        // passes and `"ab"c` is refused.
        if (at_ < text_.size() && text_[at_] != ',' && !AtLineEnd()) {
          return refuse("unexpected character after a closing quote");
        }
      } else {
        // The search stops at a quote too, so the one in `ab"c` is refused instead of being kept
        // as text.
        const std::size_t end = std::min(text_.find_first_of(",\n\"", at_), text_.size());
        if (end < text_.size() && text_[end] == '"') {
          at_ = end;
          return refuse("a quote inside a field that does not start with one");
        }
        field.assign(text_.substr(at_, end - at_));
        at_ = end;
        // The CR of a CR LF ends the line, not the field.
        if (at_ < text_.size() && text_[at_] == '\n' && !field.empty() && field.back() == '\r') {
          field.pop_back();
        }
      }
      if (at_ >= text_.size()) return std::nullopt;
      if (text_[at_] == ',') {
        ++at_;
        continue;
      }
      SkipLineEnd();
      return std::nullopt;
    }
  }

 private:
  // The position must be inside the text. A CR with no LF after it is not a line end and stays in
  // the field as data.
  bool AtLineEnd() const {
    return text_[at_] == '\n' ||
           (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n');
  }

  void SkipLineEnd() {
    if (text_[at_] == '\r') ++at_;
    ++at_;
    ++line_;
  }

  void SkipEmptyLines() {
    while (at_ < text_.size() && AtLineEnd())
      SkipLineEnd();
  }

  // Reads a quoted field from its opening quote to past its closing one; "" stands for
  // one quote, and commas and line ends inside belong to the field.
  bool ReadQuoted(std::string& field) {
    ++at_;
    while (true) {
      // For `"a""b"` the first piece is `a`; the quote after it is followed by another, so one
      // quote is added and the loop goes on. The next piece is `b`, its quote stands alone, and
      // the field is `a"b`.
      const std::size_t quote = text_.find('"', at_);
      if (quote == std::string_view::npos) return false;
      const std::string_view piece = text_.substr(at_, quote - at_);
      // Line ends inside the quotes do not pass through SkipLineEnd, so they are counted here;
      // otherwise later faults would name lines too low.
      line_ += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
      field.append(piece);
      at_ = quote + 1;
      if (at_ < text_.size() && text_[at_] == '"') {
        field.push_back('"');
        ++at_;
        continue;
      }
      return true;
    }
  }

  // Only a view: the text must outlive the reader and the lines that TakeLine returns.
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string CodePointName(char32_t codePoint) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
  return text;
}

// Why a name that did not convert to code page 437 is refused: its first character that
// is malformed, a control character or missing from the code page.
std::string WhyNotCp437(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    // DecodeUtf8 moves `at` past the character, so its start is kept to cut its bytes out for the
    // message.
    const std::size_t start = at;
    const std::optional<char32_t> codePoint = DecodeUtf8(name, at);
    if (!codePoint) return "name is not valid UTF-8";
    if (*codePoint < 0x20 || *codePoint == 0x7F) {
      return "name holds the control character " + CodePointName(*codePoint);
    }
    if (!UnicodeToCp437(*codePoint)) {
      return "name holds " + Quoted(name.substr(start, at - start)) + " (" +
             CodePointName(*codePoint) + "), which code page 437 lacks";
    }
  }
  // Reached when each character passes on its own although the whole name did not convert, so the
  // caller still gets a reason.
  return "name does not convert to code page 437";
}

// The name in code page 437, or why it cannot be stored.
std::optional<std::string> ConvertName(std::string_view name, std::string& fault) {
  if (name.empty()) {
    fault = "name is empty";
    return std::nullopt;
  }
  // Printable ASCII is the same in code page 437, and most names are nothing else.
  // Control characters fail the conversion: the code page's cells 1 to 31 are glyphs.
  const bool printableAscii = std::all_of(name.begin(), name.end(), [](char character) {
    return character >= 0x20 && character < 0x7F;
  });
  std::optional<std::string> converted =
      printableAscii ? std::optional<std::string>(name) : Utf8ToCp437(name);
  if (!converted) {
    fault = WhyNotCp437(name);
    return std::nullopt;
  }
  // Measured after the conversion, as the limit counts code page bytes: an e with an acute accent
  // is two bytes in UTF-8 but one here.
  if (converted->size() > kMemberNameLimit) {
    fault = "name is " + std::to_string(converted->size()) +
            " characters in code page 437; at most " + std::to_string(kMemberNameLimit) + " fit";
    return std::nullopt;
  }
  return converted;
}

// A whole field of decimal digits with an optional minus sign, within [lowest, highest].
std::optional<std::int64_t> ParseInteger(std::string_view column, std::string_view text,
                                         std::int64_t lowest, std::int64_t highest,
                                         std::string& fault) {
  const DecimalNumber number =
      ReadDecimal(text, {.sign = DecimalSign::kMinus, .lowest = lowest, .highest = highest});
  switch (number.fault) {
    case DecimalFault::kNone:
      return number.value;
    case DecimalFault::kNotDecimal:
      fault = std::string(column) + " " + Quoted(text) + " is not a whole decimal number";
      break;
    case DecimalFault::kOutOfRange:
      fault = std::string(column) + " " + std::string(text) + " is outside " +
              std::to_string(lowest) + " to " + std::to_string(highest);
      break;
  }
  return std::nullopt;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; ParseExpiry checks it first.
int DaysInMonth(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Takes digits only and does not check for overflow; ParseExpiry passes at most four, already
// checked. "24" goes from 2 to 2 * 10 + 4 = 24.
int DigitsValue(std::string_view digits) {
  int value = 0;
  for (const char digit : digits)
    value = value * 10 + (digit - '0');
  return value;
}

// The expiry as a date number; the text must be a real calendar date MM-DD-YYYY.
std::optional<std::int32_t> ParseExpiry(std::string_view text, std::string& fault) {
  bool shaped = text.size() == 10;
  for (std::size_t index = 0; shaped && index < text.size(); ++index) {
    const bool dash = index == 2 || index == 5;
    shaped = dash ? text[index] == '-' : text[index] >= '0' && text[index] <= '9';
  }
  if (!shaped) {
    fault = "expiry " + Quoted(text) + " is not a date MM-DD-YYYY";
    return std::nullopt;
  }
  const int month = DigitsValue(text.substr(0, 2));
  const int day = DigitsValue(text.substr(3, 2));
  const int year = DigitsValue(text.substr(6, 4));
  if (year < 1000) {
    fault = "expiry " + std::string(text) + " has a year before 1000";
    return std::nullopt;
  }
  if (month < 1 || month > 12) {
    fault = "expiry " + std::string(text) + " has no month " + std::to_string(month);
    return std::nullopt;
  }
  // 02-29-2023 has the right shape and a valid month, but 2023 is no leap year, so DaysInMonth
  // gives 28 and the date is refused. 02-29-2024 passes.
  if (day < 1 || day > DaysInMonth(month, year)) {
    fault = "expiry " + std::string(text) + " is not a calendar date: month " +
            std::to_string(month) + " of " + std::to_string(year) + " has no day " +
            std::to_string(day);
    return std::nullopt;
  }
  return DateTextToNumber(text);
}

// Needs at least five fields, which the caller checks. The first bad field ends the work, so a row
// gives one fault however many fields are wrong. The ranges given to ParseInteger are those of the
// member's types, so the casts lose nothing.
std::optional<KoraMember> ParseMember(const std::vector<std::string>& fields, std::string& fault) {
  KoraMember member;
  const std::optional<std::string> name = ConvertName(fields[0], fault);
  if (!name) return std::nullopt;
  member.name = *name;
  const auto number = ParseInteger("number", fields[1], std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), fault);
  if (!number) return std::nullopt;
  member.memberNumber = static_cast<std::int32_t>(*number);
  const auto security = ParseInteger("security", fields[2], 0, 65535, fault);
  if (!security) return std::nullopt;
  member.securityLevel = static_cast<std::uint16_t>(*security);
  const auto expiry = ParseExpiry(fields[3], fault);
  if (!expiry) return std::nullopt;
  member.expiryDate = *expiry;
  const auto action = ParseInteger("action", fields[4], 0, 255, fault);
  if (!action) return std::nullopt;
  member.actionCode = static_cast<std::uint8_t>(*action);
  return member;
}

// The key field: empty for a random key, else the key itself.
bool ParseKey(std::string_view text, std::optional<std::uint8_t>& key, std::string& fault) {
  if (text.empty()) {
    key.reset();
    return true;
  }
  const auto value = ParseInteger("key", text, 0, 255, fault);
  // On a fault `key` keeps its former value, so callers must not use it when this returns false.
  if (value) key = static_cast<std::uint8_t>(*value);
  return value.has_value();
}

// "# header keys: K D", the keys of the kind tag and of the build date.
bool ParseHeaderKeys(std::string_view comment, KoraKeys& keys, std::string& fault) {
  // The comment must start with kHeaderKeysComment, which the caller checks before the call.
  std::string_view given = comment.substr(kHeaderKeysComment.size());
  given.remove_prefix(std::min(given.find_first_not_of(' '), given.size()));
  // When nothing but spaces was given, the text is already empty here; find_last_not_of then
  // returns npos, npos + 1 wraps to 0 and the removal is of zero characters.
  given.remove_suffix(given.size() - std::min(given.find_last_not_of(' ') + 1, given.size()));
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < given.size();) {
    const std::size_t start = given.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    at = std::min(given.find(' ', start), given.size());
    words.push_back(given.substr(start, at - start));
  }
  // Both keys are parsed into locals, so a bad second word leaves `keys` as it was. The words
  // cannot be empty, so a random key cannot be asked for here.
  std::optional<std::uint8_t> kindTag, buildDate;
  if (words.size() != 2 || !ParseKey(words[0], kindTag, fault) ||
      !ParseKey(words[1], buildDate, fault)) {
    fault = "header keys \"" + std::string(given) + "\" are not two numbers 0 to 255";
    return false;
  }
  keys.kindTag = kindTag;
  keys.buildDate = buildDate;
  return true;
}

std::string ColumnCountFault(std::size_t expected, std::size_t found) {
  return "expected " + std::to_string(expected) + " fields (" +
         std::string(expected == kColumnCount ? kMemberListHeader : kKeyedMemberListHeader) +
         "), found " + std::to_string(found);
}

// faultCount goes on rising after kMostFaultsKept faults are stored, so it gives the true total
// and is the one to test for failure.
void AddFault(MemberList& list, MemberListFault fault) {
  ++list.faultCount;
  if (list.faults.size() < kMostFaultsKept) list.faults.push_back(std::move(fault));
}

MemberList Refused(MemberList list, std::size_t line, std::string what) {
  AddFault(list, {line, std::move(what)});
  return list;
}

bool NeedsQuotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

MemberList ParseMemberList(std::string_view csv) {
  // Left in place, the mark would become part of the first column's name, and a "#" after it would
  // not be seen as a comment.
  if (csv.starts_with(kByteOrderMark)) csv.remove_prefix(kByteOrderMark.size());
  CsvReader reader(csv);
  std::vector<std::string> fields;
  const std::string wantHeader = "the first row must be the header " +
                                 std::string(kMemberListHeader) + " or " +
                                 std::string(kKeyedMemberListHeader);
  MemberList list;
  std::string fault;

  // Comments are taken only above the header row; a later line that starts with "#" is read as a
  // record.
  while (reader.AtComment()) {
    const std::size_t line = reader.line();
    const std::string_view comment = reader.TakeLine();
    if (comment.starts_with(kHeaderKeysComment) && !ParseHeaderKeys(comment, list.keys, fault)) {
      AddFault(list, {line, fault});
    }
  }
  if (reader.AtEnd()) return Refused(std::move(list), reader.line(), "no rows; " + wantHeader);
  const std::size_t headerLine = reader.line();
  if (auto csvFault = reader.Next(fields))
    return Refused(std::move(list), headerLine, csvFault->what);
  const bool keyed = fields.size() == kColumns.size();
  const std::size_t columns = keyed ? kColumns.size() : kColumnCount;
  // The four-iterator form compares the lengths too, so a row with fewer than five or more than
  // six fields fails here as well.
  if (!std::equal(fields.begin(), fields.end(), kColumns.begin(), kColumns.begin() + columns)) {
    return Refused(std::move(list), headerLine, wantHeader);
  }

  // The header row takes up one newline, so this count is enough for the members even when the
  // last row has none.
  list.members.reserve(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')));
  std::optional<std::uint8_t> key;
  while (!reader.AtEnd()) {
    // Taken after AtEnd has passed the empty lines and before Next moves on, so it is the record's
    // first line.
    const std::size_t line = reader.line();
    if (auto csvFault = reader.Next(fields)) {
      AddFault(list, std::move(*csvFault));
      continue;
    }
    if (fields.size() != columns) {
      AddFault(list, {line, ColumnCountFault(columns, fields.size())});
      continue;
    }
    std::optional<KoraMember> member = ParseMember(fields, fault);
    if (!member || (keyed && !ParseKey(fields[kColumnCount], key, fault))) {
      AddFault(list, {line, fault});
      continue;
    }
    // After the first fault rows are still checked, to report their faults, but no longer stored.
    if (list.faultCount > 0) continue;
    list.members.push_back(std::move(*member));
    list.lines.push_back(line);
    if (keyed) list.keys.names.push_back(key);
  }
  if (list.faultCount > 0) {
    list.members.clear();
    list.keys = {};
  }
  return list;
}

std::string MemberListRow(const KoraMember& member, std::optional<std::uint8_t> nameKey) {
  const std::string name = Cp437ToUtf8(member.name);
  std::string row;
  // A name such as `Lee, "Al"` is written as `"Lee, ""Al"""`, which CsvReader reads back as the
  // same name.
  if (NeedsQuotes(name)) {
    row.push_back('"');
    for (const char character : name) {
      if (character == '"') row.push_back('"');
      row.push_back(character);
    }
    row.push_back('"');
  } else {
    row = name;
  }
  for (const std::string& field :
       {std::to_string(member.memberNumber), std::to_string(member.securityLevel),
        DateNumberToText(member.expiryDate), std::to_string(member.actionCode)}) {
    row += ',';
    row += field;
  }
  // The comma is written even without a key, so the row has six fields as the keyed header needs;
  // ParseKey reads the empty one as a random key.
  row += ',';
  if (nameKey) row += std::to_string(*nameKey);
  row.push_back('\n');
  return row;
}

}  // namespace merlan
