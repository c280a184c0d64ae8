/*
 * Runs the whole settings editor on scripted keys against a MERLAN.CFG in a temporary directory,
 * then compares the file's bytes, the exit code, both output streams and the screen with what the
 * script should cause. Three tables of cases drive parametrised tests, for edits that are saved,
 * keys that change nothing and operations that fail; single tests cover new, longer, named and
 * differently cased files. Failures come from replacing entries in the call table that Sys()
 * gives, which TearDown restores. The order is to write the starting file, replace the calls, and
 * only then run the editor.
 */
#include "editor/editor_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scrambler.h"
#include "common/settings_location.h"
#include "common/settings_record.h"
#include "platform/clock.h"
#include "platform/system_calls.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/saved_settings.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Field numbers of the settings screen with the Site Number field present.
constexpr int kLogPath = 1, kKoraPath = 2, kBasicSecurity = 3, kSiteNumber = 4, kScreenLength = 5,
              kDateFormat = 6, kCredit = 7, kPending = 8, kProtocol = 9, kGroup = 10,
              kLanguage = 11;

// Stand-ins for the host's calls, counting or failing the way a broken disk does.
const SystemCalls host = HostSystemCalls();
// Plain functions have no fixture to count in, so the count is a file-wide variable. SetUp sets it
// to 0 before each test; a test that runs the editor in a loop has to do so itself.
int writeCalls = 0;
std::int64_t CountingPwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  ++writeCalls;
  return host.pwrite(fd, buffer, count, offset);
}
// Takes no bytes at all, so the old record must still be in the file afterwards. ENOSPC is 28 on
// Linux, the exit code that DiskFullOnSave expects.
std::int64_t DiskFullPwrite(int, const void*, std::size_t, std::int64_t) {
  errno = ENOSPC;
  return -1;
}
// The first write takes only part of its bytes; later ones go through.
std::int64_t HalfTakenPwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  // The count must be 0 when the run starts, or no write is halved. Of a 128-byte write, 64 bytes
  // reach the host and 64 is returned, with no error set.
  if (++writeCalls == 1) return host.pwrite(fd, buffer, count / 2, offset);
  return host.pwrite(fd, buffer, count, offset);
}
// Refuses opening and creating alike, so the editor has no way on to the file. EACCES is 13 on
// Linux.
int DeniedOpen(const char*, OpenIntent, std::uint32_t) {
  errno = EACCES;
  return -1;
}
// Only creation is refused. Opening goes to the host, where a missing file fails by itself, so the
// run gets as far as the step under test.
int DeniedCreate(const char* path, OpenIntent intent, std::uint32_t mode) {
  if (Asks(intent, OpenIntent::kCreate)) return DeniedOpen(path, intent, mode);
  return host.open(path, intent, mode);
}
// A passing fault on an existing file: opening it fails, making it anew would not.
int FaultyOpenExisting(const char* path, OpenIntent intent, std::uint32_t mode) {
  // Creation is let through so that it would succeed if it were tried; a run that still ends with
  // error 5 shows that the editor did not go on to replace the stored settings.
  if (Asks(intent, OpenIntent::kCreate)) return host.open(path, intent, mode);
  errno = EIO;
  return -1;
}
int FailingClose(int fd) {
  // The descriptor is really closed first, so the test does not leak it; only the result is turned
  // into a failure.
  host.close(fd);
  errno = EIO;
  return -1;
}

// From the first field down to field `index`.
std::vector<Key> To(int index) {
  // The screen opens on field 1, so field 7 takes six Downs and field 1 takes none.
  return Repeated(kDown, index - 1);
}
// From the first field: field `index` emptied and `text` typed into it.
std::vector<Key> Retype(int index, std::string_view text) {
  // Forty backspaces are one more than the longest text of 39 characters, so any field is emptied
  // whatever it held. An empty `text` leaves it empty.
  return Join({To(index), Repeated(kBackspace, 40), {Type(text)}});
}
// Esc leaves the screen and Enter takes the answer already selected, Yes. The question comes only
// when something changed, so without a change the Enter is left unread.
const std::vector<Key> kLeaveAndSave = {kEscape, kEnter};
const std::vector<Key> kLeaveWithoutSaving = {kEscape, kDown, kEnter};

