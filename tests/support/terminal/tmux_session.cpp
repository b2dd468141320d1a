// The tmux test harness: every tmux call goes through sh with the server's private socket and
// no configuration file (-f /dev/null), so the user's own tmux set-up plays no part.
#include "support/terminal/tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace amassor::testing {

// Drives programs in a detached tmux session and reads back what they show. Keys go in through
// send-keys and the screen comes out through capture-pane; the waiting helpers poll fresh
// captures, because output appears some time after the keys that cause it. Start or StartShell
// must come before typing or reading, and RunInShell needs the shell.
bool TmuxInstalled() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  // sh has no escape inside single quotes, so an inner quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  // A failed popen gives the same empty result as a command that writes nothing.
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // A last piece without a line end still counts: "a\nb" gives two lines, "a\n" one and "" none.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string StatusLine(const std::string& screen) {
  for (std::size_t at = screen.find("[status "); at != std::string::npos;
       at = screen.find("[status ", at + 1)) {
    // "[status " is 8 characters long, so at + 8 is the character after it; a match at the very
    // end of the screen gives '\0' and is passed over.
    const char next = at + 8 < screen.size() ? screen[at + 8] : '\0';
    if (next < '0' || next > '9') continue;  // the typed command's own "[status $?]"
    // The topmost status wins, so an earlier command's status is returned while it is still
    // visible. For "[status 0]" at 5 the bracket is at 14, and 14 + 1 - 5 gives all 10 characters.
    return screen.substr(at, screen.find(']', at) + 1 - at);
  }
  return {};
}

bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // One last try counts a condition that came true during the final sleep, and makes test run at
  // least once even with a limit of zero.
  return test();
}

std::string AwaitFirstLine(const std::filesystem::path& file) {
  std::string line;
  // The file is opened anew on each poll, since it may not exist yet.
  const bool found = WaitUntil([&] {
    std::ifstream in(file);
    return static_cast<bool>(std::getline(in, line));
  });
  return found ? line : std::string();
}

TmuxSession::TmuxSession() {
  // Unique per process and per session, so tests running side by side never share a server.
  static int counter = 0;
  socket_ = "amassor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// The server is told to stop before folder_, a member, is destroyed and its folder removed.
TmuxSession::~TmuxSession() { Kill(); }

std::string TmuxSession::Command() const { return "tmux -L " + socket_ + " -f /dev/null"; }

bool TmuxSession::Run(const std::string& args) const {
  return std::system((Command() + " " + args + " >/dev/null 2>&1").c_str()) == 0;
}

bool TmuxSession::Start(const std::string& command, int columns, int rows) {
  // TempFolder leaves its path empty when it could not create a folder.
  if (folder_.path().empty()) return false;
  return Run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " -c " + Quote(folder_.path().string()) + " " + Quote(command));
}

bool TmuxSession::StartShell(int columns, int rows) {
  // The exec makes the interactive shell the pane's own process instead of a child of the shell
  // that started it.
  return Start("exec env PS1='$ ' LANG=C.UTF-8 sh -i", columns, rows);
}

void TmuxSession::RunInShell(const std::string& command) {
  // The semicolon lets the echo run after a failing command too.
  Type(command + "; echo \"[status $?]\"");
  Enter();
}

void TmuxSession::Kill() { (void)Run("kill-server"); }

// With -l the word "Enter" is typed as five letters; without it, as in Press, tmux takes it as a
// key name.
void TmuxSession::Type(const std::string& text) const { (void)Run("send-keys -l " + Quote(text)); }

void TmuxSession::Press(const std::string& key) const { (void)Run("send-keys " + Quote(key)); }

std::string TmuxSession::Screen() const { return Output(Command() + " capture-pane -p 2>/dev/null"); }

std::string TmuxSession::Query(const std::string& format) const {
  std::string out = Output(Command() + " display-message -p " + Quote(format) + " 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::WaitForScreen(const std::function<bool(const std::string&)>& test) const {
  return WaitUntil([&] { return test(Screen()); });
}

bool TmuxSession::WaitForText(const std::string& part) const {
  return WaitForScreen([&](const std::string& s) { return Has(s, part); });
}

std::string TmuxSession::AwaitScreen(const std::function<bool(const std::string&)>& test) const {
  std::string screen;
  // The capture is stored as it is tested, so the screen returned is the very one that passed, not
  // a later one.
  if (!WaitUntil([&] { return test(screen = Screen()); })) {
    ADD_FAILURE() << "timed out; the screen:\n" << screen;
  }
  return screen;
}

int TmuxSession::WaitForRow(
    const std::function<bool(const std::vector<std::string>&, std::size_t)>& test) const {
  int found = -1;
  WaitUntil([&] {
    const std::vector<std::string> rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (test(rows, i)) {
        // The topmost matching row of the capture that passed; the screen may have scrolled since.
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

}  // namespace amassor::testing
