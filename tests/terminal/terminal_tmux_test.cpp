// The console on a real terminal, in a private tmux server: the title, the echo of typed keys
// and Backspace, Ctrl+C with the inactive title, the inactive window of a program that owns its
// terminal, a hang-up, and the terminal given back after every end (signals included). The
// program is given two parameters, so it stops at the fatal error's "Press Enter to Halt..." line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/posix/program_copy.h"
#include "support/terminal/tmux_session.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Has;
using testing::Output;
using testing::Quote;
using testing::StatusLine;
using testing::WaitUntil;
using Tmux = testing::TmuxSession;

const char kPrompt[] = "Press Enter to Halt...";

// The program's path as it reports it (the link resolved), which is also its window title.
std::string ProgramPath() { return fs::canonical(AMASSOR_BINARY).string(); }

// Runs the program from the shell with two parameters; the shell then prints its status.
void RunProgramInShell(Tmux& tmux) { tmux.RunInShell(Quote(ProgramPath()) + " a b"); }

// The screen line that begins with the prompt, or "".
std::string PromptLine(const std::string& screen) {
  const std::size_t at = screen.find(kPrompt);
  if (at == std::string::npos) return {};
  return screen.substr(at, screen.find('\n', at) - at);
}

// The pid of the shell's child (the program), or -1.
pid_t ProgramPid(const Tmux& tmux) {
  const std::string shell = tmux.Query("#{pane_pid}");
  const std::string child = Output("ps -o pid= --ppid " + shell + " 2>/dev/null");
  return child.empty() ? -1 : static_cast<pid_t>(std::atoi(child.c_str()));
}

// After the program ended in the shell, the shell's own line reading works again: the terminal
// echoes a typed command (sh -i reads in canonical mode, with the terminal's echo).
void ExpectTerminalGivenBack(Tmux& tmux) {
  tmux.Type("echo given-''back");
  tmux.Enter();
  EXPECT_TRUE(tmux.WaitForText("echo given-''back")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitForText("\ngiven-back")) << tmux.Screen();
}

TEST(TerminalConsole, TitleEchoBackspaceAndCtrlCInsideAShell) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.StartShell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  RunProgramInShell(tmux);
  ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), ProgramPath());

  tmux.Type("ab\xc3\xa9z");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    return PromptLine(s) == std::string(kPrompt) + "ab\xc3\xa9z";
  })) << tmux.Screen();
  tmux.Press("BSpace");
  tmux.Press("BSpace");  // the two-byte character goes whole
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    return PromptLine(s) == std::string(kPrompt) + "ab";
  })) << tmux.Screen();
  // Cursor and function keys, Escape and control keys show nothing.
  // An Escape followed by a key within moments is Alt with that key, so the pause.
  for (const char* key : {"Escape", "Up", "Left", "F5", "Home", "C-z", "Tab"}) tmux.Press(key);
  std::this_thread::sleep_for(milliseconds(150));
  tmux.Type("c");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    return PromptLine(s) == std::string(kPrompt) + "abc";
  })) << tmux.Screen();

  tmux.Press("C-c");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) { return !StatusLine(s).empty(); }));
  EXPECT_EQ(StatusLine(tmux.Screen()), "[status 255]") << tmux.Screen();
  // In the shell's terminal the inactive end gives the shell its title back.
  EXPECT_NE(tmux.Title(), "(Inactive " + ProgramPath() + ")");
  EXPECT_NE(tmux.Title(), ProgramPath());
  ExpectTerminalGivenBack(tmux);
}

TEST(TerminalConsole, RegularEndInsideAShellGivesTheOldTitleBack) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.StartShell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.Type("printf '\\033]0;before\\007'");
  tmux.Enter();
  ASSERT_TRUE(WaitUntil([&] { return tmux.Title() == "before"; }));
  RunProgramInShell(tmux);
  ASSERT_TRUE(tmux.WaitForText(kPrompt));
  EXPECT_EQ(tmux.Title(), ProgramPath());
  tmux.Enter();  // an empty answer: the inactive end with exit code 0, the title given back
  ASSERT_TRUE(tmux.WaitForText("[status 0]")) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), "before");

  // A stand-alone run quit at its first question is a regular end (a copy of the program: its
  // settings file goes beside it).
  const std::string copy = fs::canonical(testing::CopyProgramInto(tmux.folder())).string();
  tmux.Type("printf '\\033]0;before\\007'; " + Quote(copy) + "; echo \"[end $?]\"");
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitForText("Destination file >")) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), copy);
  tmux.Type("q");
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitForText("[end 0]")) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), "before");
  ExpectTerminalGivenBack(tmux);
}

