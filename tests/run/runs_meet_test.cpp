// Runs that meet, with the built program in a folder of its own: a drop and a set-up at the
// same time, two drops' options menus, a cancel during a drop, stale temporary settings files,
// and standard streams that were closed when the program started. Two runs are kept in step
// through their input fifos and bounded waits for what they show, never by sleeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace amassor {
namespace {

using testing::Input;
using testing::ProgramFolder;
using testing::RunningProgram;

constexpr const char* kQuestion = " Is this correct? y/n > ";
constexpr const char* kOptionsPrompt = " > d - decrement time of bypass \"flash\"\n > ";

ino_t Inode(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class RunsMeet : public ::testing::Test {
 protected:
  ProgramFolder p;
};

// A set-up completed while a drop waits at its question is not undone when the drop ends:
// the next drop goes to the new destination.
TEST_F(RunsMeet, ASetUpFinishedDuringADropStays) {
  p.StoreSettings(ProgramFolder::SetUp("Old.pgn", false));
  p.folder.Put("a.pgn", "[Event \"A\"]\r\n");
  RunningProgram drop = p.Start({p.folder / "a.pgn"});
  ASSERT_TRUE(drop.WaitForOutput(kQuestion)) << drop.Output();

  // The set-up: "*" gives the default name, Enter takes it, Enter ends the run.
  std::string setupOutput;
  ASSERT_EQ(p.Run({}, "*\n\n\n", &setupOutput), 0) << setupOutput;

  drop.Type("y\n\n");
  EXPECT_EQ(drop.Wait(), 0) << drop.Output();
  EXPECT_EQ(p.folder.Get("Old.pgn"), "\r\n[Event \"A\"]\r\n");

  RunRec stored;
  ASSERT_TRUE(p.Settings(stored));
  EXPECT_EQ(stored.destination.view(), "Amassed.pgn");
  EXPECT_EQ(stored.setupDone, 1);

  p.folder.Put("b.pgn", "[Event \"B\"]\r\n");
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "b.pgn"}, "y\n\n", &output), 0) << output;
  EXPECT_EQ(p.folder.Get("Amassed.pgn"), "\r\n[Event \"B\"]\r\n");
  EXPECT_EQ(p.folder.Get("Old.pgn"), "\r\n[Event \"A\"]\r\n");
}

// Two drops' options menus: what one run chose is kept when the other leaves its menu
// without a change, and a flash changed by one and bypass by the other are both kept.
TEST_F(RunsMeet, OptionsChosenInOneDropSurviveTheOther) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false, 1));
  p.folder.Put("a.pgn", "a\r\n");
  p.folder.Put("b.pgn", "b\r\n");
  RunningProgram first = p.Start({p.folder / "a.pgn"});
  first.Type("y\n");
  ASSERT_TRUE(first.WaitForOutput(kOptionsPrompt)) << first.Output();
  RunningProgram second = p.Start({p.folder / "b.pgn"});
  second.Type("y\nb\n");
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  first.Type("\n");  // leaves the menu unchanged
  EXPECT_EQ(first.Wait(), 0) << first.Output();

  RunRec stored;
  ASSERT_TRUE(p.Settings(stored));
  EXPECT_EQ(stored.bypassPrompts, 1);
  EXPECT_EQ(stored.destination.view(), p.folder / "Amassed.pgn");
}

// A drop whose settings already hold what it would store writes nothing: the file is the
// same file, byte for byte (a rewrite would rename a new one over it).
TEST_F(RunsMeet, NothingIsWrittenWhenTheBytesWouldNotChange) {
  p.StoreSettings(ProgramFolder::SetUp(p.folder / "Amassed.pgn", true));
  const std::string before = p.folder.Get("Amassor.INI");
  const ino_t inode = Inode(p.folder / "Amassor.INI");
  p.folder.Put("a.pgn", "a\r\n");
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "a.pgn"}, "", &output), 0) << output;
  EXPECT_EQ(p.folder.Get("Amassed.pgn"), "\r\na\r\n");
  EXPECT_EQ(p.folder.Get("Amassor.INI"), before);
  EXPECT_EQ(Inode(p.folder / "Amassor.INI"), inode);
}

// A set-up cancelled while a drop shows its options menu erased the settings: the drop's end
// stores nothing (no settings file appears) and says that its options were not stored.
TEST_F(RunsMeet, ACancelDuringADropIsNotUndone) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  p.folder.Put("a.pgn", "a\r\n");
  RunningProgram drop = p.Start({p.folder / "a.pgn"});
  drop.Type("y\n");
  ASSERT_TRUE(drop.WaitForOutput(kOptionsPrompt)) << drop.Output();
  std::string setupOutput;
  ASSERT_EQ(p.Run({}, "\nc\n", &setupOutput), 0) << setupOutput;  // existing file: cancel
  ASSERT_FALSE(p.folder.Exists("Amassor.INI"));

  drop.Type("b\n\n");
  EXPECT_EQ(drop.Wait(), 0) << drop.Output();
  EXPECT_FALSE(p.folder.Exists("Amassor.INI"));
  EXPECT_NE(drop.Output().find("\n The options could not be stored in " + (p.folder / "Amassor.INI") +
                               ". Press Enter to exit... "),
            std::string::npos)
      << drop.Output();
  EXPECT_EQ(p.folder.Get("Amassed.pgn"), "\r\na\r\n");
}

// Temporary settings files left by killed runs go at the next save, whatever process id their
// names hold; nothing else in the folder is touched.
TEST_F(RunsMeet, StaleTemporarySettingsFilesAreRemoved) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  for (const char* name : {"Amassor.INI.1.tmp", "Amassor.INI.4194304-7.tmp", "Amassor.INI.tmp.pgn",
                           "Amassor.INI.bak", "x.tmp", "a.pgn"}) {
    p.folder.Put(name, "kept?");
  }
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "a.pgn"}, "", &output), 0) << output;
  EXPECT_EQ(Sorted(p.folder.Entries()),
            (std::vector<std::string>{"Amassed.pgn", "Amassor.INI", "Amassor.INI.bak",
                                      "Amassor.INI.tmp.pgn", "a.pgn", "amassor", "x.tmp"}));
}

// Started with its standard input closed, the program does not wait for ever: the closed input
// is a closed window at the first read. With all three closed, a bypassed drop still appends.
TEST_F(RunsMeet, ClosedStandardStreamsAreTheNullDevice) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  p.folder.Put("a.pgn", "a\r\n");
  RunningProgram asking = p.Start({p.folder / "a.pgn"}, Input::closed);
  EXPECT_EQ(asking.Wait(), kExitInterrupted) << asking.Output();
  EXPECT_NE(asking.Output().find(kQuestion), std::string::npos) << asking.Output();

  // The destination's lock went with it: a second drop is not kept waiting.
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  RunningProgram silent = p.Start({p.folder / "a.pgn"}, Input::closed, "", true);
  EXPECT_EQ(silent.Wait(), 0);
  EXPECT_EQ(silent.Output(), "");
  EXPECT_EQ(p.folder.Get("Amassed.pgn"), "\r\na\r\n");
}

}  // namespace
}  // namespace amassor
