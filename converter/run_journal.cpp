#include "converter/run_journal.h"

#include <cerrno>
#include <string_view>

#include "common/little_endian.h"
#include "common/xxhash64.h"
#include "platform/directory.h"
#include "platform/fatal_error.h"

namespace merlan {
namespace {

namespace at = journal_layout;

// The entries go out in pieces of this size.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

void WriteEntries(RecordFile& file, std::int64_t from, std::span<const std::uint8_t> entries) {
  for (std::size_t done = 0; done < entries.size(); done += kWritePiece) {
    file.SeekToByte(from + static_cast<std::int64_t>(done));
    file.Write(entries.subspan(done, std::min(kWritePiece, entries.size() - done)));
  }
}

}  // namespace

const std::array<std::uint8_t, journal_layout::kSignatureSize> kJournalSignature = {
    'M', 'E', 'R', 'L', 'A', 'N', ' ', 'J', 'O', 'U', 'R', 'N', 'A', 'L', ' ', '2'};

std::size_t RecordSizeOf(UserFile file) {
  switch (file) {
    case UserFile::kUsers:
      return kUserRecordSize;
    case UserFile::kIndex:
      return kIndexRecordSize;
    case UserFile::kUserXi:
      return kUserXiRecordSize;
    case UserFile::kLastRead:
      return kLastReadRecordSize;
  }
  return 1;
}

const char* NameOf(UserFile file) {
  switch (file) {
    case UserFile::kUsers:
      return kUsersFileName;
    case UserFile::kIndex:
      return kIndexFileName;
    case UserFile::kUserXi:
      return kUserXiFileName;
    case UserFile::kLastRead:
      return kLastReadFileName;
  }
  return "";
}

std::array<std::uint8_t, journal_layout::kHeaderSize> EncodeJournalHeader(
    const JournalHeader& header) {
  std::array<std::uint8_t, at::kHeaderSize> bytes{};
  std::copy(kJournalSignature.begin(), kJournalSignature.end(), bytes.begin());
  std::uint8_t* time = &bytes[at::kStart];
  StoreU16(time, static_cast<std::uint16_t>(header.start.year));
  const int parts[] = {header.start.month, header.start.day, header.start.hour, header.start.minute,
                       header.start.second};
  for (std::size_t i = 0; i < std::size(parts); ++i)
    time[2 + i] = static_cast<std::uint8_t>(parts[i]);
  bytes[at::kState] = static_cast<std::uint8_t>(header.state);
  for (std::size_t file = 0; file < kUserFileCount; ++file) {
    StoreI64(&bytes[at::kBefore + 8 * file], header.before[file]);
    StoreI64(&bytes[at::kAppendStart + 8 * file], header.appendStart[file]);
    StoreI64(&bytes[at::kAfter + 8 * file], header.after[file]);
  }
  StoreI64(&bytes[at::kAppended], header.appended);
  StoreU64(&bytes[at::kBase], header.base);
  StoreI64(&bytes[at::kEntryCount], header.entryCount);
  StoreI64(&bytes[at::kEntryBytes], header.entryBytes);
  StoreU64(&bytes[at::kHeaderCheck], XxHash64(std::span(bytes).first(at::kHeaderCheck)));
  StoreU64(&bytes[at::kAfterCheck],
           XxHash64(std::span(bytes).subspan(at::kAfter, at::kAfterCheck - at::kAfter)));
  return bytes;
}

std::uint64_t BaseTag(const std::string& usersPath) {
  return XxHash64(
      std::span(reinterpret_cast<const std::uint8_t*>(usersPath.data()), usersPath.size()));
}

void AppendJournalEntry(std::vector<std::uint8_t>& entries, UserFile file, std::int64_t offset,
                        std::span<const JournalRange> ranges) {
  const std::size_t start = entries.size();
  entries.resize(start + at::kEntryHeadSize);
  for (const JournalRange& range : ranges) {
    const std::size_t from = entries.size();
    entries.resize(from + at::kRangeHeadSize);
    StoreU16(&entries[from], static_cast<std::uint16_t>(range.offset));
    StoreU16(&entries[from + 2], static_cast<std::uint16_t>(range.old.size()));
    entries.insert(entries.end(), range.old.begin(), range.old.end());
    entries.insert(entries.end(), range.next.begin(), range.next.end());
  }
  const std::size_t length = entries.size() + at::kEntryCheckSize - start;
  std::uint8_t* head = &entries[start];
  head[0] = static_cast<std::uint8_t>(file);
  head[1] = 0;
  StoreU16(head + 2, static_cast<std::uint16_t>(ranges.size()));
  StoreU32(head + 4, static_cast<std::uint32_t>(length));
  StoreI64(head + 8, offset);
  const std::uint64_t check = XxHash64(std::span(entries).subspan(start));
  entries.resize(entries.size() + at::kEntryCheckSize);
  StoreU64(&entries[entries.size() - at::kEntryCheckSize], check);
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

JournalProblem ReadJournalHeader(RecordFile& journal, JournalHeader& header) {
  journal.RefreshSize();
  const std::int64_t size = journal.SizeInBytes();
  std::array<std::uint8_t, at::kHeaderSize> bytes{};
  const auto readable = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(at::kHeaderSize)));
  journal.SeekToByte(0);
  journal.ReadUnbuffered(std::span(bytes).first(readable));
  if (readable < at::kSignatureSize ||
      !std::equal(kJournalSignature.begin(), kJournalSignature.end(), bytes.begin())) {
    if (readable < at::kSignatureSize &&
        std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(readable),
                   kJournalSignature.begin())) {
      return {JournalDamage::kCutShort, size};
    }
    return {JournalDamage::kSignature, 0};
  }
  if (readable < at::kHeaderSize) return {JournalDamage::kCutShort, size};
  if (LoadU64(&bytes[at::kHeaderCheck]) != XxHash64(std::span(bytes).first(at::kHeaderCheck))) {
    return {JournalDamage::kHeaderCheck, 0};
  }
  if (bytes[at::kState] > static_cast<std::uint8_t>(JournalState::kUndone)) {
    return {JournalDamage::kHeaderCheck, static_cast<std::int64_t>(at::kState)};
  }
  header.state = static_cast<JournalState>(bytes[at::kState]);
  // The lengths after the run count only from its completion on.
  const bool completed = header.state == JournalState::kComplete ||
                         header.state == JournalState::kUndoing ||
                         header.state == JournalState::kUndone;
  if (completed &&
      LoadU64(&bytes[at::kAfterCheck]) !=
          XxHash64(std::span(bytes).subspan(at::kAfter, at::kAfterCheck - at::kAfter))) {
    return {JournalDamage::kHeaderCheck, static_cast<std::int64_t>(at::kAfter)};
  }
  const std::uint8_t* time = &bytes[at::kStart];
  header.start = DateTime{LoadU16(time), time[2], time[3], 0, time[4], time[5], time[6]};
  for (std::size_t file = 0; file < kUserFileCount; ++file) {
    header.before[file] = LoadI64(&bytes[at::kBefore + 8 * file]);
    header.appendStart[file] = LoadI64(&bytes[at::kAppendStart + 8 * file]);
    header.after[file] = LoadI64(&bytes[at::kAfter + 8 * file]);
  }
  header.appended = LoadI64(&bytes[at::kAppended]);
  header.base = LoadU64(&bytes[at::kBase]);
  header.entryCount = LoadI64(&bytes[at::kEntryCount]);
  header.entryBytes = LoadI64(&bytes[at::kEntryBytes]);
  const std::int64_t end = static_cast<std::int64_t>(at::kHeaderSize) + header.entryBytes;
  if (header.entryBytes < 0 || header.entryCount < 0) return {JournalDamage::kHeaderCheck, 0};
  if (size < end) return {JournalDamage::kCutShort, size};
  return {};
}

