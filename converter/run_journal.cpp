#include "converter/run_journal.h"

#include <atomic>
#include <string_view>

#include "common/name_crc.h"
#include "common/xxhash64.h"
#include "platform/fatal_error.h"

namespace merlan {
namespace {

namespace at = journal_layout;

// About a megabyte of entries a write: few enough writes that the journal
// costs little, few enough records held back that the base is never far behind.
constexpr std::size_t kHeldLimit = 1024;

void Store64(std::uint8_t* bytes, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int64_t Load64(const std::uint8_t* bytes) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | bytes[i];
  return static_cast<std::int64_t>(bits);
}

std::uint32_t CheckOf(const std::uint8_t* bytes, std::size_t count) {
  return Crc32Text(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

// The stores to the append page must reach it in the order written, for a process may be
// killed between any two of them.
void KeepOrder() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

const std::array<std::uint8_t, journal_layout::kSignatureSize> kJournalSignature = {
    'M', 'E', 'R', 'L', 'A', 'N', ' ', 'J', 'O', 'U', 'R', 'N', 'A', 'L', ' ', '1'};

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

void RunJournal::Create(const std::string& path, const std::string& temporaryPath,
                        const DateTime& start, const FileLengths& before) {
  // One that a run killed while it made its journal left behind.
  RemoveIfPresent(temporaryPath);
  if (const int error = file_.CreatePrivate(temporaryPath, 1); error != 0) {
    ThrowFileError(error, "cannot create", temporaryPath);
  }
  std::vector<std::uint8_t> bytes(at::kEntries);
  std::copy(kJournalSignature.begin(), kJournalSignature.end(), bytes.begin());
  std::uint8_t* time = &bytes[at::kStart];
  StoreU16(time, static_cast<std::uint16_t>(start.year));
  const int parts[] = {start.month, start.day, start.hour, start.minute, start.second};
  for (std::size_t i = 0; i < std::size(parts); ++i)
    time[2 + i] = static_cast<std::uint8_t>(parts[i]);
  for (std::size_t file = 0; file < kUserFileCount; ++file) {
    Store64(&bytes[at::kBefore + 8 * file], before[file]);
    Store64(&bytes[at::kPage + at::kAccounted + 8 * file], before[file]);
  }
  StoreU32(&bytes[at::kBeforeCheck], CheckOf(bytes.data(), at::kBeforeCheck));
  bytes[at::kState] = static_cast<std::uint8_t>(JournalState::kRunning);
  try {
    file_.Seek(0);
    file_.Write(bytes);
  } catch (...) {
    file_.CloseAndRemove();
    throw;
  }
  RenameFile(temporaryPath, path);
  page_ = file_.MapShared(at::kPage, at::kPage);
  end_ = static_cast<std::int64_t>(at::kEntries);
}

const RaUserRecord* RunJournal::HeldUser(std::int32_t position) const {
  const auto found = heldAt_.find(position);
  return found == heldAt_.end() ? nullptr : &held_[found->second].user;
}

bool RunJournal::Hold(std::int32_t position, const RaUserRecord& user, const RaUserRecord& onFile) {
  const auto [found, added] = heldAt_.try_emplace(position, held_.size());
  if (!added) {
    held_[found->second].user = user;
    return false;
  }
  held_.emplace_back();
  held_.back().position = position;
  held_.back().user = user;
  constexpr std::size_t kEntrySize = at::kEntryHeaderSize + kUserRecordSize;
  entries_.resize(held_.size() * kEntrySize);
  std::uint8_t* entry = &entries_[(held_.size() - 1) * kEntrySize];
  std::fill_n(entry, at::kEntryHeaderSize, 0);
  entry[0] = at::kRecordEntry;
  entry[1] = static_cast<std::uint8_t>(UserFile::kUsers);
  StoreU32(entry + 4, static_cast<std::uint32_t>(kUserRecordSize));
  Store64(entry + 8,
          static_cast<std::int64_t>(position - 1) * static_cast<std::int64_t>(kUserRecordSize));
  std::copy(onFile.bytes.begin(), onFile.bytes.end(), entry + at::kEntryHeaderSize);
  return held_.size() >= kHeldLimit;
}

std::span<const std::uint8_t> RunJournal::OnFile(std::size_t i) const {
  constexpr std::size_t kEntrySize = at::kEntryHeaderSize + kUserRecordSize;
  return std::span(entries_).subspan(i * kEntrySize + at::kEntryHeaderSize, kUserRecordSize);
}

void RunJournal::WriteHeldEntries() {
  constexpr std::size_t kEntrySize = at::kEntryHeaderSize + kUserRecordSize;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Store64(&entries_[i * kEntrySize + 16],
            static_cast<std::int64_t>(XxHash64(held_[i].user.bytes)));
  }
  WriteEntry(entries_);
  entries_.clear();
}

void RunJournal::WriteEntry(std::span<const std::uint8_t> entry) {
  file_.Seek(end_);
  file_.Write(entry);
  end_ += static_cast<std::int64_t>(entry.size());
}

std::int64_t RunJournal::AccountedEnd(UserFile file) const {
  return Load64(&page_[at::kAccounted + 8 * static_cast<std::size_t>(file)]);
}

void RunJournal::SetAccountedEnd(UserFile file, std::int64_t end) {
  Store64(&page_[at::kAccounted + 8 * static_cast<std::size_t>(file)], end);
}

void RunJournal::NoteLengths(const FileLengths& now) {
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    const auto file = static_cast<UserFile>(index);
    const std::int64_t accounted = AccountedEnd(file);
    if (now[index] > accounted) {
      std::array<std::uint8_t, at::kEntryHeaderSize> entry{};
      entry[0] = at::kForeignEntry;
      entry[1] = static_cast<std::uint8_t>(file);
      Store64(&entry[8], accounted);
      Store64(&entry[16], now[index]);
      WriteEntry(entry);
    }
    if (now[index] != accounted) SetAccountedEnd(file, now[index]);
  }
  KeepOrder();
}

void RunJournal::NoteOverwrite(UserFile file, std::int64_t offset,
                               std::span<const std::uint8_t> old,
                               std::span<const std::uint8_t> next) {
  std::vector<std::uint8_t> entry(at::kEntryHeaderSize + old.size());
  entry[0] = at::kRecordEntry;
  entry[1] = static_cast<std::uint8_t>(file);
  StoreU32(&entry[4], static_cast<std::uint32_t>(old.size()));
  Store64(&entry[8], offset);
  Store64(&entry[16], static_cast<std::int64_t>(XxHash64(next)));
  std::copy(old.begin(), old.end(), entry.begin() + at::kEntryHeaderSize);
  WriteEntry(entry);
}

void RunJournal::NoteOwnEnd(UserFile file, std::int64_t end) {
  if (end > AccountedEnd(file)) SetAccountedEnd(file, end);
  KeepOrder();
}

void RunJournal::BeginAppend(const FileLengths& at, const RaUserRecord& user,
                             std::span<const std::uint8_t> indexRecord) {
  for (std::size_t file = 0; file < kUserFileCount; ++file)
    Store64(&page_[at::kAppendAt + 8 * file], at[file]);
  std::copy(indexRecord.begin(), indexRecord.end(), &page_[at::kAppendIndex]);
  std::copy(user.bytes.begin(), user.bytes.end(), &page_[at::kAppendUser]);
  KeepOrder();
  page_[at::kAppending] = 1;
  KeepOrder();
}

void RunJournal::EndAppend() {
  for (std::size_t index = 0; index < kUserFileCount; ++index) {
    const auto file = static_cast<UserFile>(index);
    const std::int64_t end =
        Load64(&page_[at::kAppendAt + 8 * index]) + static_cast<std::int64_t>(RecordSizeOf(file));
    SetAccountedEnd(file, end);
  }
  KeepOrder();
  page_[at::kAppending] = 0;
  KeepOrder();
}

void RunJournal::Complete(const FileLengths& after) {
  // The lengths, their check and the state in one write, the state last: a write cut
  // short leaves the run incomplete, never complete with lengths half written.
  std::array<std::uint8_t, at::kState + 1 - at::kAfter> tail{};
  for (std::size_t file = 0; file < kUserFileCount; ++file)
    Store64(&tail[8 * file], after[file]);
  StoreU32(&tail[at::kAfterCheck - at::kAfter], CheckOf(tail.data(), at::kAfterCheck - at::kAfter));
  tail[at::kState - at::kAfter] = static_cast<std::uint8_t>(JournalState::kComplete);
  file_.Seek(at::kAfter);
  file_.Write(tail);
}

bool ReadJournalHeader(RecordFile& journal, JournalContents& contents) {
  journal.RefreshSize();
  const std::int64_t size = journal.SizeInBytes();
  if (size < static_cast<std::int64_t>(at::kEntries)) return false;
  std::vector<std::uint8_t> head(at::kEntries);
  journal.Seek(0);
  journal.Read(head);
  if (!std::equal(kJournalSignature.begin(), kJournalSignature.end(), head.begin())) return false;
  if (LoadU32(&head[at::kBeforeCheck]) != CheckOf(head.data(), at::kBeforeCheck)) return false;
  if (head[at::kState] > static_cast<std::uint8_t>(JournalState::kUndone)) return false;
  contents.state = static_cast<JournalState>(head[at::kState]);
  const bool completed = contents.state == JournalState::kComplete ||
                         contents.state == JournalState::kUndoing ||
                         contents.state == JournalState::kUndone;
  if (completed &&
      LoadU32(&head[at::kAfterCheck]) != CheckOf(&head[at::kAfter], at::kAfterCheck - at::kAfter)) {
    return false;
  }
  const std::uint8_t* time = &head[at::kStart];
  contents.start = DateTime{LoadU16(time), time[2], time[3], 0, time[4], time[5], time[6]};
  const std::uint8_t* page = &head[at::kPage];
  for (std::size_t file = 0; file < kUserFileCount; ++file) {
    contents.before[file] = Load64(&head[at::kBefore + 8 * file]);
    contents.after[file] = Load64(&head[at::kAfter + 8 * file]);
    contents.accounted[file] = Load64(page + at::kAccounted + 8 * file);
    contents.appendAt[file] = Load64(page + at::kAppendAt + 8 * file);
  }
  contents.appending = page[at::kAppending] != 0;
  std::copy_n(page + at::kAppendIndex, kIndexRecordSize, contents.appendIndex.begin());
  std::copy_n(page + at::kAppendUser, kUserRecordSize, contents.appendUser.bytes.begin());
  return true;
}

bool ReadJournalEntries(RecordFile& journal, JournalContents& contents) {
  const std::int64_t size = journal.SizeInBytes();
  contents.records.clear();
  contents.foreign.clear();
  std::int64_t offset = static_cast<std::int64_t>(at::kEntries);
  journal.Seek(offset);
  std::array<std::uint8_t, at::kEntryHeaderSize> entry{};
  std::vector<std::uint8_t> oldBytes(kUserRecordSize);
  while (size - offset >= static_cast<std::int64_t>(at::kEntryHeaderSize)) {
    journal.Read(entry);
    if (entry[1] >= kUserFileCount) return false;
    const auto file = static_cast<UserFile>(entry[1]);
    if (entry[0] == at::kForeignEntry) {
      contents.foreign.push_back({file, Load64(&entry[8]), Load64(&entry[16])});
      offset += static_cast<std::int64_t>(at::kEntryHeaderSize);
      continue;
    }
    if (entry[0] != at::kRecordEntry) return false;
    const std::uint32_t length = LoadU32(&entry[4]);
    if (length == 0 || length > kUserRecordSize) return false;
    const std::int64_t bytesAt = offset + static_cast<std::int64_t>(at::kEntryHeaderSize);
    // Cut short: the change it announces was never made.
    if (size - bytesAt < static_cast<std::int64_t>(length)) break;
    journal.Read(std::span(oldBytes).first(length));
    contents.records.push_back(
        {file, Load64(&entry[8]), length, bytesAt, static_cast<std::uint64_t>(Load64(&entry[16]))});
    offset = bytesAt + static_cast<std::int64_t>(length);
  }
  return true;
}

void MarkJournal(RecordFile& journal, JournalState state) {
  const std::uint8_t byte = static_cast<std::uint8_t>(state);
  journal.Seek(at::kState);
  journal.Write(std::span(&byte, 1));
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
