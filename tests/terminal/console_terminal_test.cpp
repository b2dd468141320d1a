// The console of the built program on a real terminal (a private tmux server, the program copied
// into the session's folder): Backspace over the wrap, wrapping at a narrower terminal's width
// and after a resize, the line ended before the shell's next output, the title given back in a
// shell, and a flash that Ctrl+C, a termination signal or a closed window end at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "settings/run_rec.h"
#include "support/files.h"
#include "support/posix/program_copy.h"
#include "support/settings_lines.h"
#include "support/terminal/tmux_session.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::Has;
using testing::Output;
using testing::SettingsBytes;
using testing::StatusLine;
using testing::WaitUntil;
using testing::WriteWhole;
using Tmux = testing::TmuxSession;

// The field editor's prompt under " Drag/Drop Destination file > ": typing starts after it.
const std::string kEditPrompt = std::string(28, ' ') + "> ";

std::string InstallProgram(const Tmux& tmux) { return testing::CopyProgramInto(tmux.folder()); }

// The settings of a completed set-up beside the program: destination Amassed.pgn.
void StoreSettings(const Tmux& tmux, bool bypass, std::int16_t flashTime) {
  WriteWhole(tmux.folder() / kSettingsFileName,
             SettingsBytes(testing::SetUpRecord(kDefaultDestination, bypass, flashTime)));
  WriteWhole(tmux.folder() / "new.pgn", "[Event \"x\"]\r\n1. e4 *\r\n");
}

// The pid of the shell's child (the program), or -1.
pid_t ProgramPid(const Tmux& tmux) {
  const std::string shell = tmux.Query("#{pane_pid}");
  const std::string child = Output("ps -o pid= --ppid " + shell + " 2>/dev/null");
  return child.empty() ? -1 : static_cast<pid_t>(std::atoi(child.c_str()));
}

// The screen's rows from the first one that begins with `start`, joined, up to the first
// empty row; rows wrapped by a terminal's or the console's wrap join into one line this way.
std::string LineFrom(const std::vector<std::string>& rows, const std::string& start) {
  std::size_t i = 0;
  while (i < rows.size() && rows[i].rfind(start, 0) != 0) ++i;
  std::string line;
  for (; i < rows.size() && !rows[i].empty(); ++i) line += rows[i];
  return line;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ConsoleTerminal, BackspaceStepsBackOverEveryWrapOnTheScreen) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  // The typed line starts in column 31 and the field takes 63 characters, so typing stops
  // being echoed at column 93: no wrap on a wide terminal, one on an 80-column one and two on
  // a 45-column one.
  for (const int columns : {120, 80, 45}) {
    SCOPED_TRACE(columns);
    Tmux tmux;
    const std::string program = InstallProgram(tmux);
    ASSERT_TRUE(tmux.Start("exec " + testing::Quote(program), columns, 30));
    ASSERT_TRUE(tmux.WaitForText("> Amassed.pgn")) << tmux.Screen();
    tmux.Type(std::string(60, 'a') + std::string(60, 'b'));
    // What the field keeps is what shows: 60 a and 3 b.
    const std::string shown = kEditPrompt + std::string(60, 'a') + "bbb";
    ASSERT_TRUE(tmux.WaitForScreen([&](const std::string& s) {
      return LineFrom(testing::Lines(s), kEditPrompt) == shown;
    })) << tmux.Screen();
    const std::vector<std::string> typedRows = tmux.Rows();
    std::size_t at = 0;
    while (at < typedRows.size() && typedRows[at].rfind(kEditPrompt, 0) != 0) ++at;
    ASSERT_LT(at, typedRows.size());
    EXPECT_EQ(typedRows[at].size(), std::min(static_cast<std::size_t>(columns), shown.size()))
        << tmux.Screen();

    for (int i = 0; i < 13; ++i) tmux.Press("BSpace");
    const std::string expected = kEditPrompt + std::string(50, 'a');
    const std::string screen = tmux.AwaitScreen([&](const std::string& s) {
      return LineFrom(testing::Lines(s), kEditPrompt) == expected;
    });
    EXPECT_FALSE(Has(screen, "b")) << screen;
    // The cursor stands after the last a: what is typed next lands there.
    tmux.Type("c");
    EXPECT_TRUE(tmux.WaitForScreen([&](const std::string& s) {
      return LineFrom(testing::Lines(s), kEditPrompt) == expected + "c";
    })) << tmux.Screen();
  }
}

