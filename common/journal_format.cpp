/*
 * Turns the run journal's header and entries into bytes and back, and checks the bytes read before
 * their values are used. On the way out, AppendJournalEntry gathers entries in one buffer, and
 * EncodeJournalHeader makes the header that states their count and size. On the way in,
 * ReadJournalHeader must succeed first, because ReadJournalEntries sizes its buffer from that
 * header. CheckJournalEntries then proves the structure that ForEachJournalEntry walks without
 * bounds checks of its own. Damage is returned as a JournalProblem, which DamageText puts into
 * words.
 */
#include "common/journal_format.h"

#include <algorithm>

#include "common/user_extension_file.h"
#include "common/xxhash64.h"

namespace merlan {
namespace {

namespace at = journal_layout;

// One hash serves the header, its separately checked parts and the entries, for writing and
// reading alike; with another one, journals already on disk would fail their checks.
std::uint64_t Checksum(std::span<const std::uint8_t> bytes) {
  return XxHash64(bytes);
}

// Reads the seven bytes the start takes in either layout. The journal holds nothing for the fourth
// DateTime value, so it is set to 0.
DateTime LoadStart(const std::uint8_t* time) {
  return DateTime{LoadU16(time), time[2], time[3], 0, time[4], time[5], time[6]};
}

}  // namespace

const std::array<std::uint8_t, journal_layout::kSignatureSize> kJournalSignature = {
    'M', 'E', 'R', 'L', 'A', 'N', ' ', 'J', 'O', 'U', 'R', 'N', 'A', 'L', ' ', '2'};
// Differs from the current signature in its last byte alone, so only a comparison of all 16 bytes
// tells the layouts apart.
const std::array<std::uint8_t, journal_layout::kSignatureSize> kEarlierJournalSignature = {
    'M', 'E', 'R', 'L', 'A', 'N', ' ', 'J', 'O', 'U', 'R', 'N', 'A', 'L', ' ', '1'};

// The buffer starts zeroed, so gaps and the tail up to 512 stay zero without being written. The
// state byte lies outside all three checksums, which lets a later change of state leave bytes
// 0-127 as they are.
std::array<std::uint8_t, journal_layout::kHeaderSize> EncodeJournalHeader(
    const JournalHeader& header) {
  std::array<std::uint8_t, at::kHeaderSize> bytes{};
  std::copy(kJournalSignature.begin(), kJournalSignature.end(), bytes.begin());
  std::uint8_t* time = &bytes[at::kStart];
  StoreU16(time, static_cast<std::uint16_t>(header.start.year));
  const int parts[] = {header.start.month, header.start.day, header.start.hour, header.start.minute,
                       header.start.second};
  // The parts land at bytes 18 to 22, after the two-byte year at 16; byte 23 keeps its zero.
  for (std::size_t i = 0; i < std::size(parts); ++i)
    time[2 + i] = static_cast<std::uint8_t>(parts[i]);
  bytes[at::kState] = static_cast<std::uint8_t>(header.state);
  // Slots are 8 bytes apart, in UserFile order: file 3 has its lengths at 48 (before), 80 (append
  // start) and 152 (after).
  for (std::size_t file = 0; file < at::kLengthSlots; ++file) {
    StoreI64(&bytes[at::kBefore + 8 * file], header.before[file]);
    StoreI64(&bytes[at::kAppendStart + 8 * file], header.appendStart[file]);
    StoreI64(&bytes[at::kAfter + 8 * file], header.after[file]);
  }
  StoreI64(&bytes[at::kAppended], header.appended);
  StoreU64(&bytes[at::kBase], header.base);
  StoreI64(&bytes[at::kEntryCount], header.entryCount);
  StoreI64(&bytes[at::kEntryBytes], header.entryBytes);
  // Without the extension not even its checksum is written: one non-zero byte in 176-207 makes the
  // decoder expect a valid extension there.
  if (header.extension.recordSize > 0) {
    StoreI64(&bytes[at::kExtension], header.extension.recordSize);
    StoreI64(&bytes[at::kExtension + 8], header.extension.before);
    StoreI64(&bytes[at::kExtension + 16], header.extension.appendStart);
    StoreU64(
        &bytes[at::kExtensionCheck],
        Checksum(std::span(bytes).subspan(at::kExtension, at::kExtensionCheck - at::kExtension)));
  }
  // Must follow the stores into bytes 0-119, which it covers.
  StoreU64(&bytes[at::kHeaderCheck], Checksum(std::span(bytes).first(at::kHeaderCheck)));
  StoreU64(&bytes[at::kAfterCheck],
           Checksum(std::span(bytes).subspan(at::kAfter, at::kAfterCheck - at::kAfter)));
  return bytes;
}

// The division counts whole user records before the appends and drops a partial one. With 10 such
// users, 3 appended and a record size of 64, the result is 13 * 64 = 832; with a record size of 0
// it is 0.
std::int64_t ExtensionLengthAfter(const JournalHeader& header) {
  const std::int64_t users =
      header.appendStart[IndexOf(UserFile::kUsers)] / static_cast<std::int64_t>(kUserRecordSize);
  return (users + header.appended) * header.extension.recordSize;
}

// Hashes the path's bytes as given, so two spellings of one path give different tags.
std::uint64_t BaseTag(const std::string& usersPath) {
  return XxHash64(
      std::span(reinterpret_cast<const std::uint8_t*>(usersPath.data()), usersPath.size()));
}

// Each range's old and next must be equally long, since only old's size is stored and readers use
// it for both. Offsets, sizes and the number of ranges must fit in 16 bits. The spans must not
// point into `entries`, which may move as it grows.
void AppendJournalEntry(std::vector<std::uint8_t>& entries, UserFile file, std::int64_t offset,
                        std::span<const JournalRange> ranges) {
  const std::size_t start = entries.size();
  // Room for the head is taken now and filled in later, once the entry's length is known.
  entries.resize(start + at::kEntryHeadSize);
  for (const JournalRange& range : ranges) {
    const std::size_t from = entries.size();
    entries.resize(from + at::kRangeHeadSize);
    StoreU16(&entries[from], static_cast<std::uint16_t>(range.offset));
    StoreU16(&entries[from + 2], static_cast<std::uint16_t>(range.old.size()));
    entries.insert(entries.end(), range.old.begin(), range.old.end());
    entries.insert(entries.end(), range.next.begin(), range.next.end());
  }
  // Counts the checksum that is still to be added: one range of 4 bytes gives 16 + 4 + 4 + 4 + 8 =
  // 36.
  const std::size_t length = entries.size() + at::kEntryCheckSize - start;
  std::uint8_t* head = &entries[start];
  head[0] = static_cast<std::uint8_t>(file);
  head[1] = 0;
  StoreU16(head + 2, static_cast<std::uint16_t>(ranges.size()));
  StoreU32(head + 4, static_cast<std::uint32_t>(length));
  StoreI64(head + 8, offset);
  // Taken before the buffer grows, so it covers exactly the head and the ranges. The resize after
  // it may move the buffer, and `head` must not be used from there on.
  const std::uint64_t check = Checksum(std::span(entries).subspan(start));
  entries.resize(entries.size() + at::kEntryCheckSize);
  StoreU64(&entries[entries.size() - at::kEntryCheckSize], check);
}

// Hops from entry to entry by the stored length at byte 4. The entries must be whole, as the
// lengths are not checked here and one of 0 would never advance.
std::int64_t CountJournalEntries(std::span<const std::uint8_t> entries) {
  std::int64_t count = 0;
  for (std::size_t offset = 0; offset < entries.size(); ++count)
    offset += LoadU32(&entries[offset + 4]);
  return count;
}

std::string DamageText(const JournalProblem& problem) {
  const std::string byte = std::to_string(problem.at);
  switch (problem.damage) {
    case JournalDamage::kCutShort:
      return "it is cut short at byte " + byte;
    case JournalDamage::kSignature:
      return "it has a wrong signature";
    case JournalDamage::kHeaderCheck:
      return "its header fails its checksum";
    case JournalDamage::kEntryCheck:
      return "its entry at byte " + byte + " fails its checksum";
    case JournalDamage::kEntryKind:
      return "its entry at byte " + byte + " is of no known kind";
    case JournalDamage::kNone:
      break;
  }
  return "";
}

// The checks go from the signature to the checksums to the values, so a field is read only after
// the bytes holding it were found present. On a problem `header` may be partly filled and must not
// be used.
JournalProblem DecodeJournalHeader(std::span<const std::uint8_t> bytes, std::int64_t fileSize,
                                   JournalHeader& header) {
  const std::size_t readable = std::min(bytes.size(), at::kHeaderSize);
  if (readable < at::kSignatureSize ||
      !std::equal(kJournalSignature.begin(), kJournalSignature.end(), bytes.begin())) {
    // A short file that agrees with the signature as far as it goes counts as cut short, an empty
    // one included; a short file that differs has a wrong signature.
    if (readable < at::kSignatureSize &&
        std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(readable),
                   kJournalSignature.begin())) {
      return {JournalDamage::kCutShort, fileSize};
    }
    return {JournalDamage::kSignature, 0};
  }
  if (readable < at::kHeaderSize) return {JournalDamage::kCutShort, fileSize};
  if (LoadU64(&bytes[at::kHeaderCheck]) != Checksum(bytes.first(at::kHeaderCheck))) {
    return {JournalDamage::kHeaderCheck, 0};
  }
  // The header checksum does not cover the state, so its range is tested here; kUndone is the
  // highest value.
  if (bytes[at::kState] > static_cast<std::uint8_t>(JournalState::kUndone)) {
    return {JournalDamage::kHeaderCheck, static_cast<std::int64_t>(at::kState)};
  }
  header.state = static_cast<JournalState>(bytes[at::kState]);
  // The lengths after the run count only from its completion on.
  if (HasCompleted(header.state) &&
      LoadU64(&bytes[at::kAfterCheck]) !=
          Checksum(bytes.subspan(at::kAfter, at::kAfterCheck - at::kAfter))) {
    return {JournalDamage::kHeaderCheck, static_cast<std::int64_t>(at::kAfter)};
  }
  header.start = LoadStart(&bytes[at::kStart]);
  for (std::size_t file = 0; file < at::kLengthSlots; ++file) {
    header.before[file] = LoadI64(&bytes[at::kBefore + 8 * file]);
    header.appendStart[file] = LoadI64(&bytes[at::kAppendStart + 8 * file]);
    // Loaded in every state, though verified only when HasCompleted holds; check that before using
    // these lengths.
    header.after[file] = LoadI64(&bytes[at::kAfter + 8 * file]);
  }
  header.appended = LoadI64(&bytes[at::kAppended]);
  header.base = LoadU64(&bytes[at::kBase]);
  header.entryCount = LoadI64(&bytes[at::kEntryCount]);
  header.entryBytes = LoadI64(&bytes[at::kEntryBytes]);
  const std::span<const std::uint8_t> extension =
      bytes.subspan(at::kExtension, at::kExtensionCheck + 8 - at::kExtension);
  // Cleared first, so that a header used before does not keep an older extension.
  header.extension = {};
  // Looks at all 32 bytes, checksum included: all zero means the base has no extension.
  if (std::any_of(extension.begin(), extension.end(), [](std::uint8_t b) { return b != 0; })) {
    if (LoadU64(&bytes[at::kExtensionCheck]) !=
        Checksum(extension.first(at::kExtensionCheck - at::kExtension))) {
      return {JournalDamage::kHeaderCheck, static_cast<std::int64_t>(at::kExtension)};
    }
    header.extension = {LoadI64(&bytes[at::kExtension]), LoadI64(&bytes[at::kExtension + 8]),
                        LoadI64(&bytes[at::kExtension + 16])};
    // A matching checksum shows only that the bytes are as written, so the values are still held
    // to their limits. A record size of 0 is refused here, since absence is written as all zeros.
    if (header.extension.recordSize <= 0 ||
        header.extension.recordSize > static_cast<std::int64_t>(kLargestExtensionSize) ||
        header.extension.before < 0 || header.extension.appendStart < 0) {
      return {JournalDamage::kHeaderCheck, static_cast<std::int64_t>(at::kExtension)};
    }
  }
  // With a file of 600 bytes, 88 are left after the header, so entryBytes of 100 means cut short.
  // Negative numbers are header damage instead. Bytes beyond the stated entries are accepted.
  if (header.entryBytes < 0 || header.entryCount < 0 ||
      header.entryBytes > fileSize - static_cast<std::int64_t>(at::kHeaderSize)) {
    if (header.entryBytes >= 0 && header.entryCount >= 0) {
      return {JournalDamage::kCutShort, fileSize};
    }
    return {JournalDamage::kHeaderCheck, 0};
  }
  return {};
}

