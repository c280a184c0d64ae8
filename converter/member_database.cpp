#include "converter/member_database.h"

#include <utility>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/scrambler.h"

namespace merlan {

KoraHeader ValidateKoraHeader(KoraStream& stream, std::string_view signature) {
  stream.Seek(0);
  std::span<std::uint8_t> noTrailer;
  const auto refused = [](KoraFault fault, std::string found = {}, std::size_t cutRecord = 0) {
    return KoraHeader{false, 0, fault, std::move(found), cutRecord};
  };
  if (stream.Eof()) return refused(KoraFault::kEmpty);

  const auto kind = ReadKoraRecord(stream, noTrailer);
  if (!kind) return refused(KoraFault::kCutShort, {}, 1);
  const std::string kindTag = UnscrambleText(KoraRecordText(*kind, 1));
  if (kindTag != UnscrambleText(signature)) return refused(KoraFault::kOtherKind, kindTag);

  // Both sides are shown day first, so the comparison holds exactly for MM-DD-YYYY.
  const auto date = ReadKoraRecord(stream, noTrailer);
  if (!date) return refused(KoraFault::kCutShort, {}, 2);
  const std::string buildDate = UnscrambleText(DecodeBuildInfo(BuildInfo()).scrambledDateText);
  const std::string madeFor = UnscrambleText(KoraRecordText(*date, 1));
  if (SwapDayMonth(madeFor) != buildDate) return refused(KoraFault::kOtherBuild, madeFor);

  const auto count = ReadKoraRecord(stream, noTrailer);
  if (!count) return refused(KoraFault::kCutShort, {}, 3);
  return {true, ParseMemberCount(KoraRecordText(*count, 1)), KoraFault::kNone, {}, 0};
}

}  // namespace merlan