bool IsSettledEarlierJournal(RecordFile& journal) {
  constexpr std::string_view kEarlier = "MERLAN JOURNAL 1";
  constexpr std::size_t kEarlierState = 100;
  journal.RefreshSize();
  if (journal.SizeInBytes() <= static_cast<std::int64_t>(kEarlierState)) return false;
  std::array<std::uint8_t, kEarlierState + 1> bytes{};
  journal.SeekToByte(0);
  journal.ReadUnbuffered(bytes);
  if (!std::equal(kEarlier.begin(), kEarlier.end(), bytes.begin())) return false;
  const std::uint8_t state = bytes[kEarlierState];
  return state == static_cast<std::uint8_t>(JournalState::kComplete) ||
         state == static_cast<std::uint8_t>(JournalState::kRolledBack) ||
         state == static_cast<std::uint8_t>(JournalState::kUndone);
}

JournalProblem ReadJournalEntries(RecordFile& journal, JournalContents& contents) {
  const JournalHeader& header = contents.header;
  contents.entries.assign(static_cast<std::size_t>(header.entryBytes), 0);
  journal.SeekToByte(static_cast<std::int64_t>(at::kHeaderSize));
  if (!contents.entries.empty()) journal.ReadUnbuffered(contents.entries);
  const std::span<const std::uint8_t> bytes = contents.entries;
  std::size_t offset = 0;
  for (std::int64_t number = 0; number < header.entryCount; ++number) {
    const std::int64_t where = static_cast<std::int64_t>(at::kHeaderSize + offset);
    if (bytes.size() - offset < at::kEntryHeadSize + at::kEntryCheckSize) {
      return {JournalDamage::kCutShort, where};
    }
    const std::uint8_t* head = bytes.data() + offset;
    const std::size_t length = LoadU32(head + 4);
    if (length < at::kEntryHeadSize + at::kEntryCheckSize || length > bytes.size() - offset) {
      return {JournalDamage::kEntryCheck, where};
    }
    const std::span<const std::uint8_t> entry = bytes.subspan(offset, length);
    const auto check = LoadU64(&entry[length - at::kEntryCheckSize]);
    if (check != XxHash64(entry.first(length - at::kEntryCheckSize))) {
      return {JournalDamage::kEntryCheck, where};
    }
    // Checked whole: what it says of its ranges must fit it and its record.
    if (head[0] >= kUserFileCount) return {JournalDamage::kEntryKind, where};
    const std::size_t recordSize = RecordSizeOf(static_cast<UserFile>(head[0]));
    std::size_t inside = at::kEntryHeadSize;
    for (std::size_t i = 0, count = LoadU16(head + 2); i < count; ++i) {
      if (inside + at::kRangeHeadSize > length - at::kEntryCheckSize) {
        return {JournalDamage::kEntryKind, where};
      }
      const std::size_t from = LoadU16(head + inside);
      const std::size_t size = LoadU16(head + inside + 2);
      inside += at::kRangeHeadSize + 2 * size;
      if (size == 0 || from + size > recordSize || inside > length - at::kEntryCheckSize) {
        return {JournalDamage::kEntryKind, where};
      }
    }
    if (inside != length - at::kEntryCheckSize) return {JournalDamage::kEntryKind, where};
    offset += length;
  }
  if (offset != bytes.size()) {
    return {JournalDamage::kEntryKind, static_cast<std::int64_t>(at::kHeaderSize + offset)};
  }
  return {};
}