// The size is refreshed first because it limits the read and is what the decoder measures the
// entries against. A file under 512 bytes is passed on at its real length, so that it is reported
// as cut short or wrongly signed.
JournalProblem ReadJournalHeader(RecordFile& journal, JournalHeader& header) {
  journal.RefreshSize();
  const std::int64_t size = journal.SizeInBytes();
  std::array<std::uint8_t, at::kHeaderSize> bytes{};
  const auto readable = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(at::kHeaderSize)));
  journal.SeekToByte(0);
  journal.ReadUnbuffered(std::span(bytes).first(readable));
  return DecodeJournalHeader(std::span(bytes).first(readable), size, header);
}

// Compares the raw byte, so a value that is no JournalState counts as unsettled, like a running or
// undoing one.
bool EarlierJournal::settled() const {
  return state == static_cast<std::uint8_t>(JournalState::kComplete) ||
         state == static_cast<std::uint8_t>(JournalState::kRolledBack) ||
         state == static_cast<std::uint8_t>(JournalState::kUndone);
}

// Needs at least 101 bytes to reach the state at offset 100; testing the size first also keeps the
// signature comparison inside the span.
std::optional<EarlierJournal> DecodeEarlierJournal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= at::kEarlierState ||
      !std::equal(kEarlierJournalSignature.begin(), kEarlierJournalSignature.end(),
                  bytes.begin())) {
    return std::nullopt;
  }
  return EarlierJournal{bytes[at::kEarlierState], LoadStart(&bytes[at::kStart])};
}

