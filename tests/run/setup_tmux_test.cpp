// The field editor on a real terminal (tmux): the prompt's "> " stands under the display
// line's, and what the user types appears under the field's first character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace amassor {
namespace {

namespace fs = std::filesystem;

// Gives only the command's standard output; its exit status is dropped. A pipe that cannot be
// opened gives an empty string, the same as a command that prints nothing.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A line counts only once its '\n' is found: "a\nb\n" gives "a" and "b", while "a\nb" gives just
// "a".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A private tmux server running the program in a temporary folder; always shut down.
class TmuxSession {
 public:
  TmuxSession() {
    // The process id keeps this server apart from the user's own and from a parallel run's, so
    // that kill-server ends no other.
    socket_ = "amassor-setup-" + std::to_string(getpid());
    std::string pattern = (fs::temp_directory_path() / "amassor-tmux-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern. On failure folder_ stays empty, which
    // Start and the destructor check.
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  // The server goes first, so that the program is not left running in a folder being removed.
  ~TmuxSession() {
    (void)std::system((Tmux() + " kill-server 2>/dev/null").c_str());
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::string Tmux() const { return "tmux -L '" + socket_ + "' -f /dev/null"; }
  bool Start() {
    if (folder_.empty()) return false;
    // Success means the session was made, not that the program has drawn anything, so callers
    // follow with WaitForRow.
    const std::string command = Tmux() + " new-session -d -x 120 -y 60 -c '" + folder_.string() +
                                "' '" + std::string(AMASSOR_BINARY) + "'";
    return std::system(command.c_str()) == 0;
  }
  std::vector<std::string> Screen() const { return Lines(Capture(Tmux() + " capture-pane -p 2>/dev/null")); }
  // With -l tmux sends the text as characters, not as key names. It stands in single quotes for
  // the shell, so it must hold none.
  void Type(const std::string& literal) const {
    (void)std::system((Tmux() + " send-keys -l '" + literal + "'").c_str());
  }
  void Enter() const { (void)std::system((Tmux() + " send-keys Enter").c_str()); }
  // Waits (at most 10 s) until some row satisfies pred; gives its index or -1.
  template <typename Pred>
  int WaitForRow(Pred pred) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> rows = Screen();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // The predicate gets the whole screen, so that it can compare neighbouring rows.
        if (pred(rows, i)) return static_cast<int>(i);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  const fs::path& folder() const { return folder_; }

 private:
  std::string socket_;
  fs::path folder_;
};

TEST(SetupOnTerminal, PromptStandsUnderTheField) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start());
  const std::string display = " Drag/Drop Destination file > Amassed.pgn";
  // capture-pane drops trailing blanks, so the prompt's "> " is expected as 28 blanks and a bare
  // ">".
  const std::string prompt = std::string(28, ' ') + ">";
  const int row = tmux.WaitForRow([&](const std::vector<std::string>& rows, std::size_t i) {
    return rows[i] == display && i + 1 < rows.size() && rows[i + 1] == prompt;
  });
  ASSERT_GE(row, 0) << "the field did not appear";
  std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(rows[static_cast<std::size_t>(row)].find('>'), 28u);      // column 29
  EXPECT_EQ(rows[static_cast<std::size_t>(row) + 1].find('>'), 28u);  // column 29
  EXPECT_EQ(rows[static_cast<std::size_t>(row)].find('A'), 30u);      // the field starts in 31

  tmux.Type("Games.pgn");
  const int typed = tmux.WaitForRow([&](const std::vector<std::string>& r, std::size_t i) {
    // The row is part of the condition: text echoed anywhere else runs into the time limit and
    // gives -1.
    return static_cast<int>(i) == row + 1 && r[i] == prompt + " Games.pgn";
  });
  ASSERT_EQ(typed, row + 1) << "the typed text is not under the field";
  rows = tmux.Screen();
  EXPECT_EQ(rows[static_cast<std::size_t>(row) + 1].find('G'), 30u);

  tmux.Enter();
  // Waiting for the question before the next Enter shows that the first one was taken as the end
  // of the name.
  ASSERT_GE(tmux.WaitForRow([](const std::vector<std::string>& r, std::size_t i) {
    return r[i] == " Drag/Drop Destination file > Games.pgn (press Enter if ok)";
  }), 0);
  tmux.Enter();
  ASSERT_GE(tmux.WaitForRow([](const std::vector<std::string>& r, std::size_t i) {
    // rfind from position 0 is a prefix test; the rest of the row is free.
    return r[i].rfind(" Done. Press Enter to exit", 0) == 0;
  }), 0);
  tmux.Enter();
  // The program ends (the pane closes with it) and has stored the set-up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // has-session fails once the session has ended, which ends the wait early.
  while (std::system((tmux.Tmux() + " has-session 2>/dev/null").c_str()) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Checked while tmux is in scope, as its destructor removes the folder.
  EXPECT_TRUE(fs::exists(tmux.folder() / "Amassor.INI"));
}

}  // namespace
}  // namespace amassor
