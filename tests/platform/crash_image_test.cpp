// The recorder of a run's file operations and the power-cut images built from them, on
// files written through the record-file layer as the programs write theirs.

#include "tests/support/crash_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/record_file.h"
#include "tests/support/file_operation_recorder.h"
#include "tests/support/temp_dir.h"

namespace merlan::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parentheses matter here: with braces the two arguments would become a list of two bytes instead
// of `size` copies of `value`.
Bytes Filled(std::size_t size, std::uint8_t value) {
  return Bytes(size, value);
}

// Gives each test its own temporary directory and turns a piece of work into a builder of crash
// images: the files as they stood before, plus the operations noted while the work ran.
class CrashImageTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir / name; }

  // Runs `work` under a recorder, starting from the files as they are now.
  template <typename Work>
  CrashImageBuilder Record(const Work& work) {
    // The tree is read before the work starts because the images are built forward from it; read
    // afterwards, it would already hold the changes that a crash is meant to lose.
    FileTree before = ReadTree(dir.path().string());
    std::vector<FileOperation> operations;
    {
      // The operations are copied out while the recorder is still alive, and the block ends its
      // life before the builder is returned, so what a test does afterwards is not part of the
      // recording.
      FileOperationRecorder recorder;
      work();
      operations = recorder.operations();
    }
    return {std::move(before), std::move(operations)};
  }

  // Syncing a directory is what makes the names in it last, and fsync needs a descriptor, so the
  // directory is opened for reading. A failed assertion here leaves only this helper, not the test
  // that called it.
  static void SyncDirectory(const std::string& path) {
    const int fd = Sys().open(path.c_str(), OpenIntent::kRead | OpenIntent::kDirectory, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Sys().fsync(fd), 0);
    Sys().close(fd);
  }

  TempDir dir;
};

TEST_F(CrashImageTest, RecordsTheChangesInOrderWithStoresIntoAMapping) {
  // Written outside Record, so the file belongs to the starting tree and its creation is not among
  // the operations.
  WriteBytes(Path("A"), Filled(8192, 1));
  const CrashImageBuilder builder = Record([&] {
    RecordFile file;
    // A record size of 1 makes Seek and Write count in bytes, so Seek(10) below is file offset 10.
    ASSERT_EQ(file.OpenExisting(Path("A"), 1), 0);
    file.Seek(10);
    file.Write(Filled(3, 2));
    const auto page = file.MapShared(4096, 4096);
    // These stores make no system call, yet they must appear in the recording: bytes 5 and 6 of a
    // mapping that starts at 4096, hence one write of two bytes at 4101.
    page[5] = 9;
    page[6] = 9;
    // The cut at 6000 falls inside the mapped range of 4096 to 8191 but behind the two stored
    // bytes, so they stay part of the file.
    file.TruncateToByte(6000);
    RenameFile(Path("A"), Path("B"));
    file.Seek(0);
    file.Write(Filled(1, 3));
    file.Close();
    RemoveIfPresent(Path("B"));
  });
  const auto& operations = builder.operations();
  std::vector<FileChange> changes;
  for (const FileOperation& operation : operations)
    changes.push_back(operation.change);
  // Seven changes are expected: seeking, mapping and closing leave no entry, because they alter
  // neither bytes nor names.
  EXPECT_EQ(changes,
            (std::vector<FileChange>{FileChange::kOpen, FileChange::kWrite, FileChange::kWrite,
                                     FileChange::kTruncate, FileChange::kRename, FileChange::kWrite,
                                     FileChange::kUnlink}));
  EXPECT_EQ(operations[0].path, Path("A"));
  EXPECT_FALSE(operations[0].created);
  EXPECT_EQ(operations[1].offset, 10);
  EXPECT_EQ(operations[1].bytes, Filled(3, 2));
  // `opening` ties a write to the open call it was made through. It has to survive the rename
  // further down, where the path alone would no longer lead back to the first operation.
  EXPECT_EQ(operations[1].opening, operations[0].opening);
  // The two stores are one write, noted before the cut that followed them.
  EXPECT_EQ(operations[2].offset, 4096 + 5);
  EXPECT_EQ(operations[2].bytes, Filled(2, 9));
  EXPECT_EQ(operations[3].length, 6000);
  EXPECT_EQ(operations[4].target, Path("B"));
  // A write after the rename is noted by the file's new name.
  EXPECT_EQ(operations[5].path, Path("B"));
  EXPECT_EQ(operations[5].opening, operations[0].opening);
  EXPECT_EQ(operations[6].path, Path("B"));
}

// Writes `bytes` at `offset` of the open file, as the programs do through the table.
void Put(int fd, std::int64_t offset, const Bytes& bytes) {
  // The whole buffer must go out in one call. A short count fails the test, since the recorded
  // operations would then differ from those the expectations are worked out from.
  ASSERT_EQ(Sys().pwrite(fd, bytes.data(), bytes.size(), static_cast<std::int64_t>(offset)),
            static_cast<std::int64_t>(bytes.size()));
}

