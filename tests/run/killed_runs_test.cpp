// Killed runs: a drop killed (SIGKILL in place of a system call of the file layer) at each of
// its calls in turn (its settings save included), then a second drop; a recovering run killed at each of its calls, then
// another drop; and the built program killed at random points of a large copy. After the last
// drop the collection is the old bytes and the last drops' files, each whole: a killed drop's
// part is never left in it, and no undo record or temporary settings file stays behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/dialog_kit.h"
#include "run/startup.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/fake_clock.h"
#include "support/posix/system_call_faults.h"
#include "support/program_run.h"
#include "support/scripted_console.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;

// A game file of `games` games with Unix line ends, and what it becomes after the separator.
std::string Games(const std::string& name, int games) {
  std::string text;
  for (int g = 0; g < games; ++g) {
    text += "[Event \"" + name + " " + std::to_string(g) + "\"]\n\n";
    for (int l = 0; l < 5; ++l) text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7\n";
    text += "\n";
  }
  return text;
}
std::string Appended(const std::string& unixText) {
  std::string out = "\r\n";
  for (char c : unixText) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The folder of one test: tools/ holds the settings (set-up done, bypass, no flash) and the
// collection, games/ the dropped files.
class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDialogDisplay(kit::DialogDisplay::stream);
    fs::create_directory(dir_.path() / "tools");
    fs::create_directory(dir_.path() / "games");
    RunRec record;
    DefaultSettings(record);
    record.setupDone = 1;
    record.bypassPrompts = 1;
    record.flashTime = 0;
    // A bare destination: each drop's start stores it resolved, so kills fall inside a
    // settings save too.
    RunRec resolved = record;
    resolved.destination = dir_ / "tools/Amassed.pgn";
    CleanSettings(record);
    CleanSettings(resolved);
    settings_ = std::string(EncodeRecordLine(RecordBytes(record), kRunRecSize)) + "\r\n";
    resolved_ = std::string(EncodeRecordLine(RecordBytes(resolved), kRunRecSize)) + "\r\n";
    // Two writes of the copy's output buffer and more, so kills fall inside the copy too.
    dir_.Put("games/a.pgn", Games("A", 2400));
    dir_.Put("games/b.pgn", Games("B", 3));
  }
  void TearDown() override { kit::SetDialogDisplay(kit::DialogDisplay::automatic); }

  // The collection and the settings as each sweep starts: an existing collection with an end
  // mark and bytes after it, or none.
  void Reset(bool existing) {
    for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) fs::remove(e.path());
    if (existing) dir_.Put("tools/Amassed.pgn", kOld);
    dir_.Put("tools/Amassor.INI", settings_);
  }
  // What the collection holds before the append: the old bytes up to the end mark.
  std::string Kept(bool existing) const { return existing ? kOld.substr(0, kOld.find('\x1A')) : ""; }

  // One drop run in this process, its system calls counted (and failed as planned); the
  // console's output.
  std::string Drop(const std::string& dropped, const testing::CallFaults& plan = {},
                   int* calls = nullptr, std::vector<std::string>* names = nullptr) {
    testing::ScriptedConsole sc("", dir_ / "tools/amassor");
    testing::FakeClock clock;
    {
      testing::SystemCallFaults faults(plan);
      sc.Run([&](Console& c) { MainRoutine(c, {dir_ / "tools/amassor", dir_ / dropped}, clock); });
      if (calls != nullptr) *calls = static_cast<int>(faults.calls().size());
      if (names != nullptr) *names = faults.calls();
    }
    return sc.backend.output;
  }
  // The drop in a child process, killed at its nth system call; true when it was killed
  // (false when it made fewer calls and ended).
  bool KilledDrop(const std::string& dropped, int n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Drop(dropped, {.failAt = n, .killInstead = true});
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The call of a drop of a.pgn that is the copy's second write, after the end mark's cut
  // (the record is out by then, and the copy's first write): a kill there leaves a record and
  // part of the append. 0 when there is none. Without `reset` in the files as they are (the
  // caller puts them back afterwards).
  int MidCopyCall(bool reset = true) {
    if (reset) Reset(true);
    int calls = 0;
    std::vector<std::string> names;
    Drop("games/a.pgn", {}, &calls, &names);
    bool cut = false;
    for (int i = 0, writes = 0; i < calls; ++i) {
      const std::string& name = names[static_cast<std::size_t>(i)];
      cut = cut || name == "ftruncate";
      if (cut && name == "write" && ++writes == 2) return i + 1;
    }
    return 0;
  }

  // After a clean last drop: the collection is one of the expected texts, and nothing of the
  // runs is left beside it.
  void ExpectWhole(const std::vector<std::string>& allowed, const std::string& what) {
    const std::string now = dir_.Get("tools/Amassed.pgn");
    bool matched = false;
    for (const std::string& a : allowed) matched = matched || now == a;
    EXPECT_TRUE(matched) << what << ": " << now.size() << " bytes";
    for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "Amassed.pgn" || name == "Amassor.INI") << what << ": " << name;
    }
    EXPECT_EQ(dir_.Get("tools/Amassor.INI"), resolved_) << what;
  }

  testing::TempFolder dir_;
  std::string settings_;
  std::string resolved_;
  const std::string kOld = "[Event \"Old\"]\r\n1. e4 *\r\n\x1A" "after the mark";
};