// Gives each test its own directory, clock and streams, and a known screen state to compare with
// after the run.
class EditorRunTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    writeCalls = 0;
    GotoXY(11, 7);
    SetTextAttr(0x1E);
    // Deliberately not the shape that ExpectScreenPutBack looks for, so a run that never touches
    // the cursor shape does not pass that check.
    SetHardwareCursor(3, 4);
    screenBefore = VideoMemory();
  }
  // The call table outlives the test, so a replaced entry left in it would reach the tests that
  // follow.
  void TearDown() override { Sys() = HostSystemCalls(); }

  std::string SettingsPath() const { return dir / "MERLAN.CFG"; }
  void WriteFile(const Bytes& bytes) const { WriteBytes(SettingsPath(), bytes); }
  Bytes FileBytes() const { return ReadBytes(SettingsPath()); }

  // With no named file given, the path is worked out from the directory alone. The callback counts
  // how often the run says it is finished, which should be once.
  int Run(KeySource& keys) {
    return EditorMain(keys, SettingsFilePath(std::nullopt, dir.path().string()), clock, output,
                      errors, [this] { ++finished; });
  }
  int Run(const std::vector<Key>& script) {
    WatchedKeys keys(script);
    const int code = Run(keys);
    // Unread keys mean the run ended sooner than the script supposes, most often because nothing
    // was seen as changed. This is how the edit cases check that the question was asked.
    EXPECT_TRUE(keys.Empty()) << "keys left over: the question was not asked";
    return code;
  }

  // For normal ends only: a run that ends in an error leaves the editor's screen standing.
  void ExpectScreenPutBack() const {
    EXPECT_EQ(VideoMemory(), screenBefore);
    EXPECT_EQ(WhereX(), 11);
    EXPECT_EQ(WhereY(), 7);
    // The shape comes back as 8 and 9, not as the 3 and 4 set before the run, while picture and
    // position return to what they were.
    EXPECT_EQ(HardwareCursor(), (CursorShape{8, 9}));
  }

  TempDir dir;
  FixedClock clock{DateTime{2026, 12, 22, 2, 10, 30, 0}};
  // Both streams gather text over several runs in one test, so a test that compares a single run's
  // line has to empty them between runs.
  std::ostringstream output;
  std::ostringstream errors;
  int finished = 0;
  TextScreenImage screenBefore;
};

// One edit that must end in a changed record. Keys that lead back to the stored value belong in
// kUnchangedCases, since no question would come and the closing Enter would be left over.
struct EditCase {
  const char* name;
  std::vector<Key> keys;  // from the first field, up to leaving the screen
  // Applied to a copy of the record after `start`, so it names only what the run itself should
  // alter.
  std::function<void(SettingsRecord&)> change;
  // Prepares the stored record before it is written; left out, the file holds SavedRecord() as it
  // is.
  std::function<void(SettingsRecord&)> start = [](SettingsRecord&) {};
  void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }
};

// Both ends of the range are still accepted as typed. One step beyond, 2147483648 reads as 0 and
// does not wrap as the unsigned fields do.
const std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
const std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

