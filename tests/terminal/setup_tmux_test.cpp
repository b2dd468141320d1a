// The field editor on a real terminal (tmux): the prompt's "> " stands under the display
// line's, and what the user types appears under the field's first character.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "support/posix/program_copy.h"
#include "support/terminal/tmux_session.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::TmuxSession;

// Enter on the typed name, Enter on its confirmation: true once "Done" is shown.
bool AcceptUpToDone(const TmuxSession& tmux, const std::string& name) {
  tmux.Enter();
  const std::string confirmation = " Drag/Drop Destination file > " + name + " (press Enter if ok)";
  if (tmux.WaitForRow([&](const std::vector<std::string>& r, std::size_t i) {
        return r[i] == confirmation;
      }) < 0) {
    return false;
  }
  tmux.Enter();
  return tmux.WaitForRow([](const std::vector<std::string>& r, std::size_t i) {
           return r[i].rfind(" Done. Press Enter to exit", 0) == 0;
         }) >= 0;
}

TEST(SetupOnTerminal, PromptStandsUnderTheField) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  // A copy of its own: the settings file it writes goes beside it.
  ASSERT_TRUE(tmux.Start(Quote(testing::CopyProgramInto(tmux.folder())), 120, 60));
  const std::string display = " Drag/Drop Destination file > Amassed.pgn";
  const std::string prompt = std::string(28, ' ') + ">";
  const int row = tmux.WaitForRow([&](const std::vector<std::string>& rows, std::size_t i) {
    return rows[i] == display && i + 1 < rows.size() && rows[i + 1] == prompt;
  });
  ASSERT_GE(row, 0) << "the field did not appear";
  std::vector<std::string> rows = tmux.Rows();
  EXPECT_EQ(rows[static_cast<std::size_t>(row)].find('>'), 28u);      // column 29
  EXPECT_EQ(rows[static_cast<std::size_t>(row) + 1].find('>'), 28u);  // column 29
  EXPECT_EQ(rows[static_cast<std::size_t>(row)].find('A'), 30u);      // the field starts in 31

  tmux.Type("Games.pgn");
  const int typed = tmux.WaitForRow([&](const std::vector<std::string>& r, std::size_t i) {
    return static_cast<int>(i) == row + 1 && r[i] == prompt + " Games.pgn";
  });
  ASSERT_EQ(typed, row + 1) << "the typed text is not under the field";
  rows = tmux.Rows();
  EXPECT_EQ(rows[static_cast<std::size_t>(row) + 1].find('G'), 30u);

  ASSERT_TRUE(AcceptUpToDone(tmux, "Games.pgn")) << tmux.Screen();
  tmux.Enter();
  // The program ends (the pane closes with it) and has stored the set-up.
  (void)testing::WaitUntil([&] { return !tmux.Alive(); });
  EXPECT_TRUE(fs::exists(tmux.folder() / "Amassor.INI"));
}

// The terminal closed at "Done" (a hang-up, as when the user closes the window there) keeps the
// set-up: it was stored before "Done" was shown.
TEST(SetupOnTerminal, AWindowClosedAtDoneKeepsTheSetUp) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(Quote(testing::CopyProgramInto(tmux.folder())), 120, 60));
  ASSERT_GE(tmux.WaitForRow([](const std::vector<std::string>& r, std::size_t i) {
    return r[i] == " Drag/Drop Destination file > Amassed.pgn";
  }), 0);
  tmux.Type("Games.pgn");
  ASSERT_TRUE(AcceptUpToDone(tmux, "Games.pgn")) << tmux.Screen();
  const fs::path settings = tmux.folder() / "Amassor.INI";
  const auto before = fs::last_write_time(settings);
  tmux.Kill();
  const std::string text = testing::Output("cat " + Quote(settings.string()));
  EXPECT_NE(text.find("Games.pgn"), std::string::npos) << text;
  EXPECT_EQ(fs::last_write_time(settings), before);
}

// On a terminal, Ctrl+C is a key: typed while the run waits for the settings lock that
// another program keeps, it ends the run there (its window left inactive), nothing written.
TEST(SetupOnTerminal, CtrlCEndsAWaitForTheSettingsLock) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  const std::string program = testing::CopyProgramInto(tmux.folder());
  const int held = ::open(tmux.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(tmux.Start(Quote(program), 120, 30));
  const std::string waiting = kSettingsWaitText;
  ASSERT_GE(tmux.WaitForRow([&](const std::vector<std::string>& r, std::size_t i) {
    return r[i] == waiting.substr(0, waiting.size() - 1);  // the screen keeps no trailing blank
  }), 0) << tmux.Screen();
  tmux.Press("C-c");
  EXPECT_TRUE(testing::WaitUntil([&] { return tmux.Title().rfind("(Inactive ", 0) == 0; }))
      << tmux.Title();
  EXPECT_FALSE(fs::exists(tmux.folder() / "Amassor.INI"));
  ::close(held);
  tmux.Kill();
}

// A set-up whose last store meets the settings lock that another program keeps says so on a
// line of its own, after an empty one, and once it has the lock goes on as without the wait:
// an empty line, then "Done".
TEST(SetupOnTerminal, AWaitForTheSettingsLockAtTheLastStoreKeepsTheEmptyLineAboveDone) {
  AMASSOR_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(Quote(testing::CopyProgramInto(tmux.folder())), 120, 60));
  // The start of the run has stored its settings once the field is shown.
  ASSERT_GE(tmux.WaitForRow([](const std::vector<std::string>& r, std::size_t i) {
    return r[i] == " Drag/Drop Destination file > Amassed.pgn";
  }), 0) << tmux.Screen();
  const int held = ::open(tmux.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  tmux.Enter();
  const std::string waiting = kSettingsWaitText;
  const std::string waitRow = waiting.substr(0, waiting.size() - 1);  // no trailing blank kept
  const int row = tmux.WaitForRow([&](const std::vector<std::string>& r, std::size_t i) {
    return r[i] == waitRow;
  });
  ::close(held);
  ASSERT_GE(row, 2) << tmux.Screen();
  ASSERT_GE(tmux.WaitForRow([](const std::vector<std::string>& r, std::size_t i) {
    return r[i].rfind(" Done. Press Enter to exit", 0) == 0;
  }), 0) << tmux.Screen();
  const std::vector<std::string> rows = tmux.Rows();
  const auto at = static_cast<std::size_t>(row);
  ASSERT_LT(at + 2, rows.size());
  EXPECT_EQ(rows[at - 2], "    " + (tmux.folder() / "Amassed.pgn").string()) << tmux.Screen();
  EXPECT_EQ(rows[at - 1], "") << tmux.Screen();
  EXPECT_EQ(rows[at + 1], "") << tmux.Screen();
  EXPECT_EQ(rows[at + 2].rfind(" Done. Press Enter to exit", 0), 0u) << tmux.Screen();
  tmux.Kill();
  const std::string text = testing::Output("cat " + Quote((tmux.folder() / "Amassor.INI").string()));
  EXPECT_NE(text.find("Amassed.pgn"), std::string::npos) << text;
}

}  // namespace
}  // namespace amassor