// Killed at each call in turn, then a second drop: the old bytes and the second file, or,
// where the first had already removed its record, the old bytes and both files.
TEST_F(KilledRuns, ADropKilledAtEachCallLeavesNothingOfItsPart) {
  const std::string a = Appended(Games("A", 2400));
  const std::string b = Appended(Games("B", 3));
  for (const bool existing : {true, false}) {
    Reset(existing);
    int calls = 0;
    Drop("games/a.pgn", {}, &calls);
    ASSERT_TRUE(dir_.Get("tools/Amassed.pgn") == Kept(existing) + a);
    ASSERT_GT(calls, 20);
    for (int n = 1; n <= calls; ++n) {
      const std::string what = std::string(existing ? "existing" : "absent") + ", killed at call " +
                               std::to_string(n);
      Reset(existing);
      ASSERT_TRUE(KilledDrop("games/a.pgn", n)) << what;
      const std::string output = Drop("games/b.pgn");
      ExpectWhole({Kept(existing) + b, Kept(existing) + a + b}, what);
      // Where the record was found, the recovery says so.
      if (dir_.Get("tools/Amassed.pgn") == Kept(existing) + b && output.find("was cut short") != std::string::npos) {
        EXPECT_NE(output.find(" The last drop into " + (dir_ / "tools/Amassed.pgn") +
                              " was cut short; it has been undone."),
                  std::string::npos)
            << what;
      }
    }
  }
}

// A drop killed in the middle of its copy leaves its record; the run that recovers is killed
// at each of its calls in turn; then a third drop. The killed copy's part never stays.
TEST_F(KilledRuns, ARecoveryKilledAtEachCallCanRunAgain) {
  const std::string b = Appended(Games("B", 3));
  Reset(true);
  const int midCopy = MidCopyCall();
  ASSERT_GT(midCopy, 0);
  Reset(true);
  int recoveryCalls = 0;
  ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
  const std::string cutShort = dir_.Get("tools/Amassed.pgn");
  ASSERT_GT(cutShort.size(), Kept(true).size());  // the kill left a part of the append
  const std::string said = Drop("games/b.pgn", {}, &recoveryCalls);
  ASSERT_NE(said.find(" was cut short; it has been undone."), std::string::npos) << said;
  ASSERT_TRUE(dir_.Get("tools/Amassed.pgn") == Kept(true) + b);

  for (int n = 1; n <= recoveryCalls; ++n) {
    const std::string what = "recovery killed at call " + std::to_string(n);
    Reset(true);
    ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy)) << what;
    ASSERT_TRUE(KilledDrop("games/b.pgn", n)) << what;
    (void)Drop("games/b.pgn");
    ExpectWhole({Kept(true) + b, Kept(true) + b + b}, what);
  }
}

