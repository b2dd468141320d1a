// Runs that meet, with the built program in a folder of its own: a drop and a set-up at the
// same time, two drops' options menus, a cancel during a drop, stale temporary settings files,
// and standard streams that were closed when the program started. Two runs are kept in step
// through their input fifos and bounded waits for what they show, never by sleeps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/program_end.h"
#include "platform/files.h"
#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/posix/program_copy.h"
#include "support/program_run.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

using testing::Input;
using testing::ProgramFolder;
using testing::ReadWhole;
using testing::RunningProgram;
using testing::WriteWhole;

constexpr const char* kQuestion = " Is this correct? y/n > ";
constexpr const char* kOptionsPrompt = " > u - undo this drop (take it out of Amassed.pgn again)\n > ";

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
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  RunningProgram drop = p.Start({p.folder / "a.pgn"});
  ASSERT_TRUE(drop.WaitForOutput(kQuestion)) << drop.Output();

  // The set-up: "*" gives the default name, Enter takes it, Enter ends the run.
  std::string setupOutput;
  ASSERT_EQ(p.Run({}, "*\n\n\n", &setupOutput), 0) << setupOutput;

  drop.Type("y\n\n");
  EXPECT_EQ(drop.Wait(), 0) << drop.Output();
  EXPECT_EQ(ReadWhole(p.folder / "Old.pgn"), "\r\n[Event \"A\"]\r\n");

  RunRec stored;
  ASSERT_TRUE(p.Settings(stored));
  EXPECT_EQ(stored.destination.view(), "Amassed.pgn");
  EXPECT_EQ(stored.setupDone, 1);

  WriteWhole(p.folder / "b.pgn", "[Event \"B\"]\r\n");
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "b.pgn"}, "y\n\n", &output), 0) << output;
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\n[Event \"B\"]\r\n");
  EXPECT_EQ(ReadWhole(p.folder / "Old.pgn"), "\r\n[Event \"A\"]\r\n");
}

// Two drops' options menus: what one run chose is kept when the other leaves its menu
// without a change, and a flash changed by one and bypass by the other are both kept.
TEST_F(RunsMeet, OptionsChosenInOneDropSurviveTheOther) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false, 1));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  WriteWhole(p.folder / "b.pgn", "b\r\n");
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
  EXPECT_EQ(stored.destination.view(), "Amassed.pgn");
}

// A drop whose settings already hold what it would store writes nothing: the file is the
// same file, byte for byte (a rewrite would rename a new one over it).
TEST_F(RunsMeet, NothingIsWrittenWhenTheBytesWouldNotChange) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  const std::string before = ReadWhole(p.folder / "Amassor.INI");
  const ino_t inode = Inode(p.folder / "Amassor.INI");
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "a.pgn"}, "", &output), 0) << output;
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\na\r\n");
  EXPECT_EQ(ReadWhole(p.folder / "Amassor.INI"), before);
  EXPECT_EQ(Inode(p.folder / "Amassor.INI"), inode);
}

// A set-up cancelled while a drop shows its options menu erased the settings: the drop's end
// stores nothing (no settings file appears) and says that its options were not stored.
TEST_F(RunsMeet, ACancelDuringADropIsNotUndone) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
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
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\na\r\n");
}

// A run that meets the settings lock held by another program (a stopped run, a script's
// flock) says so on a line of its own once it has waited about half a second, and goes on when
// the lock is free: the line is ended, and the run's screen follows as without the wait.
TEST_F(RunsMeet, AWaitForTheSettingsLockIsShownAndEndsWhenTheLockIsFree) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  const int held = ::open(p.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  RunningProgram drop = p.Start({p.folder / "a.pgn"});
  ASSERT_TRUE(drop.WaitForOutput(kSettingsWaitText)) << drop.Output();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(drop.Output(), std::string("\n") + kSettingsWaitText);
  ::close(held);
  ASSERT_TRUE(drop.WaitForOutput(kQuestion)) << drop.Output();
  drop.Type("y\n\n");
  EXPECT_EQ(drop.Wait(), 0) << drop.Output();
  EXPECT_EQ(drop.Output().rfind(std::string("\n") + kSettingsWaitText + "\n\n Amassor is copying,\n",
                                0),
            0u)
      << drop.Output();
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\na\r\n");
}

