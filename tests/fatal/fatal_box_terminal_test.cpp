// The fatal box on a real terminal, in a private tmux server: the built program, given two
// parameters, reports the fatal error; a non-empty answer brings up the framed box over the
// text; Enter closes it, the text under it is shown again, and the shell sees exit status 231
// (999 in eight bits).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace amassor {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

class TmuxSession {
 public:
  TmuxSession() {
    static int counter = 0;
    socket_ = "amassor-fatal-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
  }
  ~TmuxSession() {
    std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the server with an interactive shell, or with command run by sh in the temp dir.
  bool Start(const std::string& command = "exec env PS1='$ ' LANG=C.UTF-8 sh", int rows = 30) {
    const std::string shell = "cd " + Quote(dir_.string()) + " && " + command;
    return std::system(("tmux -L " + socket_ + " -f /dev/null new-session -d -x 100 -y " +
                        std::to_string(rows) + " " + Quote(shell))
                           .c_str()) == 0;
  }
  // Closes the terminal: the pane's processes get a hang-up.
  void Kill() { std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str()); }
  const fs::path& dir() const { return dir_; }
  void Keys(const std::string& keys, bool literal = true) {
    std::system(("tmux -L " + socket_ + " send-keys " + (literal ? "-l " : "") + Quote(keys))
                    .c_str());
  }
  void Enter() { Keys("Enter", false); }
  std::string Screen() { return Output("tmux -L " + socket_ + " capture-pane -p"); }

  // Waits (at most 10 s) until the screen satisfies the test; returns the last screen seen.
  std::string WaitFor(const std::function<bool(const std::string&)>& test) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string screen;
    while (std::chrono::steady_clock::now() < end) {
      screen = Screen();
      if (test(screen)) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "timed out; the screen:\n" << screen;
    return screen;
  }

 private:
  std::string socket_;
  fs::path dir_;
};

bool Has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= screen.size(); ++i) {
    if (i == screen.size() || screen[i] == '\n') {
      lines.push_back(screen.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// The line the shell printed after the program ended ("[status N]"), or "".
std::string StatusLine(const std::string& screen) {
  for (const auto& line : Lines(screen)) {
    if (line.rfind("[status ", 0) == 0) return line.substr(0, line.find(']') + 1);
  }
  return {};
}

TEST(FatalBoxTerminal, BoxDrawnOverTheTextAndEnterEndsWith231) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start());
  tmux.WaitFor([](const std::string& s) { return Has(s, "$"); });
  tmux.Keys(std::string(Quote(AMASSOR_BINARY)) + " first.pgn second.pgn; echo \"[status $?]\"");
  tmux.Enter();
  tmux.WaitFor([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Keys("x");
  tmux.Enter();

  const std::string message = "Amassor was given more than one input parameter";
  const std::string box = tmux.WaitFor([](const std::string& s) { return Has(s, "[ OK ]"); });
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
      tmux.WaitFor([](const std::string& s) { return !StatusLine(s).empty(); });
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
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string error = "Terminating Error:  Amassor was given more than one input parameter";
  for (const bool fromShell : {true, false}) {
    SCOPED_TRACE(fromShell ? "from a shell" : "the terminal's own program");
    TmuxSession tmux;
    if (fromShell) {
      ASSERT_TRUE(tmux.Start("exec env PS1='$ ' LANG=C.UTF-8 sh", 8));
      tmux.WaitFor([](const std::string& s) { return Has(s, "$"); });
      tmux.Keys(std::string(Quote(AMASSOR_BINARY)) + " a b; echo \"[status $?]\"");
      tmux.Enter();
    } else {
      ASSERT_TRUE(tmux.Start("LANG=C.UTF-8 " + Quote(AMASSOR_BINARY) + " a b", 8));
    }
    tmux.WaitFor([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
    tmux.Keys("x");
    tmux.Enter();
    const std::string box = tmux.WaitFor([](const std::string& s) { return Has(s, "[ OK ]"); });
    EXPECT_FALSE(Has(box, error)) << box;  // the box stands over the line

    tmux.Enter();
    const std::string after = tmux.WaitFor([&](const std::string& s) {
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
      EXPECT_EQ(StatusLine(lines[at + 2]), "[status 231]") << after;  // where the cursor was
    } else {
      EXPECT_EQ(at, 1u) << after;  // the text stands where it stood
    }
  }
}

TEST(FatalBoxTerminal, CursorKeysDoNothingEscapeCloses) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start());
  tmux.WaitFor([](const std::string& s) { return Has(s, "$"); });
  tmux.Keys(std::string(Quote(AMASSOR_BINARY)) + " a b; echo \"[status $?]\"");
  tmux.Enter();
  tmux.WaitFor([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Keys(" ");
  tmux.Enter();
  tmux.WaitFor([](const std::string& s) { return Has(s, "[ OK ]"); });
  // An arrow key's sequence begins with Escape but is no Escape.
  for (const char* key : {"Up", "Left", "F5", "q"}) tmux.Keys(key, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string still = tmux.Screen();
  EXPECT_TRUE(Has(still, "[ OK ]")) << still;
  EXPECT_EQ(StatusLine(still), "");
  tmux.Keys("Escape", false);
  const std::string after =
      tmux.WaitFor([](const std::string& s) { return !StatusLine(s).empty(); });
  EXPECT_EQ(StatusLine(after), "[status 231]") << after;
}

TEST(FatalBoxTerminal, HangUpClosesTheBox) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  // The wrapper ignores the hang-up so that it lives on to record the program's status.
  ASSERT_TRUE(tmux.Start("trap '' HUP; " + Quote(AMASSOR_BINARY) + " a b; echo $? > status"));
  tmux.WaitFor([](const std::string& s) { return Has(s, "Press Enter to Halt..."); });
  tmux.Keys("x");
  tmux.Enter();
  tmux.WaitFor([](const std::string& s) { return Has(s, "[ OK ]"); });
  tmux.Kill();
  const fs::path status = tmux.dir() / "status";
  std::string recorded;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recorded.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(status);
    std::getline(in, recorded);
  }
  EXPECT_EQ(recorded, "231");
}

}  // namespace
}  // namespace amassor
