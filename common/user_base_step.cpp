/*
 * Applies the in-step rule to bare file lengths, opening no file. CheckStep divides lengths by
 * record sizes and lists what departs: USERS.BBS first, then the index, then the side files in the
 * order of kUserFiles. The two queries only walk that list, so FirstFault passes over notes and
 * gives the earliest fault.
 */
#include "common/user_base_step.h"

namespace merlan {

std::optional<Departure> StepCheck::FirstFault() const {
  for (const Departure& departure : departures) {
    if (departure.fault()) return departure;
  }
  return std::nullopt;
}

bool StepCheck::FaultBesideIndex() const {
  for (const Departure& departure : departures) {
    if (departure.fault() && departure.file != UserFile::kIndex) return true;
  }
  return false;
}

StepCheck CheckStep(const FileLengths& lengths, const RecordSizes& sizes) {
  StepCheck check;
  const auto records = [&](UserFile file) { return lengths[IndexOf(file)] / sizes.of(file); };
  const auto part = [&](UserFile file) { return lengths[IndexOf(file)] % sizes.of(file); };
  check.users = records(UserFile::kUsers);
  const auto depart = [&](StepDeparture kind, UserFile file) {
    check.departures.push_back({kind, file, records(file), part(file)});
  };
  if (part(UserFile::kUsers) != 0) depart(StepDeparture::kUsersPartRecord, UserFile::kUsers);
  // Compared in bytes rather than whole records, so an index with one entry per user and a few
  // bytes more departs too.
  if (lengths[IndexOf(UserFile::kIndex)] != check.users * sizes.of(UserFile::kIndex)) {
    depart(StepDeparture::kIndexNotOnePerUser, UserFile::kIndex);
  }
  for (const UserFileKind& kind : kUserFiles) {
    if (!kind.sideFile) continue;
    const std::int64_t whole = records(kind.file);
    if (whole > check.users) {
      depart(StepDeparture::kSideFileLonger, kind.file);
    } else if (whole < check.users) {
      depart(StepDeparture::kSideFileShorter, kind.file);
    } else if (part(kind.file) != 0) {
      // Reached only when the whole counts are equal; a longer or shorter file has its leftover
      // bytes in partBytes of its one departure.
      depart(StepDeparture::kSidePartRecord, kind.file);
    }
  }
  return check;
}

}  // namespace merlan