// A run waiting for the settings lock that another program keeps still ends on a termination
// signal, a hang-up or Ctrl+C (SIGINT), as at any other wait, and writes nothing.
TEST_F(RunsMeet, AWaitForTheSettingsLockEndsOnACloseSignal) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  const std::string before = ReadWhole(p.folder / "Amassor.INI");
  const int held = ::open(p.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    RunningProgram drop = p.Start({p.folder / "a.pgn"});
    ASSERT_TRUE(drop.WaitForOutput(kSettingsWaitText)) << signal;
    ASSERT_EQ(::kill(drop.pid(), signal), 0);
    EXPECT_EQ(drop.Wait(), kExitInterrupted) << signal << drop.Output();
    EXPECT_EQ(drop.Output().find(kQuestion), std::string::npos) << signal;
  }
  ::close(held);
  EXPECT_EQ(ReadWhole(p.folder / "Amassor.INI"), before);
  EXPECT_FALSE(p.folder.Exists("Amassed.pgn"));
}

// Temporary settings files left by killed runs go at the next save, whatever process id their
// names hold; nothing else in the folder is touched.
TEST_F(RunsMeet, StaleTemporarySettingsFilesAreRemoved) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  for (const char* name : {"Amassor.INI.1.tmp", "Amassor.INI.4194304-7.tmp", "Amassor.INI.tmp.pgn",
                           "Amassor.INI.bak", "x.tmp", "a.pgn", "Amassor.INI.games.tmp",
                           "Amassor.INI..tmp", "Amassor.INI.1-.tmp", "Amassor.INI.-1.tmp"}) {
    WriteWhole(p.folder / name, "kept?");
  }
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "a.pgn"}, "", &output), 0) << output;
  // Only the names the program gives its temporary files go: the rest may be anyone's (a
  // collection called Amassor.INI.games.tmp).
  EXPECT_EQ(Sorted(p.folder.Entries()),
            (std::vector<std::string>{"Amassed.pgn", "Amassed.pgn.log", "Amassor.INI", "Amassor.INI.-1.tmp",
                                      "Amassor.INI..tmp", "Amassor.INI.1-.tmp", "Amassor.INI.bak",
                                      "Amassor.INI.games.tmp", "Amassor.INI.tmp.pgn", "a.pgn",
                                      "amassor", "x.tmp"}));
}

// Started with its standard input closed, the program does not wait for ever: the closed input
// is a closed window at the first read. With all three closed, a bypassed drop still appends.
TEST_F(RunsMeet, ClosedStandardStreamsAreTheNullDevice) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  RunningProgram asking = p.Start({p.folder / "a.pgn"}, Input::closed);
  EXPECT_EQ(asking.Wait(), kExitInterrupted) << asking.Output();
  EXPECT_NE(asking.Output().find(kQuestion), std::string::npos) << asking.Output();

  // The destination's lock went with it: a second drop is not kept waiting.
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  RunningProgram silent = p.Start({p.folder / "a.pgn"}, Input::closed, "", true);
  EXPECT_EQ(silent.Wait(), 0);
  EXPECT_EQ(silent.Output(), "");
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\na\r\n");
}

}  // namespace
}  // namespace amassor

namespace amassor {
namespace {

using testing::Input;
using testing::ProgramFolder;
using testing::RunningProgram;

const std::string kOldGames = "[Event \"Old\"]\r\n1. e4 *\r\n";

// 20000 lines, 400 of them games: twenty dots.
std::string ManyGames() {
  std::string games;
  for (int i = 0; i < 20000; ++i) games += i % 50 == 0 ? "[Event \"e\"]\r\n" : "1. d4 d5 2. c4 e6\r\n";
  return games;
}

// A drop (prompts bypassed) held in the middle of its copy, holding the destination's lock and
// its undo record: its output is a pipe of one page, filled beforehand but for the copying
// lines and a byte, so the copy has begun when the program is seen blocked on it and cannot
// pass its next dot until the pipe is read. Its input holds one line end (the Enter a fatal
// error waits for).
class DropHeldInItsCopy {
 public:
  DropHeldInItsCopy(const std::string& program, const std::string& dropped,
                    const std::string& destination) {
    testing::Launch launch;
    launch.program = program;
    launch.parameters = {dropped};
    launch.output = testing::Output::held;
    launch.room = ("\n Amassor is copying,\n\n " + dropped + " to " + destination).size() + 1;
    run_ = testing::StartProgram(launch);
    run_.Type("\n");
    run_.CloseInput();
  }
  // Whether the drop is held in its copy now.
  bool Held() const { return run_.BlockedOnOutput(); }
  // Reads its output to the end and waits for it: its exit code (-1 when it did not exit).
  int Finish(std::string& out) {
    out = run_.Output();
    const int code = run_.Wait();
    return run_.signal() == 0 ? code : -1;
  }