// Where the numbers come from: 99999 in 16 bits is 99999 - 65536 = 34463, and 999 in 8 bits is 999
// - 768 = 231. Pending holds 11 characters, so "-12345678901" loses its last digit. For the date
// format "91" the 9 is refused and the 1 stays. Cases with no keys rest on values mended without
// any typing, which still count as a change to ask about.
const std::vector<EditCase> kEditCases = {
    // Site numbers outside 1 to 80 become 1.
    {"SiteNumberZero", Retype(kSiteNumber, "0"), [](auto& s) { s.SiteNumber = 1; }},
    {"SiteNumberEighty", Retype(kSiteNumber, "80"), [](auto& s) { s.SiteNumber = 80; }},
    {"SiteNumberEightyOne", Retype(kSiteNumber, "81"), [](auto& s) { s.SiteNumber = 1; }},
    {"SiteNumber999", Retype(kSiteNumber, "999"), [](auto& s) { s.SiteNumber = 1; }},
    {"SiteNumberEmptied", Retype(kSiteNumber, ""), [](auto& s) { s.SiteNumber = 1; }},
    {"SiteNumberOne", Retype(kSiteNumber, "1"), [](auto& s) { s.SiteNumber = 1; }},
    {"SiteNumberFourDigitsRefused", Retype(kSiteNumber, "1234"), [](auto& s) { s.SiteNumber = 1; }},
    {"SiteNumberOutOfRangeInTheFileIsMended",
     {},
     [](auto& s) { s.SiteNumber = 1; },
     [](auto& s) { s.SiteNumber = -3; }},
    // Without the Site Number field the fourth field is Screen Length and Date Format the fifth.
    {"SiteNumberNotEditableIsKept",
     Join({To(4), Repeated(kBackspace, 5), {Type("50"), kDown, kEnter, kDown, kEnter}}),
     [](auto& s) {
       // To(4) reaches Screen Length here, because the screen has one field fewer above it. The
       // Enter on the next field opens the date picker, where Down and Enter choose 1.
       s.ScreenLength = 50;
       s.DateFormat = 1;
     },
     [](auto& s) {
       // 123 lies outside 1 to 80, yet it must survive the save: a site number that cannot be
       // edited is not mended either.
       s.SiteNumberEditable = 0;
       s.SiteNumber = 123;
     }},
    // Unsigned fields keep their low bits.
    {"BasicSecurityWraps", Retype(kBasicSecurity, "99999"),
     [](auto& s) { s.BasicSecurity = 34463; }},
    // Digits are digits: a leading zero is typed and read back as the number it makes.
    {"BasicSecurityWithALeadingZero", Retype(kBasicSecurity, "05"),
     [](auto& s) { s.BasicSecurity = 5; }},
    {"ScreenLengthWrapsToZero", Retype(kScreenLength, "65536"),
     [](auto& s) { s.ScreenLength = 0; }},
    {"GroupEmptied", Retype(kGroup, ""), [](auto& s) { s.Group = 0; }},
    {"GroupDigitsOnly", Retype(kGroup, "4-x2"), [](auto& s) { s.Group = 42; }},
    {"LanguageWraps", Retype(kLanguage, "999"), [](auto& s) { s.Language = 231; }},
    {"LanguageHighest", Retype(kLanguage, "255"), [](auto& s) { s.Language = 255; }},
    {"DateFormatTyped", Retype(kDateFormat, "1"), [](auto& s) { s.DateFormat = 1; }},
    {"DateFormatTakesOnlyZeroAndOne", Retype(kDateFormat, "91"), [](auto& s) { s.DateFormat = 1; }},
    {"DateFormatCutToAnOrder", Join({To(kDateFormat), {kBackspace}}),
     [](auto& s) { s.DateFormat = 1; }, [](auto& s) { s.DateFormat = 10; }},
    {"DateFormatEmptied", Join({To(kDateFormat), {kBackspace, kBackspace}}),
     [](auto& s) { s.DateFormat = 0; }, [](auto& s) { s.DateFormat = 25; }},
    // Credit and Pending are signed decimal numbers or 0.
    {"CreditNegative", Retype(kCredit, "-5"), [](auto& s) { s.Credit = -5; }},
    {"CreditTwoMinusSigns", Retype(kCredit, "--5"), [](auto& s) { s.Credit = 0; }},
    {"CreditTrailingMinus", Retype(kCredit, "5-"), [](auto& s) { s.Credit = 0; }},
    {"CreditLoneMinus", Retype(kCredit, "-"), [](auto& s) { s.Credit = 0; }},
    {"CreditMinusInside", Retype(kCredit, "12-3"), [](auto& s) { s.Credit = 0; }},
    {"CreditLowest", Retype(kCredit, "-2147483648"), [](auto& s) { s.Credit = kLowest; }},
    {"CreditHighest", Retype(kCredit, "2147483647"), [](auto& s) { s.Credit = kHighest; }},
    {"CreditJustTooHigh", Retype(kCredit, "2147483648"), [](auto& s) { s.Credit = 0; }},
    {"CreditElevenDigits", Retype(kCredit, "99999999999"), [](auto& s) { s.Credit = 0; }},
    {"PendingNegative", Retype(kPending, "-1"), [](auto& s) { s.Pending = -1; }},
    {"PendingTwelfthCharacterRefused", Retype(kPending, "-12345678901"),
     [](auto& s) { s.Pending = -1234567890; }},
    // The protocol letter is upper-cased; other characters stay as typed.
    {"ProtocolLowerCaseTyped", Retype(kProtocol, "q"), [](auto& s) { s.DefaultProtocol = 'Q'; }},
    {"ProtocolDigit", Retype(kProtocol, "7"), [](auto& s) { s.DefaultProtocol = '7'; }},
    {"ProtocolBeyondAscii", Retype(kProtocol, "\x82"), [](auto& s) { s.DefaultProtocol = 0x82; }},
    {"ProtocolLowerCaseInTheFile",
     {},
     [](auto& s) { s.DefaultProtocol = 'X'; },
     [](auto& s) { s.DefaultProtocol = 'x'; }},
    // Texts are cut to 39 characters.
    {"LogPathOfFortyCharacters", Retype(kLogPath, std::string(20, 'a') + std::string(20, 'b')),
     [](auto& s) { s.LogPath.Assign(std::string(20, 'a') + std::string(19, 'b')); }},
    {"KoraPathTyped", Join({To(kKoraPath), {Type("\\USERS")}}),
     [](auto& s) { s.KoraDatabasePath.Assign("D:\\KORA\\USERS"); }},
    // Every dialog returns to the field it was opened from: Down then lands on the next.
    {"FlagsFromCredit",
     Join({To(kCredit),
           {kF1},
           Repeated(kBackspace, 8),
           {Type("xX-x"), kDown, kHome, kDelete, Type("X"), kEscape, Type("7")}}),
     [](auto& s) {
       // In the typed "xX-x" either letter case sets a bit and the leftmost character is the
       // lowest one: 1 + 2 + 8 = 11.
       s.Flags = {11, 3, 3, 4};
       // The 7 typed after the dialog closes goes behind the stored 100, which proves that the
       // cursor is back in Credit.
       s.Credit = 1007;
     }},
    {"AttributesFromLanguage",
     Join({To(kLanguage), {kF2, kDown, kEnter}, Repeated(kDown, 14), {kEnter, kEscape, Type("5")}}),
     [](auto& s) {
       s.Attribute = 0x0E;
       s.Attribute2 = 0x81;
       // The 5 typed after leaving the dialog turns the stored 2 into 25, so the run is back in
       // the Language field.
       s.Language = 25;
     }},
    {"DatePickerFromDateFormat", Join({To(kDateFormat), {kEnter, kDown, kEnter, kDown, Type("5")}}),
     [](auto& s) {
       s.DateFormat = 1;
       // Down from the date field lands on Credit, where the 5 makes 1005 out of 100.
       s.Credit = 1005;
     }},
    {"EnterElsewhereOnlyEditsAgain", Join({To(kCredit), {kEnter, Type("5"), kDown, Type("1")}}),
     [](auto& s) {
       // Enter opens no picker outside the date field: the 5 still goes into Credit, and Down then
       // leads to Pending, whose 1200 becomes 12001.
       s.Credit = 1005;
       s.Pending = 12001;
     }},
};