// A line exactly as wide as a narrower terminal fills its row, and the terminal keeps the
// cursor on the last column until the next character: the line's end is its only line break,
// so the empty line after it stays one. One character more wraps that one onto a row of its
// own; one less leaves the row unfilled.
TEST(ConsoleTerminal, ALineAsWideAsTheTerminalIsFollowedByNoExtraEmptyLine) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  for (const int width : {79, 80, 81}) {
    SCOPED_TRACE(width);
    Tmux tmux;
    const std::string program = InstallProgram(tmux);
    StoreSettings(tmux, false, 20);
    // " <dropped> to <folder>/Amassed.pgn", `width` characters long.
    const std::string tail = " to " + tmux.folder().string() + "/Amassed.pgn";
    const int nameLength = width - 1 - static_cast<int>(tail.size()) - 4;
    ASSERT_GT(nameLength, 0);
    const std::string dropped = std::string(static_cast<std::size_t>(nameLength), 'n') + ".pgn";
    fs::copy_file(tmux.folder() / "new.pgn", tmux.folder() / dropped);
    const std::string line = " " + dropped + tail;
    ASSERT_EQ(line.size(), static_cast<std::size_t>(width));
    ASSERT_TRUE(tmux.Start("exec " + testing::Quote(program) + " " + dropped, 80, 30));
    const std::string screen =
        tmux.AwaitScreen([](const std::string& s) { return Has(s, " Is this correct? y/n >"); });
    const std::vector<std::string> rows = testing::Lines(screen);
    std::size_t at = 0;
    while (at < rows.size() && rows[at].rfind(" nnn", 0) != 0) ++at;
    ASSERT_LT(at + 3, rows.size()) << screen;
    EXPECT_EQ(rows[at], line.substr(0, 80)) << screen;
    if (width > 80) {
      EXPECT_EQ(rows[++at], line.substr(80)) << screen;
    }
    EXPECT_EQ(rows[at + 1], "") << screen;
    EXPECT_EQ(Trimmed(rows[at + 2]), " Is this correct? y/n >") << screen;
    tmux.Type("n");
    tmux.Enter();
  }
}

TEST(ConsoleTerminal, LinesWrapAtANarrowTerminalsWidthFromTheLineAfterAResize) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  Tmux tmux;
  const std::string program = InstallProgram(tmux);
  ASSERT_TRUE(tmux.Start("exec " + testing::Quote(program), 120, 30));
  ASSERT_TRUE(tmux.WaitForText("> Amassed.pgn")) << tmux.Screen();
  // 110 characters: on 120 columns the console wraps them at 100.
  tmux.Type(std::string(60, 'z'));
  tmux.Enter();
  const std::string wide = " Drag/Drop Destination file > " + std::string(60, 'z') +
                           " (press Enter if ok)";
  const int row = tmux.WaitForRow([&](const std::vector<std::string>& rows, std::size_t i) {
    return rows[i] == wide.substr(0, 100) && i + 1 < rows.size() && rows[i + 1] == wide.substr(100);
  });
  EXPECT_GE(row, 0) << tmux.Screen();

  // On 80 columns every long line breaks once, at the 80th: the terminal never wraps on top
  // of a wrap of the console's own.
  ASSERT_TRUE(tmux.Run("resize-window -x 80 -y 30"));
  ASSERT_TRUE(WaitUntil([&] { return tmux.Query("#{window_width}") == "80"; }));
  tmux.Type(std::string(60, 'y'));
  tmux.Enter();
  const std::string narrow = " Drag/Drop Destination file > " + std::string(60, 'y') +
                             " (press Enter if ok)";
  const int narrowRow = tmux.WaitForRow([&](const std::vector<std::string>& rows, std::size_t i) {
    return rows[i] == narrow.substr(0, 80) && i + 1 < rows.size() &&
           rows[i + 1] == narrow.substr(80);
  });
  EXPECT_GE(narrowRow, 0) << tmux.Screen();
  // And the next typed line wraps there too.
  ASSERT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    const std::vector<std::string> rows = testing::Lines(s);
    std::size_t last = rows.size();
    while (last > 0 && rows[last - 1].empty()) --last;
    return last > 0 && rows[last - 1] == kEditPrompt.substr(0, kEditPrompt.size() - 1);
  })) << tmux.Screen();
  tmux.Type(std::string(60, 'x'));
  const int typedRow = tmux.WaitForRow([](const std::vector<std::string>& rows, std::size_t i) {
    return rows[i] == kEditPrompt + std::string(50, 'x') && i + 1 < rows.size() &&
           rows[i + 1] == std::string(10, 'x');
  });
  EXPECT_GE(typedRow, 0) << tmux.Screen();
}

// How a run in a shell is ended mid-line.
enum class Ending { ctrlC, terminate };