 private:
  RunningProgram run_;
};

// Only a regular file (or a new one) is a destination: a link to a device, a fifo or a folder
// of that name is refused at the open's site with the access-denied code, before any question,
// and nothing reports an append.
TEST_F(RunsMeet, ADestinationThatIsNoRegularFileIsRefused) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  const std::string destination = p.folder / "Amassed.pgn";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"link to /dev/null", [&] { std::filesystem::create_symlink("/dev/null", destination); }},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", destination); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(destination.c_str(), 0600), 0); }},
      {"folder", [&] { std::filesystem::create_directory(destination); }},
  };
  for (const auto& c : cases) {
    c.make();
    RunningProgram drop = p.Start({p.folder / "a.pgn"});
    drop.Type("y\n\n");
    EXPECT_EQ(drop.Wait(), kExitFatalBox & 0xFF) << c.what << drop.Output();
    EXPECT_NE(drop.Output().find("An I/O error has occurred at 346. The result code is 5"),
              std::string::npos)
        << c.what << drop.Output();
    EXPECT_EQ(drop.Output().find(kQuestion), std::string::npos) << c.what;
    EXPECT_EQ(drop.Output().find("appended to"), std::string::npos) << c.what;
    std::filesystem::remove(destination);
  }
}

// The settings file is no collection, under its own name or another (a link): appended to, it
// would be "bad .INI" to the next run, which replaces it with the games in it. Nor is the
// program file. The drop is refused at the open's site with the access-denied code, before
// any question.
TEST_F(RunsMeet, TheSettingsFileIsRefusedAsADestination) {
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  const std::string programName = std::filesystem::path(p.program()).filename().string();
  std::filesystem::create_symlink("Amassor.INI", p.folder.path() / "games.pgn");
  std::filesystem::create_symlink(programName, p.folder.path() / "tool.pgn");
  const std::string program = ReadWhole(p.program());
  for (const std::string& destination :
       {std::string("Amassor.INI"), std::string("games.pgn"), programName,
        std::string("tool.pgn")}) {
    p.StoreSettings(ProgramFolder::SetUp(destination, false));
    RunningProgram drop = p.Start({p.folder / "a.pgn"});
    drop.Type("y\n\n");
    EXPECT_EQ(drop.Wait(), kExitFatalBox & 0xFF) << destination << drop.Output();
    EXPECT_NE(drop.Output().find("An I/O error has occurred at 345. The result code is 5"),
              std::string::npos)
        << destination << drop.Output();
    EXPECT_EQ(drop.Output().find(kQuestion), std::string::npos) << destination;
    // The settings are still a usable file, the name as it was.
    RunRec stored;
    EXPECT_TRUE(p.Settings(stored)) << destination;
    EXPECT_EQ(stored.destination.view(), destination);
    EXPECT_TRUE(ReadWhole(p.program()) == program) << destination;
  }
}

// A set-up's overwrite while a drop appends waits, with the drop's one-line notice, until that
// drop is done: the drop's append is never made into an erased file. A drop at its question
// holds no lock (the scenario table has that meeting).
TEST_F(RunsMeet, AnOverwriteWaitsForTheDropInProgress) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  WriteWhole(p.folder / "Amassed.pgn", kOldGames);
  WriteWhole(p.folder / "a.pgn", ManyGames());
  DropHeldInItsCopy drop(p.program(), p.folder / "a.pgn", p.folder / "Amassed.pgn");
  ASSERT_TRUE(drop.Held());

  RunningProgram setup = p.Start({});
  setup.Type("\no\n\n");  // take the name, overwrite, end
  const std::string waiting =
      "\n Waiting for another drop to finish appending to " + (p.folder / "Amassed.pgn") + "... ";
  ASSERT_TRUE(setup.WaitForOutput(waiting)) << setup.Output();
  EXPECT_TRUE(p.folder.Exists("Amassed.pgn"));

  std::string dropOutput;
  EXPECT_EQ(drop.Finish(dropOutput), 0) << dropOutput;
  EXPECT_NE(dropOutput.find("\n 400 games appended to Amassed.pgn\n"), std::string::npos) << dropOutput;
  EXPECT_EQ(setup.Wait(), 0) << setup.Output();
  EXPECT_NE(setup.Output().find(waiting + "\n File Amassed.pgn deleted\n"), std::string::npos)
      << setup.Output();
  EXPECT_FALSE(p.folder.Exists("Amassed.pgn"));
}

