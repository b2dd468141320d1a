// The built program in a stand-alone run: copied into a temporary folder and started there with
// no parameter, answers piped in, and the settings file checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/posix/program_copy.h"
#include "support/program_run.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

namespace fs = std::filesystem;

// The settings files of the default record and of the same record with setupDone 1.
const std::string kDefaultFile = testing::kDefaultLine + "\r\n";
const std::string kSetUpFile = testing::kSetUpLine + "\r\n";

// A work folder holding the program's folder ("r"), which is also the run's current directory,
// and beside it the piped input and output, so that the folder holds only the program and what
// it leaves there.
class StandAloneProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    work_ = temp_.path();
    run_ = work_ / "r";
    fs::create_directory(run_);
    program_ = testing::CopyProgramInto(run_);
  }

  // Runs the program with no parameter, typing input; gives its exit code. asUser: as an
  // ordinary user, the work folder handed to that user.
  int Run(const std::string& input, bool asUser = false) {
    testing::Launch launch;
    launch.program = program_;
    launch.cwd = run_.string();
    launch.input = testing::Input::bytes;
    launch.inputBytes = input;
    launch.outputFile = (work_ / "out").string();
    launch.errorFile = (work_ / "err").string();
    launch.ordinaryUser = asUser;
    launch.handOver = work_.string();
    const testing::ProgramResult result = testing::RunProgram(launch);
    output_ = result.output;
    return result.exitCode;
  }
  std::string ProgramDirectory() const { return run_.string() + "/"; }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(run_)) {
      if (e.path().filename() != "amassor") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The record stored in the run's settings file.
  RunRec Stored() const {
    testing::ScriptedConsole sc;
    RunRec record;
    DefaultSettings(record);
    bool loaded = false;
    sc.Run([&](Console& con) { loaded = LoadSettings(con, (run_ / "Amassor.INI").string(), record); });
    EXPECT_TRUE(loaded);
    return record;
  }
  // Stores the record as a run stores it: cleaned first.
  void Store(const RunRec& record) const {
    ASSERT_TRUE(WriteWhole(run_ / "Amassor.INI", testing::SettingsBytes(record)));
  }

  testing::TempFolder temp_;  // removed with its permissions given back
  fs::path work_;
  fs::path run_;
  std::string program_;
  std::string output_;
};

TEST_F(StandAloneProgram, QuitLeavesTheDefaultSettingsFile) {
  EXPECT_EQ(Run("q\n"), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"Amassor.INI"});
  EXPECT_EQ(ReadWhole(run_ / "Amassor.INI"), kDefaultFile);
  EXPECT_EQ(kDefaultFile.size(), 37u);
}

TEST_F(StandAloneProgram, EnterTwiceCompletesTheSetUp) {
  EXPECT_EQ(Run("\n\n"), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"Amassor.INI"});  // no test file left behind
  EXPECT_EQ(ReadWhole(run_ / "Amassor.INI"), kSetUpFile);
  EXPECT_NE(output_.find("\n Files will be appended to:\n\n    " + ProgramDirectory() +
                         "Amassed.pgn\n\n Done. Press Enter to exit, then begin drag/drop "
                         "operations... \n"),
            std::string::npos)
      << output_;
}

TEST_F(StandAloneProgram, CompletedRunClearsBypassAndDropsTheStoredDirectory) {
  RunRec record;
  DefaultSettings(record);
  record.destination = "/elsewhere/dir/Old.pgn";
  record.bypassPrompts = 1;
  record.setupDone = 1;
  record.flashTime = 7;
  Store(record);
  EXPECT_EQ(Run("\n\n"), 0);
  const RunRec stored = Stored();
  EXPECT_EQ(stored.destination.view(), "Old.pgn");
  EXPECT_EQ(stored.setupDone, 1);
  EXPECT_EQ(stored.bypassPrompts, 0);
  EXPECT_EQ(static_cast<int>(stored.flashTime), 7);
  EXPECT_NE(output_.find("Drag/Drop Destination file > Old.pgn\n"), std::string::npos);
  EXPECT_NE(output_.find("\n    " + ProgramDirectory() + "Old.pgn\n"), std::string::npos);
}

TEST_F(StandAloneProgram, TypedDirectoryIsStored) {
  fs::create_directory(run_ / "sub");
  EXPECT_EQ(Run("sub/New.pgn\n\n\n"), 0);
  EXPECT_EQ(Stored().destination.view(), "sub/New.pgn");
  EXPECT_TRUE(fs::is_empty(run_ / "sub"));
}

TEST_F(StandAloneProgram, QuitKeepsACompletedSetUp) {
  RunRec record;
  DefaultSettings(record);
  record.setupDone = 1;
  record.destination = "Mine.pgn";
  Store(record);
  const std::string before = ReadWhole(run_ / "Amassor.INI");
  WriteWhole(run_ / "Mine.pgn", "games\r\n");
  EXPECT_EQ(Run("Q\n"), 0);
  EXPECT_EQ(ReadWhole(run_ / "Amassor.INI"), before);
  EXPECT_EQ(ReadWhole(run_ / "Mine.pgn"), "games\r\n");
}

TEST_F(StandAloneProgram, CancelErasesTheSettingsFileOnly) {
  WriteWhole(run_ / "Amassed.pgn", "games\r\n");
  EXPECT_EQ(Run("\nc\n"), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"Amassed.pgn"});
  EXPECT_EQ(ReadWhole(run_ / "Amassed.pgn"), "games\r\n");
  EXPECT_NE(output_.find(" > c\n\n Cancel requested. Erasing Amassor.INI\n"), std::string::npos);
}

