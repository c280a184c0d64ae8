#include "converter/member_database.h"

#include <charconv>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/scrambler.h"

namespace merlan {
namespace {

bool Remaining(const RecordFile& file, std::int64_t bytes) {
  return file.SizeInRecords() - file.Position() >= bytes;
}

bool ReadByte(RecordFile& file, std::uint8_t& value) {
  if (!Remaining(file, 1)) return false;
  file.Read({&value, 1});
  return true;
}

bool ReadExactly(RecordFile& file, std::span<std::uint8_t> bytes) {
  if (!Remaining(file, static_cast<std::int64_t>(bytes.size()))) return false;
  if (!bytes.empty()) file.Read(bytes);
  return true;
}

// Moves past `bytes` bytes; false when the file is shorter.
bool Skip(RecordFile& file, std::int64_t bytes) {
  if (!Remaining(file, bytes)) return false;
  file.Seek(file.Position() + bytes);
  return true;
}

std::int32_t DecodeField(std::span<const std::uint8_t> bytes) {
  return DecodeScrambledNumber(bytes);
}

}  // namespace

std::int32_t MemberTrailer::MemberNumber() const {
  return DecodeField(std::span(bytes).subspan(0, 4));
}
std::uint16_t MemberTrailer::SecurityLevel() const {
  return static_cast<std::uint16_t>(DecodeField(std::span(bytes).subspan(4, 2)));
}
std::int32_t MemberTrailer::ExpiryDate() const {
  return DecodeField(std::span(bytes).subspan(6, 4));
}
std::uint8_t MemberTrailer::ActionCode() const {
  return static_cast<std::uint8_t>(DecodeField(std::span(bytes).subspan(10, 1)));
}

std::optional<KoraUserRecord> ReadKoraRecord(RecordFile& file, std::span<std::uint8_t> trailer) {
  KoraUserRecord record;
  std::uint8_t count = 0;
  if (!ReadByte(file, count)) return std::nullopt;
  record.texts.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::uint8_t length = 0;
    if (!ReadByte(file, length)) return std::nullopt;
    std::string text(length, '\0');
    if (!ReadExactly(file, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) {
      return std::nullopt;
    }
    record.texts.push_back(std::move(text));
  }
  if (!ReadExactly(file, trailer)) return std::nullopt;
  return record;
}

std::string_view KoraRecordText(const KoraUserRecord& record, std::size_t index) {
  if (index < 1 || index > record.texts.size()) return {};
  return record.texts[index - 1];
}

std::int32_t ParseMemberCount(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ')
    ++start;
  std::string_view number = text.substr(start);
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+' || number.front() == ' ') return 0;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

KoraHeader ValidateKoraHeader(RecordFile& file, std::string_view signature) {
  file.Seek(0);
  std::span<std::uint8_t> noTrailer;

  const auto kind = ReadKoraRecord(file, noTrailer);
  if (!kind || UnscrambleText(KoraRecordText(*kind, 1)) != UnscrambleText(signature)) return {};

  // Both sides are shown day first, so the comparison holds exactly for MM-DD-YYYY.
  const auto date = ReadKoraRecord(file, noTrailer);
  const std::string buildDate = UnscrambleText(DecodeBuildInfo(BuildInfo()).buildDate);
  if (!date || SwapDayMonth(UnscrambleText(KoraRecordText(*date, 1))) != buildDate) return {};

  const auto count = ReadKoraRecord(file, noTrailer);
  if (!count) return {};
  return {true, ParseMemberCount(KoraRecordText(*count, 1))};
}

bool CheckMemberFraming(RecordFile& file) {
  const std::int64_t start = file.Position();
  bool whole = true;
  while (whole && !file.Eof()) {
    std::uint8_t count = 0;
    whole = ReadByte(file, count);
    for (int i = 0; whole && i < count; ++i) {
      std::uint8_t length = 0;
      whole = ReadByte(file, length) && Skip(file, length);
    }
    whole = whole && Skip(file, kMemberTrailerLength);
  }
  file.Seek(start);
  return whole;
}

}  // namespace merlan