// A drop whose destination another run holds asks its question all the same (no lock is held
// across a question) and waits only once answered, on one line of its own (under bypass, after
// a line end that ends the copying line); a line end follows once the lock is taken, then the
// rest as without the wait. Nothing is written to the file while the drop waits.
TEST_F(RunsMeet, ADropWaitsForTheLockOnlyAfterTheAnswer) {
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  const std::string destination = p.folder / "Amassed.pgn";
  const std::string waiting =
      " Waiting for another drop to finish appending to " + destination + "... ";
  const std::string copying =
      "\n Amassor is copying,\n\n " + (p.folder / "a.pgn") + " to " + destination;
  const std::string appended = "\n\n 1 games appended to Amassed.pgn\n";
  const struct {
    bool bypass;
    const char* waitsAt;  // where the keys are typed
    const char* keys;
    std::string screen;  // up to the summary
  } cases[] = {
      {false, kQuestion, "y\n", copying + "\n\n" + kQuestion + "y\n\n" + waiting + "\n" + appended},
      {true, "", "", copying + "\n" + waiting + "\n" + appended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bypass ? "bypass" : "asked");
    p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", c.bypass));
    WriteWhole(p.folder / "Amassed.pgn", kOldGames);
    std::filesystem::remove(p.folder / "Amassed.pgn.log");  // a new collection: no drop logged
    File holder;
    ASSERT_EQ(File::OpenReadWrite(destination, holder), kIoOk);
    ASSERT_EQ(holder.TryLock(), kIoOk);
    RunningProgram drop = p.Start({p.folder / "a.pgn"});
    ASSERT_TRUE(drop.WaitForOutput(c.bypass ? waiting : c.waitsAt)) << drop.Output();
    EXPECT_EQ(drop.Output().find("Waiting"), c.bypass ? copying.size() + 2 : std::string::npos);
    drop.Type(c.keys);
    ASSERT_TRUE(drop.WaitForOutput(waiting)) << drop.Output();
    EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), kOldGames);
    ASSERT_EQ(holder.Close(), kIoOk);
    ASSERT_TRUE(drop.WaitForOutput(appended)) << drop.Output();
    drop.Type("\n");  // the options menu
    EXPECT_EQ(drop.Wait(), 0) << drop.Output();
    const std::string out = drop.Output();
    EXPECT_EQ(out.substr(0, std::min(out.size(), c.screen.size())), c.screen);
    EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), kOldGames + "\r\n[Event \"A\"]\r\n");
  }
}

