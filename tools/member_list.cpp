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
constexpr std::array<std::string_view, kColumnCount> kColumns = {"name", "number", "security",
                                                                 "expiry", "action"};

// Splits CSV text into records as RFC 4180 describes them, counting lines as it goes so
// that a fault can name the line its record starts on.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  bool AtEnd() {
    SkipEmptyLines();
    return at_ >= text_.size();
  }
  std::size_t line() const { return line_; }

  // Reads the record at the position into `fields`; a fault names the record's first line.
  std::optional<MemberListFault> Next(std::vector<std::string>& fields) {
    SkipEmptyLines();
    const std::size_t firstLine = line_;
    fields.clear();
    while (true) {
      std::string& field = fields.emplace_back();
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!ReadQuoted(field)) return MemberListFault{firstLine, "a quoted field is not closed"};
        if (at_ < text_.size() && text_[at_] != ',' && !AtLineEnd()) {
          return MemberListFault{firstLine, "unexpected character after a closing quote"};
        }
      } else {
        const std::size_t end = std::min(text_.find_first_of(",\n\"", at_), text_.size());
        if (end < text_.size() && text_[end] == '"') {
          return MemberListFault{firstLine, "a quote inside a field that does not start with one"};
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
      const std::size_t quote = text_.find('"', at_);
      if (quote == std::string_view::npos) return false;
      const std::string_view piece = text_.substr(at_, quote - at_);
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

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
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

int DaysInMonth(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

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
  if (day < 1 || day > DaysInMonth(month, year)) {
    fault = "expiry " + std::string(text) + " is not a calendar date: month " +
            std::to_string(month) + " of " + std::to_string(year) + " has no day " +
            std::to_string(day);
    return std::nullopt;
  }
  return DateTextToNumber(text);
}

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

std::string ColumnCountFault(std::size_t found) {
  return "expected " + std::to_string(kColumnCount) + " fields (" + std::string(kMemberListHeader) +
         "), found " + std::to_string(found);
}

MemberList Refused(std::size_t line, std::string what) {
  return {{}, MemberListFault{line, std::move(what)}};
}

}  // namespace

MemberList ParseMemberList(std::string_view csv) {
  if (csv.starts_with(kByteOrderMark)) csv.remove_prefix(kByteOrderMark.size());
  CsvReader reader(csv);
  std::vector<std::string> fields;
  const std::string wantHeader =
      "the first row must be the header " + std::string(kMemberListHeader);

  if (reader.AtEnd()) return Refused(reader.line(), "no rows; " + wantHeader);
  const std::size_t headerLine = reader.line();
  if (auto fault = reader.Next(fields)) return {{}, std::move(fault)};
  if (!std::equal(fields.begin(), fields.end(), kColumns.begin(), kColumns.end())) {
    return Refused(headerLine, wantHeader);
  }

  MemberList list;
  list.members.reserve(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')));
  std::string fault;
  while (!reader.AtEnd()) {
    const std::size_t line = reader.line();
    if (auto csvFault = reader.Next(fields)) return {{}, std::move(csvFault)};
    if (fields.size() != kColumnCount) return Refused(line, ColumnCountFault(fields.size()));
    std::optional<KoraMember> member = ParseMember(fields, fault);
    if (!member) return Refused(line, fault);
    list.members.push_back(std::move(*member));
  }
  return list;
}

}  // namespace merlan