// A drop killed while it appended through a link: the next drop, naming the file itself,
// finds the record beside the real file and puts the file back.
TEST_F(KilledRuns, TheRecordIsFoundThroughAnotherNameOfTheFile) {
  Reset(false);
  fs::create_directory(dir_.path() / "real");
  dir_.Put("real/All.pgn", kOld);
  fs::create_symlink(dir_.path() / "real/All.pgn", dir_.path() / "tools/Amassed.pgn");
  // Counted through the link: looking at the link takes calls of its own.
  const int midCopy = MidCopyCall(false);
  ASSERT_GT(midCopy, 0);
  dir_.Put("real/All.pgn", kOld);
  dir_.Put("tools/Amassor.INI", settings_);
  ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
  ASSERT_GT(dir_.Get("real/All.pgn").size(), Kept(true).size());

  RunRec record;
  DefaultSettings(record);
  record.setupDone = 1;
  record.bypassPrompts = 1;
  record.flashTime = 0;
  record.destination = dir_ / "real/All.pgn";
  CleanSettings(record);
  dir_.Put("tools/Amassor.INI", std::string(EncodeRecordLine(RecordBytes(record), kRunRecSize)) + "\r\n");
  const std::string said = Drop("games/b.pgn");
  EXPECT_NE(said.find(" The last drop into " + (dir_ / "real/All.pgn") +
                      " was cut short; it has been undone."),
            std::string::npos)
      << said;
  EXPECT_TRUE(dir_.Get("real/All.pgn") == Kept(true) + Appended(Games("B", 3)));
  for (const auto& e : fs::directory_iterator(dir_.path() / "real")) {
    EXPECT_EQ(e.path().filename().string(), "All.pgn");
  }
}

// The built program killed (SIGKILL from outside) at random points of a large copy, each
// point a size the collection has reached, then a second drop.
TEST(KilledProgram, KilledAtRandomPointsOfALargeCopy) {
  testing::ProgramFolder p;
  p.StoreSettings(testing::ProgramFolder::SetUp("Amassed.pgn", true));
  const std::string old = "[Event \"Old\"]\r\n1. e4 *\r\n";
  std::string big;
  while (big.size() < 24u * 1024 * 1024) big += Games("Big", 500);
  p.folder.Put("big.pgn", big);
  p.folder.Put("b.pgn", Games("B", 3));
  const std::string bigAppended = Appended(big);
  const std::string b = Appended(Games("B", 3));
  const std::string destination = p.folder / "Amassed.pgn";
  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::size_t> point(old.size(), old.size() + bigAppended.size());
  for (int round = 0; round < 6; ++round) {
    const std::size_t at = round == 0 ? old.size() : point(random);
    SCOPED_TRACE("killed once the collection held " + std::to_string(at) + " bytes");
    p.folder.Put("Amassed.pgn", old);
    testing::RunningProgram drop = p.Start({p.folder / "big.pgn"}, testing::Input::null);
    // A bounded wait for the size, without sleeping: the copy takes a fraction of a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    while (std::chrono::steady_clock::now() < until &&
           (::stat(destination.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) < at) &&
           !drop.Ended()) {
      ::sched_yield();
    }
    ::kill(drop.pid(), SIGKILL);
    const int code = drop.Wait();
    EXPECT_TRUE(code == 128 + SIGKILL || code == 0) << code;
    std::string output;
    EXPECT_EQ(p.Run({p.folder / "b.pgn"}, "", &output), 0) << output;
    const std::string now = p.folder.Get("Amassed.pgn");
    EXPECT_TRUE(now == old + b || now == old + bigAppended + b) << now.size() << " bytes";
    for (const std::string& name : p.folder.Entries()) {
      EXPECT_TRUE(name == "Amassed.pgn" || name == "Amassor.INI" || name == "amassor" ||
                  name == "big.pgn" || name == "b.pgn")
          << name;
    }
  }
}

}  // namespace
}  // namespace amassor