class EditorRunEdits : public EditorRunTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditorRunEdits, AreAskedAboutAndSavedAsRecordZero) {
  const EditCase& c = GetParam();
  SettingsRecord settings = SavedRecord();
  c.start(settings);
  WriteFile(BytesOf(settings));
  // Copied after `start`, so bytes that the case does not mention are compared with what was
  // stored.
  SettingsRecord expected = settings;
  c.change(expected);

  EXPECT_EQ(Run(Join({c.keys, kLeaveAndSave})), 0);
  EXPECT_EQ(FileBytes(), BytesOf(expected));
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(finished, 1);
  ExpectScreenPutBack();
}

INSTANTIATE_TEST_SUITE_P(Fields, EditorRunEdits, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnchangedCase {
  const char* name;
  std::vector<Key> keys;
  std::function<void(SettingsRecord&)> start = [](SettingsRecord&) {};
  void PrintTo(const UnchangedCase& c, std::ostream* out) { *out << c.name; }
};

// What counts is the value at the end, not the keys pressed. An emptied protocol field offers no
// letter, so the stored byte stays, even an 'x' that would be upper-cased had the field been left
// alone. A stored date format of 25 cut by one digit reads 2, which is no date order, so 25 stays.
const std::vector<UnchangedCase> kUnchangedCases = {
    {"LeftAtOnce", {kEscape}},
    {"TypedAndUndone", Join({To(kCredit), {Type("5"), kBackspace, kEscape}})},
    {"FlagsOpenedAndLeft", {kF1, kDown, kDown, kEscape, kEscape}},
    {"AttributeToggledTwice", {kF2, kEnter, kEnter, kEscape, kEscape}},
    {"DatePickerLeftWithEsc", Join({To(kDateFormat), {kEnter, kDown, kEscape, kEscape}})},
    {"DatePickerOnTheSameFormat", Join({To(kDateFormat), {kEnter, kEnter, kEscape}})},
    {"EmptiedProtocolKeepsTheLetter", Join({To(kProtocol), {kBackspace, kEscape}})},
    {"EmptiedProtocolKeepsEvenALowerCaseLetter", Join({To(kProtocol), {kBackspace, kEscape}}),
     [](auto& s) { s.DefaultProtocol = 'x'; }},
    {"SiteNumberOutOfRangeButNotEditable",
     {kEscape},
     [](auto& s) {
       // The same kind of value is mended to 1 when the field is editable; here it must neither
       // change nor raise the question.
       s.SiteNumberEditable = 0;
       s.SiteNumber = 0;
     }},
    {"AFullLengthTextIsKept", {kEscape}, [](auto& s) { s.LogPath.Assign(std::string(39, 'p')); }},
    // Deleting digits of a stored date order outside 0 and 1 cannot make another one.
    {"DateFormatCutFromAStoredNumberOutsideTheOrders",
     Join({To(kDateFormat), {kBackspace, kEscape}}), [](auto& s) { s.DateFormat = 25; }},
};

class EditorRunUnchanged : public EditorRunTest,
                           public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(EditorRunUnchanged, AsksNothingAndWritesNothing) {
  const UnchangedCase& c = GetParam();
  SettingsRecord settings = SavedRecord();
  c.start(settings);
  const Bytes stored = BytesOf(settings);
  WriteFile(stored);
  // Replaced only after the starting file is written, so that the count covers the editor's own
  // writes. Comparing bytes alone would miss a rewrite of the same record.
  Sys().pwrite = CountingPwrite;

  EXPECT_EQ(Run(c.keys), 0);
  EXPECT_EQ(writeCalls, 0);
  EXPECT_EQ(FileBytes(), stored);
  ExpectScreenPutBack();
}

INSTANTIATE_TEST_SUITE_P(Keys, EditorRunUnchanged, ::testing::ValuesIn(kUnchangedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorRunTest, NoOrEscInTheQuestionWritesNothing) {
  const Bytes stored = BytesOf(SavedRecord());
  // The answers are Esc, No reached downwards and No reached upwards: with Yes selected at first,
  // Up goes round to No as well.
  for (const std::vector<Key>& answer : {std::vector<Key>{kEscape}, std::vector<Key>{kDown, kEnter},
                                         std::vector<Key>{kUp, kEnter}}) {
    WriteFile(stored);
    Sys().pwrite = CountingPwrite;
    writeCalls = 0;
    EXPECT_EQ(Run(Join({Retype(kCredit, "77"), {kEscape}, answer})), 0);
    EXPECT_EQ(writeCalls, 0);
    EXPECT_EQ(FileBytes(), stored);
    ExpectScreenPutBack();
  }
}

// Pins the stored form of a text, a length byte followed by 39 bytes of room, where saving
// replaces only the length and the characters in use.
TEST_F(EditorRunTest, AShorterTextLeavesTheBytesBehindItAsTheyWere) {
  SettingsRecord settings = SavedRecord();
  settings.LogPath.Assign("C:\\MERLAN\\LOGS\\DAILY");  // 20 characters
  WriteFile(BytesOf(settings));
  EXPECT_EQ(Run(Join({Retype(kLogPath, "D:\\LG"), kLeaveAndSave})), 0);
  const Bytes bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[12], 5);
  EXPECT_EQ(std::string(bytes.begin() + 13, bytes.begin() + 18), "D:\\LG");
  // The old text had 20 characters and the new one has 5, so the old characters 6 to 20 stay in
  // place, at offsets 18 to 32.
  EXPECT_EQ(std::string(bytes.begin() + 18, bytes.begin() + 33), "RLAN\\LOGS\\DAILY");
  // Offsets 33 to 51 are the 19 bytes that neither text reached: 20 + 19 = 39.
  EXPECT_EQ(Bytes(bytes.begin() + 33, bytes.begin() + 52), Bytes(19, 0));
}

// The 72 extra bytes run from 200 down to 129, each different, so a tail that was cut, moved or
// overwritten shows up in the comparison.
TEST_F(EditorRunTest, ALongerFileHasOnlyItsFirstRecordReadAndWritten) {
  Bytes contents = BytesOf(SavedRecord());
  for (int i = 0; i < 72; ++i)
    contents.push_back(static_cast<std::uint8_t>(200 - i));
  WriteFile(contents);
  SettingsRecord expected = SavedRecord();
  expected.Credit = 42;

  EXPECT_EQ(Run(Join({Retype(kCredit, "42"), kLeaveAndSave})), 0);
  Bytes wanted = BytesOf(expected);
  wanted.insert(wanted.end(), contents.begin() + 128, contents.end());
  EXPECT_EQ(FileBytes(), wanted);
}

TEST_F(EditorRunTest, TheFileIsFoundWhateverTheCaseOfItsName) {
  const std::string lowerCase = dir / "merlan.cfg";
  const Bytes stored = BytesOf(SavedRecord());
  WriteBytes(lowerCase, stored);
  EXPECT_EQ(Run(Join({Retype(kGroup, "9"), kLeaveAndSave})), 0);
  SettingsRecord expected = SavedRecord();
  expected.Group = 9;
  EXPECT_EQ(ReadBytes(lowerCase), BytesOf(expected));
  // Saving must go to the file that was found and not add a second one in capitals. This needs a
  // file system that tells letter case apart.
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

// Keys that look at the settings file when the first one is read.
class FileWatchingKeys : public KeySource {
 public:
  FileWatchingKeys(const std::string& path, const std::vector<Key>& keys)
      : path(path), keys(keys) {}
  PcKey ReadPcKey() override {
    // The first request for a key is the moment when the screen is up but nothing has been
    // answered, so what is on disk then was put there before any editing.
    if (!looked) {
      looked = true;
      atFirstKey = ReadBytes(path);
      titleAtFirstKey = RowText(1);
    }
    return keys.ReadPcKey();
  }

  std::string path;
  WatchedKeys keys;
  bool looked = false;
  Bytes atFirstKey;
  std::string titleAtFirstKey;
};

TEST_F(EditorRunTest, AMissingFileIsCreatedBeforeTheScreenAndKeptWhenNotSaved) {
  FileWatchingKeys keys(SettingsPath(), kLeaveWithoutSaving);
  EXPECT_EQ(Run(keys), 0);
  // The new record has site number 0, which is mended to 1. That is why leaving at once still
  // brings up the question and the script needs its No.
  EXPECT_TRUE(keys.keys.Empty()) << "a new file's site number 0 is a change worth asking";
  EXPECT_NE(keys.titleAtFirstKey.find("MERLAN Configuration program"), std::string::npos);

  const Bytes created = keys.atFirstKey;
  ASSERT_EQ(created.size(), 128u);
  EXPECT_EQ(FileBytes(), created);
  // Offsets 119 to 122 are passed over because the signature there differs from file to file; it
  // is checked below by its unscrambled text.
  for (std::size_t offset = 0; offset < created.size(); ++offset) {
    if (offset == 106) {
      EXPECT_EQ(created[offset], 64) << "protocol @";
    } else if (offset == 127) {
      EXPECT_EQ(created[offset], 1) << "site number editable";
    } else if (offset == 118) {
      EXPECT_EQ(created[offset], 4) << "signature length";
    } else if (offset < 119 || offset > 122) {
      EXPECT_EQ(created[offset], 0) << "offset " << offset;
    }
  }
  const std::string signature(created.begin() + 119, created.begin() + 123);
  EXPECT_EQ(UnscrambleText(signature), "S/W");
  ExpectScreenPutBack();
}

TEST_F(EditorRunTest, ANewFileSavedAtOnceGetsSiteNumberOne) {
  EXPECT_EQ(Run(kLeaveAndSave), 0);
  const Bytes bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 128u);
  // The expected record takes over the signature found in the file, since it cannot be known
  // beforehand. The site number is then the only difference from a new record.
  SettingsRecord expected =
      NewSettingsRecord(std::string(bytes.begin() + 119, bytes.begin() + 123));
  expected.SiteNumber = 1;
  EXPECT_EQ(bytes, BytesOf(expected));
}

TEST_F(EditorRunTest, TheNextRunShowsWhatWasSaved) {
  EXPECT_EQ(Run(Join({Retype(kProtocol, "x"), kLeaveAndSave})), 0);
  // Esc alone is enough the second time: the first run stored site number 1 and the upper-cased
  // letter, so nothing is left to mend or ask about.
  WatchedKeys keys{kEscape};
  EXPECT_EQ(Run(keys), 0);
  EXPECT_TRUE(keys.Empty());
  // The column bounds include both ends: 44 to 60 is 17 cells, the length of the expected text.
  EXPECT_EQ(CellsIn(keys.moments.front().screen, 17, 44, 60), "Protocol      : X");
  EXPECT_EQ(CellsIn(keys.moments.front().screen, 12, 14, 27), "Site Number: 1");
}

TEST_F(EditorRunTest, ANormalEndNamesTheWholePathAndWhetherItWasSaved) {
  const Bytes stored = BytesOf(SavedRecord());
  // The reported path is absolute and has no "." or ".." parts, so the expected one is brought to
  // the same form.
  const std::string path = std::filesystem::absolute(SettingsPath()).lexically_normal().string();
  const struct {
    const char* about;
    std::optional<Bytes> file;
    std::vector<Key> keys;
    std::string told;
  } cases[] = {
      {"saved", stored, Join({Retype(kCredit, "77"), kLeaveAndSave}), "Saved " + path},
      {"nothing changed", stored, {kEscape}, "No changes to " + path},
      {"changed but not saved", stored, Join({Retype(kCredit, "77"), kLeaveWithoutSaving}),
       "No changes to " + path},
      {"created and saved", std::nullopt, kLeaveAndSave, "Saved " + path},
      {"created and not saved", std::nullopt, kLeaveWithoutSaving, "No changes to " + path},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(SettingsPath());
    if (c.file) WriteFile(*c.file);
    // The loop shares the fixture's stream and counter, so both start afresh for each case. The
    // error stream is left to gather and is checked once after the loop.
    output.str("");
    finished = 0;
    // The line comes once the screen is finished, so that the caller's terminal shows it.
    WatchedKeys keys(c.keys);
    const int code = EditorMain(keys, SettingsFilePath(std::nullopt, dir.path().string()), clock,
                                output, errors, [this] {
                                  ++finished;
                                  // Checked inside the callback because afterwards the line is
                                  // there in either order.
                                  EXPECT_EQ(output.str(), "");
                                });
    EXPECT_EQ(code, 0) << c.about;
    EXPECT_EQ(finished, 1) << c.about;
    EXPECT_EQ(output.str(), c.told + "\n") << c.about;
  }
  EXPECT_EQ(errors.str(), "");
}

TEST_F(EditorRunTest, ANamedSettingsFileIsOpenedOrCreatedUnderItsOwnName) {
  // As MERLAN_CFG names it, relative to the current directory, in whatever letter case.
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current directory belongs to the whole process. It is put back before the first assertion
  // that could leave the test early, so later tests do not start in a directory that has been
  // removed.
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("etc");
  WatchedKeys create(kLeaveAndSave);
  // The directory has to exist already, as the run makes only the file. The ".." in the name must
  // be gone from the path reported.
  EXPECT_EQ(EditorMain(create, "etc/../etc/merlan.cfg", clock, output, errors, [] {}), 0);
  WatchedKeys edit(Join({Retype(kGroup, "9"), kLeaveAndSave}));
  EXPECT_EQ(EditorMain(edit, "etc/merlan.cfg", clock, output, errors, [] {}), 0);
  std::filesystem::current_path(previous);

  const std::string path = (dir.path() / "etc/merlan.cfg").string();
  EXPECT_EQ(output.str(), "Saved " + path + "\nSaved " + path + "\n");
  EXPECT_EQ(errors.str(), "");
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[100], 9) << "group";
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

// One run that must end in an error. The report expected is "Runtime error ", the code, `report`,
// the path and `reason`, in that order on one line.
struct FailureCase {
  const char* name;
  std::optional<Bytes> file;  // nothing: no file at all
  std::function<void(SystemCalls&)> inject;
  std::vector<Key> keys;
  int code;
  std::string report;  // the path follows
  std::string reason = "";
  // Set where the record had reached the file before the failure; otherwise the file must hold its
  // old bytes.
  bool fileChanged = false;
};
// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// FailureCase.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

// Cases with no keys fail before the first key is asked for. An empty Bytes is a file of length 0,
// unlike std::nullopt, and reading it ends in 100 just as 50 bytes do, being short of the 128
// needed. The codes 5, 13 and 28 are Linux error numbers passed on as they are. With every open
// denied the report names the creation, but after an input/output error on an existing file it
// names the opening, as nothing may be created over it.
const std::vector<FailureCase> kFailureCases = {
    {"EmptyFile", Bytes{}, [](SystemCalls&) {}, {}, 100, "read past the end of "},
    {"ShortFile", Bytes(50, 7), [](SystemCalls&) {}, {}, 100, "read past the end of "},
    {"ReadOnlyFile",
     BytesOf(SavedRecord()),
     [](SystemCalls& s) { s.open = DeniedOpen; },
     {},
     13,
     "cannot create ",
     ": Permission denied"},
    {"FileThatWillNotOpenKeepsItsSettings",
     BytesOf(SavedRecord()),
     [](SystemCalls& s) { s.open = FaultyOpenExisting; },
     {},
     5,
     "cannot open ",
     ": Input/output error"},
    {"NewFileInAReadOnlyDirectory",
     std::nullopt,
     [](SystemCalls& s) { s.open = DeniedCreate; },
     {},
     13,
     "cannot create ",
     ": Permission denied"},
    {"DiskFullOnSave", BytesOf(SavedRecord()), [](SystemCalls& s) { s.pwrite = DiskFullPwrite; },
     Join({Retype(kCredit, "1"), kLeaveAndSave}), 28, "cannot write ", ": No space left on device"},
    {"PartOfTheRecordTaken", BytesOf(SavedRecord()),
     [](SystemCalls& s) { s.pwrite = HalfTakenPwrite; },
     Join({Retype(kCredit, "1"), kLeaveAndSave}), 101, "short write to "},
    {"CloseFails", BytesOf(SavedRecord()), [](SystemCalls& s) { s.close = FailingClose; },
     Join({Retype(kCredit, "1"), kLeaveAndSave}), 5, "cannot close ", ": Input/output error", true},
};

class EditorRunFailures : public EditorRunTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EditorRunFailures, EndTheRunWithTheErrorReportAndNoPartRecord) {
  const FailureCase& c = GetParam();
  if (c.file) WriteFile(*c.file);
  // Comes after the starting file is written, so the fault meets the editor and not the
  // preparation.
  c.inject(Sys());
  WatchedKeys keys(c.keys);
  const int code = Run(keys);
  // The host's calls return before the checks, which read the file again.
  Sys() = HostSystemCalls();

  EXPECT_EQ(code, c.code);
  EXPECT_EQ(errors.str(), "Runtime error " + std::to_string(c.code) + ": " + c.report +
                              SettingsPath() + c.reason + "\n");
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(output.str(), "") << "only a normal end names the file";
  EXPECT_TRUE(keys.Empty());
  if (!c.file) {
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  } else if (c.fileChanged) {
    SettingsRecord expected = SavedRecord();
    // Every case that sets fileChanged must type 1 into Credit, as CloseFails does, or this
    // expected record has to become part of the case.
    expected.Credit = 1;
    EXPECT_EQ(FileBytes(), BytesOf(expected));
  } else {
    EXPECT_EQ(FileBytes(), *c.file);
  }
  // Only runs that got as far as reading keys are sure to have drawn the screen, so the others are
  // not checked.
  if (!c.keys.empty()) {
    EXPECT_NE(VideoMemory(), screenBefore) << "the screen is not put back";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, EditorRunFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace merlan