TEST_F(StandAloneProgram, OverwriteErasesTheDestination) {
  WriteWhole(run_ / "Amassed.pgn", "games\r\n");
  EXPECT_EQ(Run("\no\n\n"), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"Amassor.INI"});
  EXPECT_NE(output_.find("\a\n The file Amassed.pgn already exists\n"), std::string::npos);
  EXPECT_NE(output_.find(" > o\n\n File Amassed.pgn deleted\n"), std::string::npos);
  EXPECT_EQ(Stored().existingChoice, 'O');
}

TEST_F(StandAloneProgram, EndOfInputClosesTheWindow) {
  WriteWhole(run_ / "Amassed.pgn", "games\r\n");
  EXPECT_EQ(Run(""), 255);
  EXPECT_EQ(ReadWhole(run_ / "Amassor.INI"), kDefaultFile);  // start-up's save only
  EXPECT_EQ(ReadWhole(run_ / "Amassed.pgn"), "games\r\n");
}

// '*' and '?' in the program's folder name are the folder's own characters: the set-up
// completes, finds an existing destination there, and takes a typed folder of such a name
// (the field editor reads a typed asterisk as a deletion, so that one is a question mark).
TEST_F(StandAloneProgram, PatternCharactersInTheProgramsFolder) {
  const fs::path odd = work_ / "Chess*?";
  fs::rename(run_, odd);
  run_ = odd;
  program_ = (odd / "amassor").string();
  EXPECT_EQ(Run("\n\n"), 0);
  EXPECT_EQ(ReadWhole(run_ / "Amassor.INI"), kSetUpFile) << output_;
  EXPECT_NE(output_.find("\n    " + ProgramDirectory() + "Amassed.pgn\n"), std::string::npos);

  WriteWhole(run_ / "Amassed.pgn", "games\r\n");
  EXPECT_EQ(Run("\na\n\n"), 0);
  EXPECT_NE(output_.find("\a\n The file Amassed.pgn already exists\n"), std::string::npos)
      << output_;
  EXPECT_EQ(Stored().existingChoice, 'A');

  fs::create_directory(run_ / "sub?");
  EXPECT_EQ(Run("sub?/New.pgn\n\n\n"), 0);
  EXPECT_EQ(Stored().destination.view(), "sub?/New.pgn") << output_;
  EXPECT_TRUE(fs::is_empty(run_ / "sub?"));
}

// The settings file cannot be chosen as the destination: it is no usable name, whatever the
// folder the set-up is started from.
TEST_F(StandAloneProgram, TheSettingsFileIsABadPath) {
  EXPECT_EQ(Run("Amassor.INI\n\nn\ny\n\n\n"), 0);
  EXPECT_NE(output_.find(" File Amassor.INI has bad path. Try again? y/n > n\n\n Exclude this file? y/n > y\n"),
            std::string::npos)
      << output_;
  EXPECT_EQ(ReadWhole(run_ / "Amassor.INI"), kSetUpFile);  // the default name, taken next
}

// "Done" is said once the set-up is stored: a window closed there (end of input) or Ctrl+C
// keeps it, and the Enter that follows has nothing left to write.
TEST_F(StandAloneProgram, TheSetUpIsStoredWhenDoneIsShown) {
  struct Case {
    const char* how;
    std::string afterDone;
    int exitCode;
  };
  const Case cases[] = {
      {"end of input", "", 255},
      {"Ctrl+C", "\x03", 255},
      {"Enter", "\n", 0},
  };
  for (const Case& c : cases) {
    fs::remove(run_ / "Amassor.INI");
    fs::remove(run_ / "Games.pgn");
    EXPECT_EQ(Run("Games.pgn\n\n" + c.afterDone), c.exitCode) << c.how;
    EXPECT_NE(output_.find("\n\n Done. Press Enter to exit, then begin drag/drop operations... "),
              std::string::npos)
        << c.how << "\n" << output_;
    const RunRec stored = Stored();
    EXPECT_EQ(stored.setupDone, 1) << c.how;
    EXPECT_EQ(stored.destination.view(), "Games.pgn") << c.how;
    EXPECT_EQ(Files(), std::vector<std::string>{"Amassor.INI"}) << c.how;
  }
}

// A program folder the user cannot write to: the set-up cannot be stored, and in place of
// "Done" the user is told so before the window closes.
TEST_F(StandAloneProgram, UnwritableFolderIsReported) {
  fs::permissions(run_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string destination = (work_ / "A.pgn").string();
  ASSERT_LE(destination.size(), 63u);
  EXPECT_EQ(Run(destination + "\n\n\n", true), 0);
  EXPECT_NE(output_.find("\n    " + destination + "\n\n"
                         " The set-up could not be stored in " + ProgramDirectory() +
                         "Amassor.INI. Press Enter to exit... \n"),
            std::string::npos)
      << output_;
  EXPECT_EQ(output_.find("Done."), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Press Enter to exit... \n"), output_.rfind("Press Enter to exit... "))
      << output_;
  EXPECT_FALSE(fs::exists(run_ / "Amassor.INI"));
  EXPECT_FALSE(fs::exists(work_ / "A.pgn"));
}

}  // namespace
}  // namespace amassor
