#include "tools/kora_reader.h"

#include "common/scrambler.h"

namespace merlan {
namespace {

constexpr std::size_t kHeaderRecords = 3;
constexpr std::size_t kTrailerLength = 11;

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return at_ == bytes_.size(); }

  // One record: the text count, each text with its length byte, then `trailerLength`
  // bytes. False, with nothing taken, when the bytes end inside it.
  bool Record(std::vector<std::string>& texts, std::span<const std::uint8_t>& trailer,
              std::size_t trailerLength) {
    const std::size_t start = at_;
    texts.clear();
    std::uint8_t count = 0;
    bool whole = Byte(count);
    for (int index = 0; whole && index < count; ++index) {
      std::uint8_t length = 0;
      whole = Byte(length) && Left() >= length;
      if (whole) {
        texts.emplace_back(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length;
      }
    }
    whole = whole && Left() >= trailerLength;
    if (!whole) {
      at_ = start;
      return false;
    }
    trailer = bytes_.subspan(at_, trailerLength);
    at_ += trailerLength;
    return true;
  }

 private:
  std::size_t Left() const { return bytes_.size() - at_; }
  bool Byte(std::uint8_t& value) {
    if (Left() == 0) return false;
    value = bytes_[at_++];
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::string FirstText(const std::vector<std::string>& texts) {
  return texts.empty() ? std::string() : texts.front();
}

}  // namespace

KoraContents ReadKoraContents(std::span<const std::uint8_t> bytes) {
  KoraContents contents;
  ByteCursor cursor(bytes);
  std::vector<std::string> texts;
  std::span<const std::uint8_t> trailer;

  std::string header[kHeaderRecords];
  for (std::size_t record = 0; record < kHeaderRecords; ++record) {
    if (!cursor.Record(texts, trailer, 0)) {
      contents.fault = "ends inside header record " + std::to_string(record + 1) + " of 3";
      return contents;
    }
    header[record] = FirstText(texts);
  }
  contents.headerWhole = true;
  contents.kindTag = UnscrambleText(header[0]);
  contents.keys.kindTag = ScrambleKeyOf(header[0]);
  contents.buildDate = UnscrambleText(header[1]);
  contents.keys.buildDate = ScrambleKeyOf(header[1]);
  contents.memberCount = header[2];

  while (!cursor.AtEnd()) {
    if (!cursor.Record(texts, trailer, kTrailerLength)) {
      contents.fault =
          "ends inside the record of member " + std::to_string(contents.members.size() + 1);
      return contents;
    }
    KoraMember& member = contents.members.emplace_back();
    const std::string scrambledName = FirstText(texts);
    member.name = UnscrambleText(scrambledName);
    contents.keys.names.push_back(ScrambleKeyOf(scrambledName));
    if (texts.size() > 1) member.extraTexts.assign(texts.begin() + 1, texts.end());
    member.memberNumber = DecodeScrambledNumber(trailer.subspan(0, 4));
    member.securityLevel = static_cast<std::uint16_t>(DecodeScrambledNumber(trailer.subspan(4, 2)));
    member.expiryDate = DecodeScrambledNumber(trailer.subspan(6, 4));
    member.actionCode = static_cast<std::uint8_t>(DecodeScrambledNumber(trailer.subspan(10, 1)));
  }
  return contents;
}

}  // namespace merlan