int RunJournal::MakeTemporary(const std::string& temporaryPath, const JournalHeader& header,
                              std::int64_t entryBytes) {
  // One that a run killed while it made its journal left behind.
  RemoveIfPresent(temporaryPath);
  if (const int error = file_.CreatePrivate(temporaryPath, 1); error != 0) {
    ThrowFileError(error, "cannot create", temporaryPath);
  }
  header_ = header;
  header_.entryCount = 0;
  header_.entryBytes = entryBytes;
  const std::int64_t total = static_cast<std::int64_t>(at::kHeaderSize) + entryBytes;
  if (const int error = file_.Reserve(0, total); error == ENOSPC || error == EDQUOT) {
    file_.CloseAndRemove();
    return error;
  }
  return 0;
}

int RunJournal::WriteAndPublish(const std::string& path, const std::string& temporaryPath,
                                const std::function<void(JournalEntryWriter&)>& fill) {
  try {
    JournalEntryWriter writer(file_, static_cast<std::int64_t>(at::kHeaderSize));
    fill(writer);
    writer.Flush();
    // The count of entries is known once they are written; the header follows them.
    header_.entryCount = writer.count();
    header_.entryBytes = writer.bytes();
    file_.SeekToByte(0);
    file_.Write(EncodeJournalHeader(header_));
    // Whole on the disk before it takes the name that the next run looks for.
    file_.Sync();
  } catch (...) {
    file_.CloseAndRemove();
    throw;
  }
  RenameFile(temporaryPath, path);
  SyncDirectory(ParentDirectory(path));
  return 0;
}