// A drop that waited for the lock while the file was erased and made anew appends to the new
// file, not to the one it had opened, and so does a drop whose file went while it asked its
// question; a file deleted or moved by something that takes no lock while the drop appends is
// reported, not "appended to", and a moved file is put back.
TEST_F(RunsMeet, ADropAppendsOnlyToTheFileTheNameNames) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  WriteWhole(p.folder / "Amassed.pgn", kOldGames);
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  const std::string destination = p.folder / "Amassed.pgn";
  {
    File holder;
    ASSERT_EQ(File::OpenReadWrite(destination, holder), kIoOk);
    ASSERT_EQ(holder.TryLock(), kIoOk);
    RunningProgram drop = p.Start({p.folder / "a.pgn"});
    ASSERT_TRUE(drop.WaitForOutput(" Waiting for another drop")) << drop.Output();
    // What a set-up's overwrite and another drop would do meanwhile; the old file is kept
    // under a second name to see that it gets nothing.
    ASSERT_EQ(::link(destination.c_str(), (p.folder / "old-link").c_str()), 0);
    ASSERT_EQ(::unlink(destination.c_str()), 0);
    WriteWhole(p.folder / "Amassed.pgn", "\r\n[Event \"New\"]\r\n");
    ASSERT_EQ(holder.Close(), kIoOk);
    EXPECT_EQ(drop.Wait(), 0) << drop.Output();
    EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\n[Event \"New\"]\r\n\r\n[Event \"A\"]\r\n");
    EXPECT_EQ(ReadWhole(p.folder / "old-link"), kOldGames);
  }

  // Erased or moved while the drop waits at its question (it holds no lock then): once
  // answered, the drop appends to the file the name names now, a new one.
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  for (const bool moved : {false, true}) {
    WriteWhole(p.folder / "Amassed.pgn", kOldGames);
    std::filesystem::remove(p.folder / "Amassed.pgn.log");  // a new collection: no drop logged
    RunningProgram drop = p.Start({p.folder / "a.pgn"});
    ASSERT_TRUE(drop.WaitForOutput(kQuestion)) << drop.Output();
    if (moved) {
      ASSERT_EQ(::rename(destination.c_str(), (p.folder / "Moved.pgn").c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(destination.c_str()), 0);
    }
    drop.Type("y\n\n");
    EXPECT_EQ(drop.Wait(), 0) << drop.Output();
    EXPECT_NE(drop.Output().find(" 1 games appended to Amassed.pgn"), std::string::npos) << drop.Output();
    EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "\r\n[Event \"A\"]\r\n");
    if (moved) {
      EXPECT_EQ(ReadWhole(p.folder / "Moved.pgn"), kOldGames);
    }
  }

  // Erased or moved by something that takes no lock while the drop appends: reported, not
  // "appended to", and a moved file is put back.
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  WriteWhole(p.folder / "many.pgn", ManyGames());
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "deleted");
    WriteWhole(p.folder / "Amassed.pgn", kOldGames);
    DropHeldInItsCopy drop(p.program(), p.folder / "many.pgn", destination);
    ASSERT_TRUE(drop.Held());
    if (moved) {
      ASSERT_EQ(::rename(destination.c_str(), (p.folder / "Moved.pgn").c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(destination.c_str()), 0);
    }
    std::string output;
    EXPECT_EQ(drop.Finish(output), 0) << output;  // the fatal error answered with Enter
    EXPECT_NE(output.find("Terminating Error: " + destination +
                          " was moved or deleted during the drop; nothing was appended to it"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("appended to Amassed.pgn"), std::string::npos) << output;
    EXPECT_EQ(output.find("is as it was"), std::string::npos) << output;
    if (moved) {
      EXPECT_EQ(ReadWhole(p.folder / "Moved.pgn"), kOldGames);
    }
    EXPECT_FALSE(p.folder.Exists("Amassed.pgn"));
  }
}

// A run that created the destination and then failed takes it away again: a write past the
// file size limit, or SIGTERM while it copies. (Declined, it stays, empty.) The program's
// output is a pipe of one page, filled beforehand, so the copy has begun when the test sees it
// full and cannot pass its second dot until the test reads it.
TEST_F(RunsMeet, ACreatedDestinationGoesAgainWhenTheAppendFails) {
  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", true));
  std::string games;
  for (int i = 0; i < 20000; ++i) games += i % 50 == 0 ? "[Event \"e\"]\r\n" : "1. d4 d5 2. c4 e6\r\n";
  WriteWhole(p.folder / "new.pgn", games);
  for (const bool sizeLimit : {true, false}) {
    SCOPED_TRACE(sizeLimit ? "file size limit" : "SIGTERM");
    const std::string copying = "\n Amassor is copying,\n\n " + (p.folder / "new.pgn") + " to " +
                                (p.folder / "Amassed.pgn");
    testing::Launch launch;
    launch.program = p.program();
    launch.parameters = {p.folder / "new.pgn"};
    launch.input = Input::null;
    launch.output = testing::Output::held;
    launch.room = copying.size() + 1;
    if (sizeLimit) launch.fileSizeLimit = 100000;
    RunningProgram drop = testing::StartProgram(launch);
    if (!sizeLimit) {
      ASSERT_TRUE(drop.BlockedOnOutput());
      ASSERT_EQ(::kill(drop.pid(), SIGTERM), 0);
    }
    const std::string out = drop.Output();
    const int exitCode = drop.Wait();
    ASSERT_EQ(drop.signal(), 0) << exitCode;
    EXPECT_EQ(exitCode, sizeLimit ? kExitFatalBox & 0xFF : kExitInterrupted) << out;
    EXPECT_FALSE(p.folder.Exists("Amassed.pgn")) << out;
    std::filesystem::remove(p.folder / "Amassed.pgn");
  }

  p.StoreSettings(ProgramFolder::SetUp("Amassed.pgn", false));
  std::string output;
  EXPECT_EQ(p.Run({p.folder / "new.pgn"}, "n\n\n", &output), 0) << output;
  EXPECT_TRUE(p.folder.Exists("Amassed.pgn"));
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "");
}