TEST_F(CrashImageTest, SyncedBytesStayAndEachLaterBlockIsOneOfItsVersions) {
  WriteBytes(Path("A"), Filled(2048, 1));
  const CrashImageBuilder builder = Record([&] {
    const int fd = Sys().open(Path("A").c_str(), OpenIntent::kReadWrite, 0);
    ASSERT_GE(fd, 0);
    // The sync that follows covers this write alone, so 1024 twos followed by the 1024 old ones is
    // the least that a later crash can leave.
    Put(fd, 0, Filled(1024, 2));
    ASSERT_EQ(Sys().fdatasync(fd), 0);
    // After the sync: a write across three sectors, one over it, and an append.
    Put(fd, 256, Filled(1024, 3));
    Put(fd, 512, Filled(100, 4));
    Put(fd, 2048, Filled(700, 5));
    Sys().close(fd);
  });
  const std::string a = Path("A");
  Bytes synced = Filled(2048, 1);
  std::fill_n(synced.begin(), 1024, 2);
  // The builder is told how many operations came before the crash, the block size, what is lost,
  // and a seed. With kAll whatever was not synced goes, which leaves the 2048 synced bytes.
  EXPECT_EQ(builder.Build({builder.size(), 512, CrashLoss::kAll, 1}).at(a).bytes, synced);
  // A crash point before the sync keeps the file as it was.
  EXPECT_EQ(builder.Build({2, 512, CrashLoss::kAll, 1}).at(a).bytes, Filled(2048, 1));
  // The finished file on disk is the model for a crash that loses nothing.
  const Bytes all = ReadBytes(a);
  EXPECT_EQ(builder.Build({builder.size(), 512, CrashLoss::kNone, 1}).at(a).bytes, all);

  // Sector by sector: the synced bytes, or those after one of the later writes.
  std::vector<Bytes> moments = {synced};
  Bytes state = synced;
  // Replays a later write on the model and keeps the state after it, growing the model as the
  // append does. With the synced state first, `moments` ends up with four entries.
  const auto apply = [&](std::size_t offset, std::size_t count, std::uint8_t value) {
    if (state.size() < offset + count) state.resize(offset + count);
    std::fill_n(state.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
    moments.push_back(state);
  };
  apply(256, 1024, 3);
  apply(512, 100, 4);
  apply(2048, 700, 5);
  std::set<std::size_t> lengths, mixed;
  // Each seed stands for one choice of which blocks reached the disk, so many seeds are needed to
  // see different mixtures.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const Bytes image =
        builder.Build({builder.size(), 512, CrashLoss::kAnyBlock, seed}).at(a).bytes;
    lengths.insert(image.size());
    // The length is the old 2048 or 2048 + 700 = 2748; an append does not leave a length in
    // between.
    ASSERT_TRUE(image.size() == 2048 || image.size() == 2748) << seed;
    std::set<std::size_t> sources;
    for (std::size_t start = 0; start < image.size(); start += 512) {
      const std::size_t end = std::min(start + 512, image.size());
      bool found = false;
      for (std::size_t m = 0; m < moments.size(); ++m) {
        const Bytes& moment = moments[m];
        // Both ends are clamped because older moments are shorter than a grown image. For the
        // sector from 2560 to 2748, a moment of 2048 bytes gives an empty range, which is then
        // padded to 188 zeros: what a grown file shows where its data was lost.
        Bytes sector(moment.begin() + static_cast<std::ptrdiff_t>(std::min(start, moment.size())),
                     moment.begin() + static_cast<std::ptrdiff_t>(std::min(end, moment.size())));
        sector.resize(end - start, 0);
        if (std::equal(sector.begin(), sector.end(),
                       image.begin() + static_cast<std::ptrdiff_t>(start))) {
          found = true;
          sources.insert(m);
        }
      }
      ASSERT_TRUE(found) << "seed " << seed << ", sector at " << start;
    }
    mixed.insert(sources.size());
  }
  // Both lengths have to turn up among the seeds, so the new size can be lost as well as kept.
  EXPECT_EQ(lengths.size(), 2u);
  EXPECT_TRUE(mixed.contains(3) || mixed.contains(4));
}