bool IsSettledEarlierJournal(RecordFile& journal) {
  journal.RefreshSize();
  std::array<std::uint8_t, at::kEarlierHeaderSize> bytes{};
  const auto readable = static_cast<std::size_t>(
      std::min<std::int64_t>(journal.SizeInBytes(), static_cast<std::int64_t>(bytes.size())));
  journal.SeekToByte(0);
  journal.ReadUnbuffered(std::span(bytes).first(readable));
  const std::optional<EarlierJournal> earlier =
      DecodeEarlierJournal(std::span(bytes).first(readable));
  return earlier && earlier->settled();
}

// Problems are placed by their byte in the file, not in the span: an entry that follows a first
// one of 36 bytes is reported at 512 + 36 = 548.
JournalProblem CheckJournalEntries(std::span<const std::uint8_t> bytes, std::int64_t count) {
  std::size_t offset = 0;
  for (std::int64_t number = 0; number < count; ++number) {
    const std::int64_t where = static_cast<std::int64_t>(at::kHeaderSize + offset);
    if (bytes.size() - offset < at::kEntryHeadSize + at::kEntryCheckSize) {
      return {JournalDamage::kCutShort, where};
    }
    const std::uint8_t* head = bytes.data() + offset;
    const std::size_t length = LoadU32(head + 4);
    // The lower limit keeps the subtractions of the checksum size from wrapping and makes each
    // pass advance; the upper one keeps the entry inside the span, so `offset` never passes its
    // end.
    if (length < at::kEntryHeadSize + at::kEntryCheckSize || length > bytes.size() - offset) {
      return {JournalDamage::kEntryCheck, where};
    }
    const std::span<const std::uint8_t> entry = bytes.subspan(offset, length);
    const std::uint64_t check = LoadU64(&entry[length - at::kEntryCheckSize]);
    if (check != Checksum(entry.first(length - at::kEntryCheckSize))) {
      return {JournalDamage::kEntryCheck, where};
    }
    // Checked whole: what it says of its ranges must fit it and its record.
    if (head[0] >= kUserFileCount) return {JournalDamage::kEntryKind, where};
    // The cast relies on the kind check just above.
    const std::size_t recordSize = RecordSizeOf(static_cast<UserFile>(head[0]));
    std::size_t inside = at::kEntryHeadSize;
    for (std::size_t i = 0, ranges = LoadU16(head + 2); i < ranges; ++i) {
      if (inside + at::kRangeHeadSize > length - at::kEntryCheckSize) {
        return {JournalDamage::kEntryKind, where};
      }
      const std::size_t from = LoadU16(head + inside);
      const std::size_t size = LoadU16(head + inside + 2);
      // The size counts twice, for the old bytes and the new.
      inside += at::kRangeHeadSize + 2 * size;
      // The range must fit both the record it is written to and the entry that holds it. In a
      // record of 256 bytes, offset 250 with size 10 would end at 260 and is refused.
      if (size == 0 || from + size > recordSize || inside > length - at::kEntryCheckSize) {
        return {JournalDamage::kEntryKind, where};
      }
    }
    // The ranges must fill the entry exactly. One without ranges passes only at the smallest
    // length, 24.
    if (inside != length - at::kEntryCheckSize) return {JournalDamage::kEntryKind, where};
    offset += length;
  }
  // Bytes left after the counted entries mean that the count and the byte total disagree.
  if (offset != bytes.size()) {
    return {JournalDamage::kEntryKind, static_cast<std::int64_t>(at::kHeaderSize + offset)};
  }
  return {};
}