// A new collection is never made through a link: the user's own link to a file not made yet
// is refused at the creation's site (nothing there to open) before anything is asked, and
// nothing is made where it leads; the link stays.
TEST_F(RunsMeet, NoCollectionIsMadeThroughALink) {
  std::filesystem::create_directory(p.folder.path() / "games");
  const std::string link = p.folder / "mine.pgn";
  ASSERT_EQ(::symlink("games/All.pgn", link.c_str()), 0);
  p.StoreSettings(ProgramFolder::SetUp(link, false));
  WriteWhole(p.folder / "a.pgn", "a\r\n");
  RunningProgram drop = p.Start({p.folder / "a.pgn"});
  EXPECT_EQ(drop.Wait(), kExitFatalBox & 0xFF) << drop.Output();
  EXPECT_NE(drop.Output().find("An I/O error has occurred at 346."), std::string::npos)
      << drop.Output();
  EXPECT_EQ(drop.Output().find(kQuestion), std::string::npos) << drop.Output();
  EXPECT_FALSE(std::filesystem::exists(p.folder / "games/All.pgn")) << drop.Output();
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << drop.Output();
}

// A destination that is a symbolic link is followed only where the kernel's rule for shared
// sticky folders would follow it (whether or not that rule is on): another user's link in a
// sticky folder that everyone may write to, even at the end of a link of the user's own, is
// refused at the open's site with the access-denied code before anything is asked. The drop
// runs as an ordinary user; the other user is a second uid that owns the links.
TEST_F(RunsMeet, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand links to other users";
  constexpr uid_t kUser = 65534;   // the user of the drop (AsOrdinaryUser's)
  constexpr uid_t kOther = 65533;  // who planted the link
  const struct {
    const char* what;
    mode_t folderMode;
    uid_t linkOwner;
    bool chained;  // the destination is the user's own link to the planted one
    bool followed;
  } cases[] = {
      {"another user's link in a sticky shared folder", 01777, kOther, false, false},
      {"the user's own link there", 01777, kUser, false, true},
      {"the folder owner's link there", 01777, 0, false, true},
      {"another user's link in a shared folder without the sticky bit", 0777, kOther, false, true},
      {"the user's link to another user's link there", 01777, kOther, true, false},
  };
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder shared;  // the folder's owner is root
    ASSERT_EQ(::chmod(shared.path().c_str(), c.folderMode), 0);
    WriteWhole(p.folder / "notes.txt", "notes\r\n");
    const std::string planted = shared / "planted.pgn";
    ASSERT_EQ(::symlink((p.folder / "notes.txt").c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), c.linkOwner, c.linkOwner), 0);
    std::string destination = planted;
    if (c.chained) {
      destination = shared / "mine.pgn";
      ASSERT_EQ(::symlink(planted.c_str(), destination.c_str()), 0);
      ASSERT_EQ(::lchown(destination.c_str(), kUser, kUser), 0);
    }
    p.StoreSettings(ProgramFolder::SetUp(destination, false));
    // Where the link is refused, the file it leads to is marked read-only too: the refusal
    // still keeps the bare box.
    if (!c.followed) {
      ASSERT_EQ(::chmod((p.folder / "notes.txt").c_str(), 0444), 0);
    }
    RunningProgram drop = p.Start({p.folder / "a.pgn"}, Input::fifo, "", false, true);
    if (c.followed) {
      ASSERT_TRUE(drop.WaitForOutput(kQuestion)) << drop.Output();
      drop.Type("y\n\n");
      EXPECT_EQ(drop.Wait(), 0) << drop.Output();
      EXPECT_EQ(ReadWhole(p.folder / "notes.txt"), "notes\r\n\r\n[Event \"A\"]\r\n");
    } else {
      EXPECT_EQ(drop.Wait(), kExitFatalBox & 0xFF) << drop.Output();
      EXPECT_NE(drop.Output().find("An I/O error has occurred at 345. The result code is 5"),
                std::string::npos)
          << drop.Output();
      EXPECT_EQ(drop.Output().find(kQuestion), std::string::npos) << drop.Output();
      EXPECT_EQ(drop.Output().find(" is read-only."), std::string::npos) << drop.Output();
      EXPECT_EQ(ReadWhole(p.folder / "notes.txt"), "notes\r\n");
      ASSERT_EQ(::chmod((p.folder / "notes.txt").c_str(), 0644), 0);
    }
  }
}

