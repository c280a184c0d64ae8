/*
 * Drives the settings editor as a user would: each test starts it from a shell script inside a
 * tmux terminal, sends keys and checks what appears on the screen, the exit status and the
 * settings file on disk. The fixture supplies the directories, the script and the way to learn the
 * exit status. Keys and screen checks run against a separate process, so a test waits for a
 * visible text before it relies on the effect of earlier keys. The first test also runs the
 * converter on the saved file, which ties the editor's output to its real reader.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/scrambler.h"
#include "common/settings_record.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/tmux_terminal.h"

namespace merlan {
namespace {

using namespace std::chrono_literals;
using testing::ShellQuote;
using testing::TmuxTerminal;

// Counts copies, not bytes: a shade or box character takes several bytes in UTF-8 but one screen
// column, so Repeat("░", 5) is five columns wide. Zero or negative times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// GoogleTest builds a new fixture object for each test, so no test sees the settings or status
// file of another.
class EditorInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so without tmux nothing is copied and the test body does not
    // run.
    if (!TmuxTerminal::Available()) GTEST_SKIP() << "tmux is not installed";
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
  }

  std::string StatusPath() const { return site.root() + "/status"; }

  // The editor started from a shell in the converter's directory (or another one, with
  // MERLAN_CFG naming the file); its exit code is written where the test can see it once
  // it has ended.
  std::string Script(const std::string& directory = "", const std::string& named = "") const {
    // The status goes to a ".part" file first and is then renamed, so a file at StatusPath() is
    // always complete; written directly, it could be seen while still empty. "echo $?" has to
    // follow the editor at once, because any command between them would replace the status. The
    // final sleep keeps the terminal open, so the screen can still be read after the editor has
    // ended.
    return "cd " + ShellQuote(directory.empty() ? site.programDirectory() : directory) +
           "\n"
           "printf 'shell before the editor\\n'\n" +
           (named.empty() ? "" : "MERLAN_CFG=" + ShellQuote(named) + " ") +
           ShellQuote(MERLANCFG_BINARY) + "\necho $? >" + ShellQuote(StatusPath() + ".part") +
           "\nmv " + ShellQuote(StatusPath() + ".part") + " " + ShellQuote(StatusPath()) +
           "\nprintf 'shell after the editor\\n'\nexec sleep 600\n";
  }

  // Gives nullopt when the status file does not appear in time. Comparing that with a number fails
  // the expectation, so an editor that hangs is reported together with its screen.
  std::optional<int> ExitCode(const TmuxTerminal& terminal) const {
    if (!terminal.WaitFor([&] { return std::filesystem::exists(StatusPath()); })) {
      return std::nullopt;
    }
    return std::stoi(testing::ReadText(StatusPath()));
  }

  // Outlives the TmuxTerminal local to a test body, which is destroyed before the fixture's
  // members.
  testing::SiteFixture site;
};

TEST_F(EditorInATerminal, PaintsEditsAndSavesASettingsFileTheConverterRunsWith) {
  TmuxTerminal terminal(site.root(), Script(), 80, 25);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitForText("Language      : 0")) << terminal.ScreenText();

  const DecodedBuildInfo build = DecodeBuildInfo(BuildInfo());
  const std::string version = " Version: " + build.version +
                              " - Last Compiled: " + UnscrambleText(build.scrambledDateText) + " ";
  const std::string banner = " " + UnscrambleText(build.bannerLine) + " ";
  // Pads text to 80 columns. For 30 characters column is 25, giving 24 shades on the left and 26
  // on the right. The text must be plain ASCII, since size() counts bytes.
  const auto centred = [](const std::string& text) {
    const int column = (80 - static_cast<int>(text.size())) / 2;
    return Repeat("░", column - 1) + text +
           Repeat("░", 81 - column - static_cast<int>(text.size()));
  };
  // A row is 7 + 1 + 66 + 1 + 5 = 80 columns. The inside must be ASCII of at most 66 characters: a
  // longer one would make the unsigned subtraction wrap. The Log Path row is built by hand below
  // because its shades take more than one byte each.
  const auto panel = [](const std::string& inside) {
    return Repeat("░", 7) + "│" + inside + std::string(66 - inside.size(), ' ') + "│" +
           Repeat("░", 5);
  };
  const std::string empty = panel("");
  const std::vector<std::string> expected = {
      Repeat("█", 25) + "MERLAN Configuration program" + Repeat("█", 27),
      Repeat("░", 80),
      Repeat("░", 80),
      Repeat("░", 80),
      Repeat("░", 7) + "┌" + Repeat("─", 66) + "┐" + Repeat("░", 5),
      Repeat("░", 7) + "│     Log Path: " + Repeat("░", 40) + std::string(11, ' ') + "│" +
          Repeat("░", 5),
      empty,
      panel("     KORA DataBase:"),
      empty,
      panel("     Basic Security: 0"),
      empty,
      panel("     Site Number: 0"),
      empty,
      panel("                 F1 - Flags          F2 - Attributes"),
      empty,
      panel("     Screen Length : 0             Pending       : 0"),
      panel("     Date Format   : 0             Protocol      : @"),
      panel("     Credit        : 0             Group         : 0"),
      panel("                                   Language      : 0"),
      Repeat("░", 7) + "└" + Repeat("─", 66) + "┘" + Repeat("░", 5),
      Repeat("░", 80),
      Repeat("░", 80),
      Repeat("░", 80),
      centred(version),
      centred(banner),
  };
  EXPECT_EQ(terminal.Screen(), expected);
  // Created before the screen was drawn.
  EXPECT_EQ(testing::ReadBytes(site.settingsPath()).size(), 128u);

  // The cursor starts in Log Path. Tab moves to the KORA DataBase field, two Downs pass Basic
  // Security to reach Site Number, and the backspace removes the 0 already there, so the result is
  // 7 and not 07.
  terminal.Text(site.logDirectory());
  terminal.Keys("Tab");
  terminal.Text(site.memberDirectory());
  terminal.Keys("Down Down BSpace");
  terminal.Text("7");
  ASSERT_TRUE(terminal.WaitForText("Site Number: 7░")) << terminal.ScreenText();

  terminal.Keys("F1");
  ASSERT_TRUE(terminal.WaitForText("Flag A: --------")) << terminal.ScreenText();
  terminal.Keys("Home Delete");
  terminal.Text("x");
  ASSERT_TRUE(terminal.WaitForText("Flag A: x-------")) << terminal.ScreenText();
  terminal.Keys("Escape");
  // Escape is also the first byte of the sequences terminals send for function keys, so F2 is sent
  // only once the flag window is seen to be gone.
  ASSERT_TRUE(terminal.WaitWhileText("Flag A:")) << terminal.ScreenText();

  terminal.Keys("F2");
  ASSERT_TRUE(terminal.WaitForText("Post bill enabled")) << terminal.ScreenText();
  // Down leaves the first entry and Enter switches the next one on, which is why Attribute is
  // expected to be 2 below: bit 1 alone.
  terminal.Keys("Down Enter");
  ASSERT_TRUE(terminal.WaitForText("= TRUE")) << terminal.ScreenText();
  terminal.Keys("Escape");
  ASSERT_TRUE(terminal.WaitWhileText("Post bill enabled")) << terminal.ScreenText();

  terminal.Keys("Escape");
  ASSERT_TRUE(terminal.WaitForText("Save Changes ?")) << terminal.ScreenText();
  terminal.Keys("Enter");
  EXPECT_EQ(ExitCode(terminal), 0) << terminal.ScreenText();
  // The shell's screen is back, the editor's gone with the alternate screen.
  // and below the shell's line the path of the file that was saved.
  ASSERT_TRUE(terminal.WaitForText("shell after the editor")) << terminal.ScreenText();
  const std::vector<std::string> shell = terminal.Screen();
  ASSERT_GE(shell.size(), 3u);
  EXPECT_EQ(shell[0], "shell before the editor");
  // The editor prints a path with links resolved, so the expected one goes through canonical(),
  // which throws if the file does not exist.
  EXPECT_EQ(shell[1], "Saved " + std::filesystem::canonical(site.settingsPath()).string());
  EXPECT_EQ(shell[2], "shell after the editor");

  const std::vector<std::uint8_t> bytes = testing::ReadBytes(site.settingsPath());
  // Must stop the test on a wrong size, because the span below takes 128 bytes whatever the vector
  // holds.
  ASSERT_EQ(bytes.size(), 128u);
  const SettingsRecord saved =
      DecodeSettings(std::span<const std::uint8_t, 128>(bytes.data(), 128));
  EXPECT_EQ(saved.LogPath.str(), site.logDirectory());
  EXPECT_EQ(saved.KoraDatabasePath.str(), site.memberDirectory());
  EXPECT_EQ(saved.SiteNumber, 7);
  // The x typed at the first position of Flag A is the lowest bit, so the first byte is 1.
  EXPECT_EQ(saved.Flags, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(saved.Attribute, 2);
  EXPECT_EQ(saved.Attribute2, 0);
  // No key touched this field; it must keep the value that the form showed at the start.
  EXPECT_EQ(saved.DefaultProtocol, '@');
  EXPECT_EQ(saved.SiteNumberEditable, 1);
  EXPECT_EQ(UnscrambleText(saved.Signature.view()), "S/W");

  // The converter takes the file from beside its own program file.
  site.WriteConfigRa(site.userFileDirectory());
  site.WriteUserFiles(0);
  const std::int32_t future = DateTextToNumber("12-22-2027");
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, future, 2, {}},
                                            {"Bob Stone", 1002, 20, future, 1, {}}});
  const auto run =
      testing::RunProgram(site.programPath(), site.root(), {{"RA", site.remoteAccessDirectory()}});
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  // The 7 comes from the form, so this line shows that the converter read the saved file.
  EXPECT_NE(run.output.find("Site #7"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 New users were added to database."), std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::exists(site.logPath())) << "the log goes where the editor said";
}

// What a sysop may not expect, as the screen has always done it: a flag set is full, so a
// flag typed at Home is refused until one is deleted; "05" is the number 5.
TEST_F(EditorInATerminal, AFullFlagSetTakesNoTypingAndALeadingZeroIsReadAsTheNumber) {
  TmuxTerminal terminal(site.root(), Script(), 80, 25);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitForText("Language      : 0")) << terminal.ScreenText();
  terminal.Keys("Down Down BSpace");
  terminal.Text("05");
  ASSERT_TRUE(terminal.WaitForText("Basic Security: 05░")) << terminal.ScreenText();

  terminal.Keys("F1");
  ASSERT_TRUE(terminal.WaitForText("Flag A: --------")) << terminal.ScreenText();
  terminal.Keys("Home");
  terminal.Text("X");
  terminal.Keys("Down");
  terminal.Text("x");
  terminal.Keys("Home Delete");
  terminal.Text("x");
  ASSERT_TRUE(terminal.WaitForText("Flag B: x-------")) << terminal.ScreenText();
  // Keys are handled in order, so once Flag B shows its x, the X typed earlier at Flag A has been
  // dealt with and its absence is final.
  EXPECT_NE(terminal.ScreenText().find("Flag A: --------"), std::string::npos)
      << terminal.ScreenText();
  terminal.Keys("Escape");
  ASSERT_TRUE(terminal.WaitWhileText("Flag A:")) << terminal.ScreenText();

  terminal.Keys("Escape");
  ASSERT_TRUE(terminal.WaitForText("Save Changes ?")) << terminal.ScreenText();
  terminal.Keys("Enter");
  EXPECT_EQ(ExitCode(terminal), 0) << terminal.ScreenText();
  const auto shown = testing::RunProgram(MERLANCFG_BINARY, site.root(), {}, "2026-12-22 10:30:00",
                                         {"--show", site.settingsPath()});
  const std::vector<std::string> lines = testing::Lines(shown.output);
  // Whole lines are compared, so "FlagsB: 1" is not satisfied by a line such as "FlagsB: 10".
  for (const std::string line : {"BasicSecurity: 5", "FlagsA: 0", "FlagsB: 1"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << shown.output;
}

TEST_F(EditorInATerminal, MerlanCfgNamesTheFileFromAnyDirectory) {
  const std::string named = site.root() + "/etc/merlan.cfg";
  std::filesystem::create_directories(site.root() + "/etc");
  // A new file shows Group 0, so a 3 on the screen can only come from the named file.
  site.settings.Group = 3;
  site.WriteSettings();
  // Moving the file leaves nothing at the usual place, so the checks at the end can tell whether
  // the editor created one there.
  std::filesystem::rename(site.settingsPath(), named);
  const std::vector<std::uint8_t> stored = testing::ReadBytes(named);

  TmuxTerminal terminal(site.root(), Script(site.root(), named), 80, 25);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitForText("Group         : 3")) << terminal.ScreenText();
  // With nothing edited, Escape ends the editor without the save question; if it asked, no status
  // would arrive and the next check would fail.
  terminal.Keys("Escape");
  EXPECT_EQ(ExitCode(terminal), 0) << terminal.ScreenText();
  ASSERT_TRUE(terminal.WaitForText("shell after the editor")) << terminal.ScreenText();
  const std::vector<std::string> shell = terminal.Screen();
  ASSERT_GE(shell.size(), 3u);
  EXPECT_EQ(shell[1], "No changes to " + std::filesystem::canonical(named).string());
  EXPECT_EQ(testing::ReadBytes(named), stored);
  EXPECT_FALSE(std::filesystem::exists(site.settingsPath()));
  EXPECT_FALSE(std::filesystem::exists(site.root() + "/MERLAN.CFG"));
}

TEST_F(EditorInATerminal, CtrlCEndsWithoutSaving) {
  TmuxTerminal terminal(site.root(), Script(), 80, 25);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitForText("Language      : 0")) << terminal.ScreenText();
  // The editor creates the file before it draws, so these bytes are the state that Ctrl-C must
  // leave unchanged.
  const std::vector<std::uint8_t> created = testing::ReadBytes(site.settingsPath());
  terminal.Text("C:\\LOGS");
  ASSERT_TRUE(terminal.WaitForText("Log Path: C:\\LOGS")) << terminal.ScreenText();
  terminal.Keys("C-c");
  // 255 differs from the 0 of a normal end and the 1 of a terminal that is too small.
  EXPECT_EQ(ExitCode(terminal), 255) << terminal.ScreenText();
  EXPECT_EQ(testing::ReadBytes(site.settingsPath()), created);
  // Nothing was saved or left alone on a normal end, so no file is named.
  ASSERT_TRUE(terminal.WaitForText("shell after the editor")) << terminal.ScreenText();
  EXPECT_EQ(terminal.ScreenText().find(site.settingsPath()), std::string::npos)
      << terminal.ScreenText();
}

TEST_F(EditorInATerminal, ATerminalSmallerThan80By25IsRefusedBeforeAnyFile) {
  // One row short of the 25 needed, with the width just sufficient, so only the height can cause
  // the refusal.
  TmuxTerminal terminal(site.root(), Script(), 80, 24);
  ASSERT_TRUE(terminal.started());
  EXPECT_EQ(ExitCode(terminal), 1) << terminal.ScreenText();
  EXPECT_NE(terminal.ScreenText().find("merlancfg: The terminal is 80 by 24"), std::string::npos)
      << terminal.ScreenText();
  EXPECT_FALSE(std::filesystem::exists(site.settingsPath()));
}

}  // namespace
}  // namespace merlan
