// The console on a real terminal, in a private tmux server: the title, the echo of typed keys
// and Backspace, Ctrl+C with the inactive title, the inactive window of a program that owns its
// terminal, a hang-up, and the terminal given back after every end (signals included). The
// program is given two parameters, so it stops at the fatal error's "Press Enter to Halt..." line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace amassor {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const char kPrompt[] = "Press Enter to Halt...";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The program's path as it reports it (the link resolved), which is also its window title.
std::string ProgramPath() { return fs::canonical(AMASSOR_BINARY).string(); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A private tmux server in a temporary folder, shut down at the end.
class Tmux {
 public:
  Tmux() {
    static int counter = 0;
    socket_ = "amassor-term-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    folder_ = fs::temp_directory_path() / socket_;
    fs::create_directories(folder_);
  }
  ~Tmux() {
    Kill();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string Command() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  // Starts a session running `command` (by sh, in the temporary folder).
  bool Start(const std::string& command) {
    return std::system((Command() + " new-session -d -x 120 -y 30 -c " + Quote(folder_.string()) +
                        " " + Quote(command))
                           .c_str()) == 0;
  }
  // Starts an interactive shell with job control: a program run from it does not own the
  // terminal.
  bool StartShell() { return Start("exec env PS1='$ ' LANG=C.UTF-8 sh -i"); }
  // Runs the program from the shell with two parameters; the shell then prints its status.
  void RunProgramInShell() {
    Keys(Quote(ProgramPath()) + " a b; echo \"[status $?]\"");
    Enter();
  }
  void Kill() { (void)std::system((Command() + " kill-server >/dev/null 2>&1").c_str()); }
  void Keys(const std::string& keys, bool literal = true) {
    (void)std::system((Command() + " send-keys " + (literal ? "-l " : "") + Quote(keys)).c_str());
  }
  void Enter() { Keys("Enter", false); }
  std::string Screen() const { return Output(Command() + " capture-pane -p 2>/dev/null"); }
  std::string Query(const std::string& format) const {
    return Output(Command() + " display-message -p " + Quote(format) + " 2>/dev/null");
  }
  std::string Title() const { return Query("#{pane_title}"); }
  bool Alive() const { return std::system((Command() + " has-session 2>/dev/null").c_str()) == 0; }
  const fs::path& folder() const { return folder_; }

  // Waits (at most 10 s) until test holds; false on time-out.
  static bool WaitUntil(const std::function<bool()>& test) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (test()) return true;
      std::this_thread::sleep_for(milliseconds(30));
    }
    return test();
  }
  bool WaitForScreen(const std::function<bool(const std::string&)>& test) const {
    return WaitUntil([&] { return test(Screen()); });
  }
  bool WaitForText(const std::string& part) const {
    return WaitForScreen([&](const std::string& s) { return Has(s, part); });
  }

 private:
  std::string socket_;
  fs::path folder_;
};

// The screen line that begins with the prompt, or "".
std::string PromptLine(const std::string& screen) {
  const std::size_t at = screen.find(kPrompt);
  if (at == std::string::npos) return {};
  return screen.substr(at, screen.find('\n', at) - at);
}

// The status the shell printed ("[status N]"), or "".
std::string StatusLine(const std::string& screen) {
  for (std::size_t at = screen.find("[status "); at != std::string::npos;
       at = screen.find("[status ", at + 1)) {
    const char next = at + 8 < screen.size() ? screen[at + 8] : '\0';
    if (next < '0' || next > '9') continue;  // the typed command's own "[status $?]"
    return screen.substr(at, screen.find(']', at) + 1 - at);
  }
  return {};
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
  tmux.Keys("echo given-''back");
  tmux.Enter();
  EXPECT_TRUE(tmux.WaitForText("echo given-''back")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitForText("\ngiven-back")) << tmux.Screen();
}

#define SKIP_WITHOUT_TMUX()                                  \
  if (std::system("tmux -V >/dev/null 2>&1") != 0) {          \
    GTEST_SKIP() << "tmux is not installed";                  \
  }