// A settings file that is a link is read and saved through the link only where the kernel's rule
// for shared sticky folders would follow it: another user's link as Amassor.INI in a program
// folder that everyone may write to is neither read (its settings would choose the user's
// collection) nor written through (it may lead to any file of the user's). The set-up then says
// it could not be stored, a drop asks for the set-up, and the file the link leads to is left
// as it is. The user's own link there is followed, and stays a link. The runs are an ordinary
// user's; the other user is a second uid that owns the link.
TEST_F(RunsMeet, AnotherUsersLinkAsTheSettingsFileInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand links to other users";
  constexpr uid_t kUser = 65534;   // the user of the runs (AsOrdinaryUser's)
  constexpr uid_t kOther = 65533;  // who planted the link
  testing::AsOrdinaryUser(p.folder.path());
  ASSERT_EQ(::chmod(p.folder.path().c_str(), 01777), 0);
  testing::TempFolder home;  // the user's own files, outside the shared folder
  testing::AsOrdinaryUser(home.path());
  const std::string notes = home / "notes.txt";
  const std::string link = p.folder / "Amassor.INI";
  // The other user's settings, choosing the user's notes as the collection, under bypass.
  const std::string planted = testing::SettingsBytes(ProgramFolder::SetUp(notes, true));
  const struct {
    const char* what;
    uid_t linkOwner;
    const char* parameter;  // "": a set-up
    std::string leadsTo;  // what the link leads to before the run
    bool followed;
  } cases[] = {
      {"a set-up through another user's link", kOther, "", "notes\r\n", false},
      {"a drop through another user's link", kOther, "a.pgn", planted, false},
      {"a set-up through the user's own link", kUser, "", "notes\r\n", true},
  };
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  ASSERT_EQ(::lchown((p.folder / "a.pgn").c_str(), kUser, kUser),
            0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWhole(home / "notes.txt", c.leadsTo);
    ASSERT_EQ(::chown(notes.c_str(), kUser, kUser), 0);
    (void)::unlink(link.c_str());
    ASSERT_EQ(::symlink(notes.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    // Enter takes the offered name and Enter ends the set-up (a drop: ends its notice).
    testing::Launch launch;
    launch.program = p.program();
    if (*c.parameter != '\0') launch.parameters = {c.parameter};
    launch.cwd = p.folder.path().string();
    launch.inputBytes = "\n\n";
    launch.ordinaryUser = true;
    const std::string out = testing::RunProgram(launch).output;
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << out;
    if (c.followed) {
      EXPECT_NE(out.find(" Done. Press Enter to exit"), std::string::npos) << out;
      RunRec stored;
      EXPECT_TRUE(p.Settings(stored)) << out;
      EXPECT_EQ(stored.setupDone, 1) << out;
    } else {
      EXPECT_EQ(ReadWhole(home / "notes.txt"), c.leadsTo) << out;
      EXPECT_EQ(out.find("games appended"), std::string::npos) << out;
      const bool setUp = *c.parameter == '\0';
      EXPECT_NE(out.find(setUp ? " The set-up could not be stored in " + link
                               : std::string(" Before you can begin drag/drop operations")),
                std::string::npos)
          << out;
    }
  }
}

// Where no undo record can be made (a collection in a folder the user may not write to), the
// drop goes on without one, as an ordinary user meets it.
TEST_F(RunsMeet, ADropGoesOnWhereNoUndoRecordCanBeMade) {
  std::filesystem::create_directory(p.folder.path() / "d");
  WriteWhole(p.folder / "d/All.pgn", kOldGames);
  p.StoreSettings(ProgramFolder::SetUp(p.folder / "d/All.pgn", true));
  WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  ASSERT_EQ(::chmod((p.folder / "d/All.pgn").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((p.folder / "d").c_str(), 0555), 0);
  RunningProgram drop = p.Start({p.folder / "a.pgn"}, Input::null, "", false, true);
  EXPECT_EQ(drop.Wait(), 0) << drop.Output();
  EXPECT_NE(drop.Output().find(" 1 games appended to All.pgn"), std::string::npos) << drop.Output();
  EXPECT_EQ(ReadWhole(p.folder / "d/All.pgn"), kOldGames + "\r\n[Event \"A\"]\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.folder.path() / "d"),
                          std::filesystem::directory_iterator()),
            1);
}

// What an ordinary user can mend is said in words on the console before the box: a collection
// marked read-only, a program folder that takes no new file (in a drop and in the set-up, where
// it replaces the bad-path answer). Where the mode says nothing of it (a folder elsewhere that
// takes no file) the box stays bare.
TEST_F(RunsMeet, ACauseTheUserCanMendIsSaidInWords) {
  testing::TempFolder elsewhere;
  const std::string folder = p.folder.path().string() + "/";
  const std::string unwritable = " Amassor keeps its settings beside itself and cannot write in " +
                                 folder + "; move it to a folder of your own.";
  const struct {
    const char* what;
    std::string destination;
    const char* readOnly;        // a file made read-only (0444) first, or nullptr
    const char* lockedFolder;    // "program" or "elsewhere": made 0555 first, or nullptr
    bool drop;                   // a drop of a.pgn under bypass, or a set-up answered n, n
    std::string said;            // the words after a line end ("": none)
    const char* box;             // the box's message on a drop
  } cases[] = {
      {"a read-only collection", "Amassed.pgn", "Amassed.pgn", nullptr, true,
       " " + folder + "Amassed.pgn is read-only.",
       "An I/O error has occurred at 345. The result code is 5"},
      {"a program folder that takes no new file", "Amassed.pgn", nullptr, "program", true,
       unwritable, "An I/O error has occurred at 346. The result code is 5"},
      {"the set-up in that folder", "Amassed.pgn", nullptr, "program", false,
       unwritable + " Try again? y/n > n", nullptr},
      {"a folder elsewhere that takes no new file", elsewhere / "x.pgn", nullptr, "elsewhere",
       true, "", "An I/O error has occurred at 346. The result code is 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(p.folder.path())) {
      if (e.path().filename() != std::filesystem::path(p.program()).filename()) {
        std::filesystem::remove(e.path());
      }
    }
    WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
    p.StoreSettings(ProgramFolder::SetUp(c.destination, true));
    if (c.readOnly != nullptr) WriteWhole(p.folder / c.readOnly, "old\r\n");
    testing::AsOrdinaryUser(p.folder.path());
    testing::AsOrdinaryUser(elsewhere.path());
    if (c.readOnly != nullptr) {
      ASSERT_EQ(::chmod((p.folder / c.readOnly).c_str(), 0444), 0);
    }
    const std::string locked = c.lockedFolder == nullptr            ? ""
                               : std::string(c.lockedFolder) == "program" ? p.folder.path().string()
                                                                     : elsewhere.path().string();
    if (!locked.empty()) {
      ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    }
    RunningProgram run = c.drop ? p.Start({p.folder / "a.pgn"}, Input::fifo, "", false, true)
                                : p.Start({}, Input::fifo, "", false, true);
    run.Type(c.drop ? "\n" : "\nn\nn\n");
    const int code = run.Wait();
    if (!locked.empty()) {
      ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    }
    const std::string out = run.Output();
    if (c.drop) {
      EXPECT_EQ(code, kExitFatalBox & 0xFF) << out;
      const std::size_t box = out.find(c.box);
      EXPECT_NE(box, std::string::npos) << out;
      if (!c.said.empty()) {
        EXPECT_EQ(out.find("\n" + c.said), out.find(c.said) - 1) << out;
        EXPECT_LT(out.find(c.said), box) << out;
      }
    } else {
      EXPECT_EQ(code, 0) << out;
      EXPECT_NE(out.find("\n" + c.said + "\n\n Exclude this file? y/n > n"), std::string::npos)
          << out;
      EXPECT_EQ(out.find("has bad path"), std::string::npos) << out;
    }
    if (c.said.empty()) {
      EXPECT_EQ(out.find(" is read-only."), std::string::npos) << out;
      EXPECT_EQ(out.find("Amassor keeps its settings"), std::string::npos) << out;
    }
    if (c.readOnly != nullptr) {
      EXPECT_EQ(ReadWhole(p.folder / c.readOnly), "old\r\n");
    }
  }
}

}  // namespace
}  // namespace amassor