// Stopped by a signal while it reads (kill -TSTP: Ctrl+Z is a key in raw mode), the program
// gives the shell its terminal as it was, so the shell's own line reading works; brought back
// with fg, it reads in raw mode again: a typed key is echoed once, by the program.
TEST(TerminalConsole, StoppedAndBroughtBackInAShell) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.StartShell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  RunProgramInShell(tmux);
  ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.Screen();
  const pid_t pid = ProgramPid(tmux);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.Screen();
  // The shell reads this line only in its canonical mode: in raw mode Enter is no line end.
  tmux.RunInShell("fg");
  ASSERT_TRUE(tmux.WaitForText("\n$ fg; echo")) << tmux.Screen();
  tmux.Type("qz");
  ASSERT_TRUE(tmux.WaitForText("qz")) << tmux.Screen();
  tmux.Press("BSpace");
  tmux.Press("BSpace");
  // The program's own Backspace takes the echo away; the terminal's echo would have stayed.
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) { return !Has(s, "qz") && !Has(s, "q\n"); }))
      << tmux.Screen();
  tmux.Enter();
  EXPECT_TRUE(tmux.WaitForText("[status 0]")) << tmux.Screen();
  ExpectTerminalGivenBack(tmux);
}

TEST(TerminalConsole, OwnedTerminalStaysInactiveUntilClosed) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.Start("exec " + Quote(ProgramPath()) + " a b"));
  ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), ProgramPath());
  const std::string pid = tmux.Query("#{pane_pid}");
  tmux.Press("C-c");
  ASSERT_TRUE(WaitUntil([&] { return tmux.Title() == "(Inactive " + ProgramPath() + ")"; }));

  // The window stays: keys, Enter and Ctrl+C do nothing, and the program has not ended.
  const std::string before = tmux.Screen();
  tmux.Type("xyz");
  tmux.Enter();
  tmux.Press("C-c");
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_TRUE(tmux.Alive());
  EXPECT_EQ(tmux.Query("#{pane_dead}"), "0");
  EXPECT_EQ(tmux.Query("#{pane_pid}"), pid);
  EXPECT_EQ(tmux.Screen(), before);

  // Closing the window ends it.
  (void)tmux.Run("kill-session");
  EXPECT_TRUE(WaitUntil([&] { return ::kill(std::atoi(pid.c_str()), 0) != 0; }))
      << "the program did not end when its terminal closed";
}

TEST(TerminalConsole, HangUpWhileReadingEndsWith255) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  Tmux tmux;
  // The wrapper ignores the hang-up so that it lives on to record the program's status.
  ASSERT_TRUE(tmux.Start("trap '' HUP; " + Quote(ProgramPath()) + " a b; echo $? > status"));
  ASSERT_TRUE(tmux.WaitForText(kPrompt));
  tmux.Kill();
  EXPECT_EQ(testing::AwaitFirstLine(tmux.folder() / "status"), "255");
}

TEST(TerminalConsole, TerminationAndFatalSignalsGiveTheTerminalBack) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  struct Case {
    int signo;
    const char* status;
  };
  // SIGTERM and SIGUSR1 are a closed window (255); SIGABRT ends the program as it would by
  // default.
  for (const Case c : {Case{SIGTERM, "[status 255]"}, Case{SIGUSR1, "[status 255]"},
                       Case{SIGABRT, "[status 134]"}}) {
    Tmux tmux;
    ASSERT_TRUE(tmux.StartShell());
    ASSERT_TRUE(tmux.WaitForText("$"));
    RunProgramInShell(tmux);
    ASSERT_TRUE(tmux.WaitForText(kPrompt));
    const pid_t pid = ProgramPid(tmux);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.signo), 0);
    EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) { return !StatusLine(s).empty(); }));
    EXPECT_EQ(StatusLine(tmux.Screen()), c.status) << tmux.Screen();
    ExpectTerminalGivenBack(tmux);
  }
}

}  // namespace
}  // namespace amassor