TEST(TerminalConsole, TitleEchoBackspaceAndCtrlCInsideAShell) {
  SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.StartShell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.RunProgramInShell();
  ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), ProgramPath());

  tmux.Keys("ab\xc3\xa9z");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    return PromptLine(s) == std::string(kPrompt) + "ab\xc3\xa9z";
  })) << tmux.Screen();
  tmux.Keys("BSpace", false);
  tmux.Keys("BSpace", false);  // the two-byte character goes whole
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    return PromptLine(s) == std::string(kPrompt) + "ab";
  })) << tmux.Screen();
  // Cursor and function keys, Escape and control keys show nothing.
  // An Escape followed by a key within moments is Alt with that key, so the pause.
  for (const char* key : {"Escape", "Up", "Left", "F5", "Home", "C-z", "Tab"}) tmux.Keys(key, false);
  std::this_thread::sleep_for(milliseconds(150));
  tmux.Keys("c");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) {
    return PromptLine(s) == std::string(kPrompt) + "abc";
  })) << tmux.Screen();

  tmux.Keys("C-c", false);
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) { return !StatusLine(s).empty(); }));
  EXPECT_EQ(StatusLine(tmux.Screen()), "[status 255]") << tmux.Screen();
  EXPECT_EQ(tmux.Title(), "(Inactive " + ProgramPath() + ")");
  ExpectTerminalGivenBack(tmux);
}

TEST(TerminalConsole, RegularEndInsideAShellGivesTheOldTitleBack) {
  SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.StartShell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.Keys("printf '\\033]0;before\\007'");
  tmux.Enter();
  ASSERT_TRUE(Tmux::WaitUntil([&] { return tmux.Title() == "before"; }));
  tmux.RunProgramInShell();
  ASSERT_TRUE(tmux.WaitForText(kPrompt));
  EXPECT_EQ(tmux.Title(), ProgramPath());
  tmux.Enter();  // an empty answer: the inactive end with exit code 0
  ASSERT_TRUE(tmux.WaitForText("[status 0]")) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), "(Inactive " + ProgramPath() + ")");

  // A stand-alone run quit at its first question is a regular end.
  tmux.Keys("printf '\\033]0;before\\007'; " + Quote(ProgramPath()) + "; echo \"[end $?]\"");
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitForText("Destination file >")) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), ProgramPath());
  tmux.Keys("q");
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitForText("[end 0]")) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), "before");
  ExpectTerminalGivenBack(tmux);
}

TEST(TerminalConsole, OwnedTerminalStaysInactiveUntilClosed) {
  SKIP_WITHOUT_TMUX();
  Tmux tmux;
  ASSERT_TRUE(tmux.Start("exec " + Quote(ProgramPath()) + " a b"));
  ASSERT_TRUE(tmux.WaitForText(kPrompt)) << tmux.Screen();
  EXPECT_EQ(tmux.Title(), ProgramPath());
  const std::string pid = tmux.Query("#{pane_pid}");
  tmux.Keys("C-c", false);
  ASSERT_TRUE(Tmux::WaitUntil([&] { return tmux.Title() == "(Inactive " + ProgramPath() + ")"; }));

  // The window stays: keys, Enter and Ctrl+C do nothing, and the program has not ended.
  const std::string before = tmux.Screen();
  tmux.Keys("xyz");
  tmux.Enter();
  tmux.Keys("C-c", false);
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_TRUE(tmux.Alive());
  EXPECT_EQ(tmux.Query("#{pane_dead}"), "0");
  EXPECT_EQ(tmux.Query("#{pane_pid}"), pid);
  EXPECT_EQ(tmux.Screen(), before);

  // Closing the window ends it.
  (void)std::system((tmux.Command() + " kill-session").c_str());
  EXPECT_TRUE(Tmux::WaitUntil([&] { return ::kill(std::atoi(pid.c_str()), 0) != 0; }))
      << "the program did not end when its terminal closed";
}

TEST(TerminalConsole, HangUpWhileReadingEndsWith255) {
  SKIP_WITHOUT_TMUX();
  Tmux tmux;
  // The wrapper ignores the hang-up so that it lives on to record the program's status.
  ASSERT_TRUE(tmux.Start("trap '' HUP; " + Quote(ProgramPath()) + " a b; echo $? > status"));
  ASSERT_TRUE(tmux.WaitForText(kPrompt));
  tmux.Kill();
  std::string recorded;
  EXPECT_TRUE(Tmux::WaitUntil([&] {
    std::ifstream in(tmux.folder() / "status");
    return static_cast<bool>(std::getline(in, recorded));
  }));
  EXPECT_EQ(recorded, "255");
}

TEST(TerminalConsole, TerminationAndFatalSignalsGiveTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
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
    tmux.RunProgramInShell();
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
