// The fatal box on a real terminal, in a private tmux server: the built program, given two
// parameters, reports the fatal error; a non-empty answer brings up the framed box over the
// text; Enter closes it, the text under it is shown again, and the shell sees exit status 231
// (999 in eight bits).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/terminal/tmux_session.h"

namespace amassor {
namespace {

using testing::Has;
using testing::Lines;
using testing::Quote;
using testing::StatusLine;
using testing::TmuxSession;

TEST(FatalBoxTerminal, BoxDrawnOverTheTextAndEnterEndsWith231) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.StartShell(100));
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "$"); });
  tmux.RunInShell(Quote(AMASSOR_BINARY) + " first.pgn second.pgn");
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Type("x");
  tmux.Enter();

  const std::string message = "Amassor was given more than one input parameter";
  const std::string box = tmux.AwaitScreen([](const std::string& s) { return Has(s, "[ OK ]"); });
  EXPECT_TRUE(Has(box, "Terminating Error:  " + message));  // the text stays around the box
  EXPECT_TRUE(Has(box, "[ Cancel ]"));
  EXPECT_TRUE(Has(box, "Amassor"));
  // The message stands inside the frame: a framed line of its own, below the console's text.
  bool framed = false;
  for (const auto& line : Lines(box)) {
    if (!Has(line, message) || Has(line, "Terminating")) continue;
    framed = (Has(line, "|") || Has(line, "\u2502")) && line.find(message) > 20;
  }
  EXPECT_TRUE(framed) << box;
  EXPECT_EQ(StatusLine(box), "");  // still waiting for the box

  tmux.Enter();
  const std::string after =
      tmux.AwaitScreen([](const std::string& s) { return !StatusLine(s).empty(); });
  EXPECT_EQ(StatusLine(after), "[status 231]") << after;
  EXPECT_FALSE(Has(after, "[ OK ]"));  // the box is gone
}

bool HasFrame(const std::string& screen) {
  for (const char* c : {"\u2502", "\u2500", "\u250c", "\u2510", "\u2514", "\u2518", "[ OK ]"}) {
    if (Has(screen, c)) return true;
  }
  return false;
}

// On a terminal of 8 rows the box covers the console's text; once it is closed the text is
// there again, in its place, and no piece of the frame is left. Run from a shell (which then
// prints the status under the text) and as the terminal's own program (whose inactive window
// stays until the terminal is closed).
TEST(FatalBoxTerminal, TextUnderTheBoxComesBackWhenItCloses) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  const std::string error = "Terminating Error:  Amassor was given more than one input parameter";
  for (const bool fromShell : {true, false}) {
    SCOPED_TRACE(fromShell ? "from a shell" : "the terminal's own program");
    TmuxSession tmux;
    if (fromShell) {
      ASSERT_TRUE(tmux.StartShell(100, 8));
      tmux.AwaitScreen([](const std::string& s) { return Has(s, "$"); });
      tmux.RunInShell(Quote(AMASSOR_BINARY) + " a b");
    } else {
      ASSERT_TRUE(tmux.Start("LANG=C.UTF-8 " + Quote(AMASSOR_BINARY) + " a b", 100, 8));
    }
    tmux.AwaitScreen([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
    tmux.Type("x");
    tmux.Enter();
    const std::string box = tmux.AwaitScreen([](const std::string& s) { return Has(s, "[ OK ]"); });
    EXPECT_FALSE(Has(box, error)) << box;  // the box stands over the line

    tmux.Enter();
    const std::string after = tmux.AwaitScreen([&](const std::string& s) {
      return !HasFrame(s) && Has(s, error) && (!fromShell || !StatusLine(s).empty());
    });
    EXPECT_FALSE(HasFrame(after)) << after;
    const std::vector<std::string> lines = Lines(after);
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != error) ++at;
    ASSERT_GT(at, 0u) << after;
    ASSERT_LT(at + 2, lines.size()) << after;
    EXPECT_EQ(lines[at + 1], "Press Enter to Halt...x") << after;
    EXPECT_EQ(lines[at - 1], "") << after;
    if (fromShell) {
      const std::string status = "[status 231]";
      EXPECT_EQ(lines[at + 2].substr(0, status.size()), status) << after;  // where the cursor was
    } else {
      EXPECT_EQ(at, 1u) << after;  // the text stands where it stood
    }
  }
}