// `contents.header` must come from a successful ReadJournalHeader on the same file, which has
// bounded entryBytes by the file's size.
JournalProblem ReadJournalEntries(RecordFile& journal, JournalContents& contents) {
  const JournalHeader& header = contents.header;
  contents.entries.assign(static_cast<std::size_t>(header.entryBytes), 0);
  journal.SeekToByte(static_cast<std::int64_t>(at::kHeaderSize));
  // With no bytes the read is skipped but the check still runs: a count of 1 is then reported as
  // cut short at byte 512.
  if (!contents.entries.empty()) journal.ReadUnbuffered(contents.entries);
  return CheckJournalEntries(contents.entries, header.entryCount);
}

std::string JournalStartText(const DateTime& start) {
  // Built by appending, which GCC 12 reads without a false overlap warning at -O3.
  std::string text;
  // Pads with zeros on the left up to `digits` and never cuts a longer number. The 5th of March
  // 1996 at 9:07 becomes "05-03-1996 09:07".
  const auto append = [&text](int value, int digits, const char* after) {
    const std::string number = std::to_string(value);
    text.append(number.size() < static_cast<std::size_t>(digits) ? digits - number.size() : 0, '0');
    text += number;
    text += after;
  };
  append(start.day, 2, "-");
  append(start.month, 2, "-");
  append(start.year, 4, " ");
  append(start.hour, 2, ":");
  append(start.minute, 2, "");
  return text;
}

}  // namespace merlan