TEST(ConsoleTerminal, EndsInAShellEndTheLineAndGiveTheTitleBack) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  struct Case {
    const char* what;
    std::string arguments;  // after the program's path
    std::string waitFor;    // the question the run waits at
    std::string typed;
    Ending ending;
  };
  const Case cases[] = {
      {"Ctrl+C at the fatal error's prompt", " a b", "Press Enter to Halt...", "abc",
       Ending::ctrlC},
      {"SIGTERM at the fatal error's prompt", " a b", "Press Enter to Halt...", "", Ending::terminate},
      {"Ctrl+C at the drop's question", " new.pgn", " Is this correct? y/n > ", "y", Ending::ctrlC},
      {"SIGTERM at the drop's question", " new.pgn", " Is this correct? y/n > ", "",
       Ending::terminate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tmux tmux;
    const std::string program = InstallProgram(tmux);
    StoreSettings(tmux, false, 20);
    ASSERT_TRUE(tmux.StartShell());
    ASSERT_TRUE(tmux.WaitForText("$"));
    tmux.Type("printf '\\033]0;before\\007'");
    tmux.Enter();
    ASSERT_TRUE(WaitUntil([&] { return tmux.Title() == "before"; }));
    tmux.RunInShell(testing::Quote(program) + c.arguments);
    // The screen shows no blanks at a row's end.
    const std::string shown = Trimmed(c.waitFor + c.typed);
    ASSERT_TRUE(tmux.WaitForText(Trimmed(c.waitFor))) << tmux.Screen();
    ASSERT_TRUE(WaitUntil([&] { return tmux.Title() == fs::canonical(program).string(); }));
    if (!c.typed.empty()) {
      tmux.Type(c.typed);
      ASSERT_TRUE(tmux.WaitForText(shown)) << tmux.Screen();
    }
    if (c.ending == Ending::ctrlC) {
      tmux.Press("C-c");
    } else {
      const pid_t pid = ProgramPid(tmux);
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
    }
    const std::string screen =
        tmux.AwaitScreen([](const std::string& s) { return !StatusLine(s).empty(); });
    EXPECT_EQ(StatusLine(screen), "[status 255]");
    // The shell's output begins a line of its own, under the program's last line.
    const std::vector<std::string> rows = testing::Lines(screen);
    bool below = false;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].rfind("[status 255]", 0) == 0) below = rows[i - 1] == shown;
    }
    EXPECT_TRUE(below) << screen;
    EXPECT_TRUE(WaitUntil([&] { return tmux.Title() == "before"; })) << tmux.Title();
  }
}

// Kills a program that outlived its test (a flash that would wait for most of an hour).
struct KillAtEnd {
  pid_t pid;
  ~KillAtEnd() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST(ConsoleTerminal, AFlashEndsAtOnceOnCtrlCATerminationSignalOrAClosedWindow) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  // The longest flash a settings file can ask for: 55 minutes.
  for (const Ending ending : {Ending::ctrlC, Ending::terminate}) {
    SCOPED_TRACE(ending == Ending::ctrlC ? "Ctrl+C" : "SIGTERM");
    Tmux tmux;
    const std::string program = InstallProgram(tmux);
    StoreSettings(tmux, true, 32765);
    ASSERT_TRUE(tmux.StartShell(80, 30));
    ASSERT_TRUE(tmux.WaitForText("$"));
    tmux.RunInShell(testing::Quote(program) + " new.pgn");
    ASSERT_TRUE(tmux.WaitForText(" 1 games appended to Amassed.pgn")) << tmux.Screen();
    const KillAtEnd running{ProgramPid(tmux)};
    ASSERT_GT(running.pid, 0);
    if (ending == Ending::ctrlC) {
      tmux.Press("C-c");
    } else {
      ASSERT_EQ(::kill(running.pid, SIGTERM), 0);
    }
    const std::string screen =
        tmux.AwaitScreen([](const std::string& s) { return !StatusLine(s).empty(); });
    EXPECT_EQ(StatusLine(screen), "[status 255]");
  }

  // Closing the window: the wrapper ignores the hang-up to live on and record the status.
  Tmux tmux;
  const std::string program = InstallProgram(tmux);
  StoreSettings(tmux, true, 32765);
  ASSERT_TRUE(tmux.Start("trap '' HUP; " + testing::Quote(program) + " new.pgn; echo $? > status"));
  ASSERT_TRUE(tmux.WaitForText(" 1 games appended to Amassed.pgn")) << tmux.Screen();
  const KillAtEnd flashing{ProgramPid(tmux)};
  tmux.Kill();
  EXPECT_EQ(testing::AwaitFirstLine(tmux.folder() / "status"), "255");
}

}  // namespace
}  // namespace amassor
