// A real terminal for tests: a private tmux server (its own socket, killed at the end) with one
// session running a command or an interactive shell in a temporary folder, plus the helpers to
// type into it, read its screen and title, and wait for what should appear.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace amassor::testing {

// Skips the current test when tmux is not installed.
#define AMASSOR_SKIP_WITHOUT_TMUX()                                                  \
  do {                                                                               \
    if (!::amassor::testing::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed"; \
  } while (0)

bool TmuxInstalled();

// s in single quotes for sh, inner quotes escaped.
std::string Quote(const std::string& s);
// What command writes on its standard output (run by sh).
std::string Output(const std::string& command);
bool Has(const std::string& text, const std::string& part);
// The lines of text; a final line end ends the last line.
std::vector<std::string> Lines(const std::string& text);
// The status a shell printed after RunInShell ("[status N]"), or "".
std::string StatusLine(const std::string& screen);

// Polls test until it holds or the limit passes; false on time-out.
bool WaitUntil(const std::function<bool()>& test,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
// Waits for the file's first line (a status a wrapper records when a program ends); "" on
// time-out.
std::string AwaitFirstLine(const std::filesystem::path& file);

class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The tmux command line for this private server.
  std::string Command() const;
  // Runs a tmux command (such as "kill-session") on this server; true when it succeeds.
  bool Run(const std::string& args) const;

  // Starts the session: command run by sh in the temporary folder, on a terminal of this size.
  bool Start(const std::string& command, int columns = 120, int rows = 30);
  // Starts an interactive shell with job control (prompt "$ "): a program run from it does not
  // own the terminal.
  bool StartShell(int columns = 120, int rows = 30);
  // Types command at the shell, followed by an echo of its status (see StatusLine), and Enter.
  void RunInShell(const std::string& command);
  // Shuts the server down: the pane's processes get a hang-up.
  void Kill();

  // Types text as it is.
  void Type(const std::string& text) const;
  // Presses a key by its tmux name ("Enter", "Up", "C-c", ...).
  void Press(const std::string& key) const;
  void Enter() const { Press("Enter"); }

  // The visible screen, one line end after each row.
  std::string Screen() const;
  std::vector<std::string> Rows() const { return Lines(Screen()); }
  // A tmux format expanded for the pane ("#{pane_pid}"), without the line end.
  std::string Query(const std::string& format) const;
  std::string Title() const { return Query("#{pane_title}"); }
  bool Alive() const { return Run("has-session"); }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // Waits until the screen satisfies test; false on time-out.
  bool WaitForScreen(const std::function<bool(const std::string&)>& test) const;
  bool WaitForText(const std::string& part) const;
  // Waits until the screen satisfies test and gives that screen; on time-out records a failure
  // and gives the last screen seen.
  std::string AwaitScreen(const std::function<bool(const std::string&)>& test) const;
  // Waits until some row satisfies test(rows, index); gives its index or -1 on time-out.
  int WaitForRow(const std::function<bool(const std::vector<std::string>&, std::size_t)>& test) const;

 private:
  std::string socket_;
  TempFolder folder_;
};

}  // namespace amassor::testing