TEST_F(CrashImageTest, PagesTearOnlyAtTheirOwnBoundaries) {
  WriteBytes(Path("A"), Filled(8192, 1));
  const CrashImageBuilder builder = Record([&] {
    const int fd = Sys().open(Path("A").c_str(), OpenIntent::kReadWrite, 0);
    ASSERT_GE(fd, 0);
    // One write covers both pages and no sync follows, so either page may reach the disk without
    // the other.
    Put(fd, 0, Filled(8192, 2));
    Sys().close(fd);
  });
  // Told apart by their pages, each all old or all new.
  std::set<std::pair<bool, bool>> images;
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    const Bytes image =
        builder.Build({builder.size(), 4096, CrashLoss::kAnyBlock, seed}).at(Path("A")).bytes;
    ASSERT_EQ(image.size(), 8192u);
    // Each byte is compared with the first byte of its own page, so a page holding both ones and
    // twos fails.
    for (std::size_t at = 0; at < image.size(); ++at)
      ASSERT_EQ(image[at], image[at < 4096 ? 0 : 4096]) << "torn inside a page at " << at;
    images.insert({image[0] == 2, image[4096] == 2});
  }
  // Two pages, each old or new, make 2 x 2 = 4 images, and the seeds must produce every one of
  // them.
  EXPECT_EQ(images.size(), 4u);
}

TEST_F(CrashImageTest, NamesLastUntilTheirDirectoryIsSyncedAndRenamesComeInOrder) {
  WriteBytes(Path("JNL"), Filled(10, 1));
  const CrashImageBuilder builder = Record([&] {
    const int fd = Sys().open(Path("TMP").c_str(), OpenIntent::kReadWrite | kCreateNew, 0600);
    ASSERT_GE(fd, 0);
    Put(fd, 0, Filled(20, 2));
    // fdatasync secures the 20 bytes but not the name TMP. An image may therefore lack the name,
    // but where the file appears it has its full length.
    ASSERT_EQ(Sys().fdatasync(fd), 0);
    Sys().close(fd);
    ASSERT_EQ(Sys().rename(Path("TMP").c_str(), Path("JNL").c_str()), 0);
    // Nothing is called OTHER, so the call fails and changes no name; the images below must come
    // out as if it had not been made.
    ASSERT_EQ(Sys().unlink(Path("OTHER").c_str()), -1);
  });
  // Neither the creation nor the rename was followed by a sync of the directory, so losing
  // everything leaves JNL with its old ten bytes.
  const auto lost = builder.Build({builder.size(), 512, CrashLoss::kAll, 0});
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost.at(Path("JNL")).bytes, Filled(10, 1));
  // An image is reduced to names with sizes. The size tells which file stands behind JNL: 10 for
  // the old one, 20 for the one renamed over it.
  std::set<std::vector<std::string>> namings;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    std::vector<std::string> names;
    const FileTree image = builder.Build({builder.size(), 512, CrashLoss::kAnyBlock, seed});
    for (const auto& [path, file] : image)
      names.push_back(std::filesystem::path(path).filename().string() + ":" +
                      std::to_string(file.bytes.size()));
    namings.insert(names);
  }
  // No creation, the creation alone, or the rename too: never the new name without it.
  EXPECT_EQ(namings,
            (std::set<std::vector<std::string>>{{"JNL:10"}, {"JNL:10", "TMP:20"}, {"JNL:20"}}));

  // Once the directory is synced the new name stays.
  const CrashImageBuilder synced = Record([&] {
    const int fd = Sys().open(Path("NEW").c_str(), OpenIntent::kReadWrite | kCreateNew, 0600);
    ASSERT_GE(fd, 0);
    Sys().close(fd);
    SyncDirectory(dir.path().string());
  });
  // The file itself was not synced, only its directory, and that is enough for the name and its
  // mode of 0600 to outlast a crash with the greatest loss.
  const FileTree image = synced.Build({synced.size(), 512, CrashLoss::kAll, 0});
  ASSERT_TRUE(image.contains(Path("NEW")));
  EXPECT_EQ(image.at(Path("NEW")).mode, 0600u);
}

TEST_F(CrashImageTest, WrittenTreeIsReadBackAlikeAndKeepsTheFilesThatWereThere) {
  const FileTree tree = {{Path("A"), {Filled(3, 7), 0600}}, {Path("B"), {{}, 0644}}};
  // STALE is not in the tree to be written, so it must be gone afterwards for the comparison to
  // hold.
  WriteBytes(Path("STALE"), Filled(1, 1));
  WriteBytes(Path("A"), Filled(9, 1));
  // Leaves A without write permission and with a mode other than the wanted 0600, so WriteTree has
  // to deal with both before A can match.
  std::filesystem::permissions(Path("A"), std::filesystem::perms::owner_read);
  struct stat before {};
  ASSERT_EQ(stat(Path("A").c_str(), &before), 0);
  WriteTree(dir.path().string(), tree);
  EXPECT_EQ(ReadTree(dir.path().string()), tree);
  struct stat after {};
  ASSERT_EQ(stat(Path("A").c_str(), &after), 0);
  // An unchanged inode number shows that A was rewritten in place rather than removed and made
  // anew.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace merlan::testing