TEST(FatalBoxTerminal, CursorKeysDoNothingEscapeCloses) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.StartShell(100));
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "$"); });
  tmux.RunInShell(Quote(AMASSOR_BINARY) + " a b");
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Type(" ");
  tmux.Enter();
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "[ OK ]"); });
  // An arrow key's sequence begins with Escape but is no Escape.
  for (const char* key : {"Up", "Left", "F5", "q"}) tmux.Press(key);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string still = tmux.Screen();
  EXPECT_TRUE(Has(still, "[ OK ]")) << still;
  EXPECT_EQ(StatusLine(still), "");
  tmux.Press("Escape");
  const std::string after =
      tmux.AwaitScreen([](const std::string& s) { return !StatusLine(s).empty(); });
  EXPECT_EQ(StatusLine(after), "[status 231]") << after;
}

TEST(FatalBoxTerminal, HangUpClosesTheBox) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  // The wrapper ignores the hang-up so that it lives on to record the program's status.
  ASSERT_TRUE(tmux.Start("trap '' HUP; " + Quote(AMASSOR_BINARY) + " a b; echo $? > status", 100));
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Type("x");
  tmux.Enter();
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "[ OK ]"); });
  tmux.Kill();
  std::string recorded;
  (void)testing::WaitUntil([&] {
    std::ifstream in(tmux.folder() / "status");
    std::getline(in, recorded);
    return !recorded.empty();
  });
  EXPECT_EQ(recorded, "231");
}

// The box closes on every signal that closes the console's window, not only on a hang-up: the
// program then ends as after the box (231).
TEST(FatalBoxTerminal, EveryCloseSignalOfTheConsoleClosesTheBox) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  for (const char* signal : {"TERM", "USR1"}) {
    TmuxSession tmux;
    // exec keeps the shell's process id, which the pid file holds.
    ASSERT_TRUE(tmux.Start("sh -c 'echo $$ > pid; exec " + Quote(AMASSOR_BINARY) +
                               " a b'; echo $? > status; sleep 60",
                           100));
    tmux.AwaitScreen([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
    tmux.Type("x");
    tmux.Enter();
    tmux.AwaitScreen([](const std::string& s) { return Has(s, "[ OK ]"); });
    std::string pid;
    {
      std::ifstream in(tmux.folder() / "pid");
      std::getline(in, pid);
    }
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(std::system(("kill -" + std::string(signal) + " " + pid).c_str()), 0);
    std::string recorded;
    EXPECT_TRUE(testing::WaitUntil([&] {
      std::ifstream in(tmux.folder() / "status");
      std::getline(in, recorded);
      return !recorded.empty();
    })) << signal;
    EXPECT_EQ(recorded, "231") << signal;
  }
}

// Closed by a signal in a shell's terminal, the box gives the terminal back with nothing left
// for the shell to read: the terminal's answer to the console's cursor question (asked to put
// the text under the box back) would otherwise be typed into the shell's next command.
TEST(FatalBoxTerminal, ClosedBySignalLeavesNoAnswerForTheShell) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.StartShell(100));
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "$"); });
  tmux.RunInShell(Quote(AMASSOR_BINARY) + " a b");
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Type("x");
  tmux.Enter();
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "[ OK ]"); });
  const std::string pid = testing::Output("pgrep -P " + tmux.Query("#{pane_pid}"));
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  tmux.AwaitScreen([](const std::string& s) { return Has(s, "[status 231]"); });
  tmux.RunInShell("echo clean");
  // The second command's status, whatever it is.
  const std::string after = tmux.AwaitScreen([](const std::string& s) {
    int statuses = 0;
    for (std::size_t at = s.find("[status "); at != std::string::npos; at = s.find("[status ", at + 1)) {
      if (at + 8 < s.size() && s[at + 8] >= '0' && s[at + 8] <= '9') ++statuses;
    }
    return statuses >= 2;
  });
  EXPECT_TRUE(Has(after, "\nclean\n[status 0]")) << after;
}

}  // namespace
}  // namespace amassor
