/*
 * Reads a member database from memory in one forward pass: a fixed number of header records, then
 * members until the stream ends. Scrambled texts are made plain as they come, and the key of each
 * is taken from its scrambled form. A record that is cut short ends the pass, and what was read
 * before it is returned with the fault.
 */
#include "tools/kora_reader.h"

#include "common/member_database_reader.h"
#include "common/scrambler.h"

namespace merlan {
namespace {

std::string FirstText(const KoraUserRecord& record) {
  return std::string(KoraRecordText(record, 1));
}

}  // namespace

KoraContents ReadKoraContents(std::span<const std::uint8_t> bytes) {
  KoraContents contents;
  KoraStream stream(bytes);
  KoraUserRecord record;

  std::string header[kHeaderRecordCount];
  for (std::size_t index = 0; index < kHeaderRecordCount; ++index) {
    if (!ReadKoraRecord(stream, record, {})) {
      contents.fault = "ends inside header record " + std::to_string(index + 1) + " of " +
                       std::to_string(kHeaderRecordCount);
      contents.cutHeaderRecord = index + 1;
      return contents;
    }
    header[index] = FirstText(record);
  }
  contents.headerWhole = true;
  contents.kindTag = UnscrambleText(header[0]);
  contents.keys.kindTag = ScrambleKeyOf(header[0]);
  contents.buildDate = UnscrambleText(header[1]);
  contents.keys.buildDate = ScrambleKeyOf(header[1]);
  // The count is taken as stored, with no key of its own, and is not compared with the members
  // that follow.
  contents.memberCount = header[2];

  MemberTrailer trailer;
  while (!stream.Eof()) {
    if (!ReadKoraRecord(stream, record, trailer.bytes)) {
      contents.fault =
          "ends inside the record of member " + std::to_string(contents.members.size() + 1);
      return contents;
    }
    // A member is added only once its whole record has been read, so `members` and `keys.names`
    // keep the same length and order.
    KoraMember& member = contents.members.emplace_back();
    const std::string scrambledName = FirstText(record);
    member.name = UnscrambleText(scrambledName);
    contents.keys.names.push_back(ScrambleKeyOf(scrambledName));
    // Texts after the name are kept as stored, without unscrambling.
    if (record.texts.size() > 1)
      member.extraTexts.assign(record.texts.begin() + 1, record.texts.end());
    member.memberNumber = trailer.MemberNumber();
    member.securityLevel = trailer.SecurityLevel();
    member.expiryDate = trailer.ExpiryDate();
    member.actionCode = trailer.ActionCode();
  }
  return contents;
}

}  // namespace merlan
