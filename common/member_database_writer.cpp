/*
 * Builds the bytes of a member database in memory, appending each part to one growing vector.
 * KoraDatabase writes the header records first and then one record per member, and both go through
 * AppendKoraRecord, which lays out counts and lengths. Texts are scrambled before they get there,
 * so a stored length is that of the scrambled text.
 */
#include "common/member_database_writer.h"

#include <algorithm>

#include "common/build_info.h"
#include "common/network_constants.h"
#include "common/scrambler.h"

namespace merlan {
namespace {

std::string Scrambled(std::string_view plain, std::optional<std::uint8_t> key) {
  return key ? ScrambleTextWithKey(plain, *key) : ScrambleText(plain);
}

}  // namespace

void AppendKoraRecord(std::vector<std::uint8_t>& out, std::span<const std::string> texts,
                      std::span<const std::uint8_t> trailer) {
  // The count and each length take one byte, so both must stay within 255; a name of 254
  // characters just fits, as scrambling puts a key character in front.
  out.push_back(static_cast<std::uint8_t>(texts.size()));
  for (const std::string& text : texts) {
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  out.insert(out.end(), trailer.begin(), trailer.end());
}

void AppendKoraMember(std::vector<std::uint8_t>& out, const KoraMember& member,
                      std::optional<std::uint8_t> nameKey) {
  std::vector<std::string> texts{Scrambled(member.name, nameKey)};
  texts.insert(texts.end(), member.extraTexts.begin(), member.extraTexts.end());
  AppendKoraRecord(out, texts,
                   EncodeMemberTrailer(member.memberNumber, member.securityLevel, member.expiryDate,
                                       member.actionCode));
}

void AppendKoraHeader(std::vector<std::uint8_t>& out, std::string_view kindTag,
                      std::string_view buildDate, std::string_view memberCount,
                      const KoraKeys& keys) {
  const std::string texts[] = {Scrambled(kindTag, keys.kindTag),
                               Scrambled(buildDate, keys.buildDate), std::string(memberCount)};
  // Each header text is a record of its own without a trailer, so a count of "12" becomes the
  // bytes 1, 2, '1', '2'.
  for (const std::string& text : texts)
    AppendKoraRecord(out, {&text, 1}, {});
}

std::vector<std::uint8_t> KoraDatabase(std::span<const KoraMember> members, const KoraKeys& keys) {
  std::vector<std::uint8_t> out;
  AppendKoraHeader(out, kKindTag, BuildDateText(), std::to_string(members.size()), keys);
  for (std::size_t index = 0; index < members.size(); ++index) {
    // Members past the end of keys.names get no key and so a random one.
    AppendKoraMember(out, members[index],
                     index < keys.names.size() ? keys.names[index] : std::nullopt);
  }
  return out;
}

}  // namespace merlan