void JournalEntryWriter::Add(UserFile file, std::int64_t offset,
                             std::span<const JournalRange> ranges) {
  // Room for a piece and the entry that fills it, so that the piece is never moved.
  if (piece_.capacity() == 0) piece_.reserve(kWritePiece + kWritePiece / 8);
  const std::size_t before = piece_.size();
  AppendJournalEntry(piece_, file, offset, ranges);
  ++count_;
  bytes_ += static_cast<std::int64_t>(piece_.size() - before);
  if (piece_.size() >= kWritePiece) Flush();
}

void JournalEntryWriter::AddMade(std::span<const std::uint8_t> entries) {
  for (std::size_t offset = 0; offset < entries.size(); ++count_)
    offset += LoadU32(&entries[offset + 4]);
  bytes_ += static_cast<std::int64_t>(entries.size());
  // A few entries join the piece; many go out as they are.
  if (piece_.size() + entries.size() <= kWritePiece) {
    piece_.insert(piece_.end(), entries.begin(), entries.end());
    return;
  }
  Flush();
  WriteEntries(file_, at_, entries);
  at_ += static_cast<std::int64_t>(entries.size());
}

void JournalEntryWriter::Flush() {
  if (piece_.empty()) return;
  file_.SeekToByte(at_);
  file_.Write(piece_);
  at_ += static_cast<std::int64_t>(piece_.size());
  piece_.clear();
}

void RunJournal::AddEntries(std::span<const std::uint8_t> entries, const JournalHeader& header) {
  const std::int64_t end = static_cast<std::int64_t>(at::kHeaderSize) + header_.entryBytes;
  std::int64_t count = 0;
  for (std::size_t offset = 0; offset < entries.size(); ++count)
    offset += LoadU32(&entries[offset + 4]);
  WriteEntries(file_, end, entries);
  // The entries are on the disk before the header that counts them.
  if (!entries.empty()) file_.Sync();
  const std::int64_t entryCount = header_.entryCount + count;
  const std::int64_t entryBytes = header_.entryBytes + static_cast<std::int64_t>(entries.size());
  header_ = header;
  header_.entryCount = entryCount;
  header_.entryBytes = entryBytes;
  file_.SeekToByte(0);
  file_.Write(EncodeJournalHeader(header_));
  file_.Sync();
}

void RunJournal::Mark(const JournalHeader& header) {
  header_ = header;
  MarkJournal(file_, header_);
}

void MarkJournal(RecordFile& journal, const JournalHeader& header) {
  const auto bytes = EncodeJournalHeader(header);
  journal.SeekToByte(static_cast<std::int64_t>(at::kAfter));
  journal.Write(std::span(bytes).subspan(at::kAfter, at::kState + 1 - at::kAfter));
  journal.Sync();
}

std::string JournalStartText(const DateTime& start) {
  // Built by appending, which GCC 12 reads without a false overlap warning at -O3.
  std::string text;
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
