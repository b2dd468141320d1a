// A whole drop run, from start-up to the end (settings with set-up done, prompts bypassed, no
// flash), in which each system call of the file layer fails in turn: only that call, or that
// call and every later one (the disk gone); into a collection with an end mark and into none.
// The collection is its old bytes or the old bytes with the whole append, and the end says
// which: a regular end with the summary, or another end (the fatal box of a drop-run site, a
// notice, a terminating error). A clean drop after each of them ends regularly with the old
// bytes, the reported append (if there was one) and its own, and nothing is left beside the
// collection: no record that would take a reported append back out. Where the disk went, the undo
// itself may fail: then the console says so before the box. The settings file stays whole.
// Interrupted calls (where the system interrupts them) and short transfers give the clean run's
// bytes and screen. The same sweep on every backend; only the call names and the file's size
// differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/program_end.h"
#include "drop/drop_run.h"
#include "platform/file_names.h"
#include "settings/run_rec.h"
#include "support/call_faults.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::CallFaults;
using testing::ReadWhole;
using testing::WriteWhole;

#ifdef _WIN32
// Under Wine every call is slow: about 300 KB.
constexpr int kLines = 5000;
constexpr const char* kProgramFile = "tools/amassor.exe";
// The record's folder look-up, and the walks of the names from their folders with the
// settings store's folder listing.
constexpr const char* kReachedCalls[] = {"GetFinalPathNameByHandleW", "OpenRelative",
                                         "GetFileInformationByHandleEx", "CloseFolder"};
#else
// About 600 KB of Unix lines: two writes through the output buffer, a mapped window and the
// last page read.
constexpr int kLines = 10000;
constexpr const char* kProgramFile = "tools/amassor";
// The file checks' search, the record's folder look-up, the regular-file open's flags and the
// settings store's folder listing, and the walks of the names from their folders.
constexpr const char* kReachedCalls[] = {"stat",     "fcntl",  "readlink", "fdopendir",  "readdir",
                                         "closedir", "openat", "fstatat",  "closeFolder"};
#endif

class DropSweepTest : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    fs::create_directory(dir_ / "games");
    fs::create_directory(dir_ / "tools");
    dropped_ = Name("games/NEW.PGN");
    destination_ = Name("tools/Amassed.pgn");
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      text += i % (kLines / 10) == 0
                  ? "[Event \"Sweep " + std::to_string(i) + "\"]\n"
                  : "1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. e3 O-O 5. Bd3 d5 6. Nf3 c5\n";
    }
    WriteWhole(dropped_, text);
    appended_ = "\r\n" + testing::ReferenceCopy(text).bytes;
    settings_ = SettingsLine(true, destination_);
    kept_ = SettingsLine(true, kDefaultDestination);
    defaultSettings_ = SettingsLine(false, kDefaultDestination);
  }

  // A name below the test's folder as the program spells it (`leaf` with slashes).
  std::string Name(std::string leaf) const {
    std::replace(leaf.begin(), leaf.end(), '/', kPathSeparator);
    return dir_.string() + kPathSeparator + leaf;
  }

  // The stored settings of a set-up drop (bypass, no flash) naming `destination`, or what
  // start-up stores when it cannot read them: the defaults.
  static std::string SettingsLine(bool setUp, const std::string& destination) {
    if (setUp) return testing::SettingsBytes(testing::SetUpRecord(destination, true, 0));
    return testing::SettingsBytes(testing::Defaults());
  }

  struct Outcome {
    int code = 0;
    WindowAfter window = WindowAfter::closed;
    std::vector<std::string> rows;
    std::string output;  // what reached the console
    std::string err;
    std::vector<std::string> calls;
  };

  // Puts the files in place (an existing destination with an end mark, or none) and runs.
  Outcome Run(bool existing, const CallFaults& plan) {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) fs::remove(e.path(), ignored);
    if (existing) WriteWhole(destination_, before_);
    WriteWhole(Name("tools/Amassor.INI"), settings_);
    return RunAsItIs(plan);
  }

  // Runs on the files as they are.
  Outcome RunAsItIs(const CallFaults& plan) {
    Outcome out;
    testing::ScriptedConsole sc("", Name(kProgramFile));
    ::testing::internal::CaptureStderr();
    {
      testing::SystemCallFaults faults(plan);
      out.code = sc.Run([&](Console& c) {
        MainRoutine(c, {Name(kProgramFile), dropped_}, clock_);
      });
      out.calls = faults.calls();
    }
    out.err = ::testing::internal::GetCapturedStderr();
    out.window = sc.end.window;
    out.rows = sc.Rows();
    out.output = sc.backend.output;
    return out;
  }

  static bool Summarised(const Outcome& o) {
    return std::find(o.rows.begin(), o.rows.end(), " 10 games appended to Amassed.pgn") !=
           o.rows.end();
  }

  // The destination's bytes after a whole append.
  std::string Whole(bool existing) const {
    return (existing ? before_.substr(0, before_.find('\x1A')) : "") + appended_;
  }

  // Whether the run said that its append could not be undone.
  bool ToldNotUndone(const Outcome& o) const {
    std::string shown = o.output;  // without the console's own line breaks
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    return shown.find(" The append to " + destination_ +
                      " could not be undone; it may end with part of the dropped file.") !=
           std::string::npos;
  }

  // The names in the collection's folder other than the collection, the settings file and (on
  // Windows) the folder's lock file.
  std::vector<std::string> Beside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) {
      const std::string name = e.path().filename().string();
      if (name != "Amassed.pgn" && name != "Amassed.pgn.log" && name != "Amassor.INI" &&
          name != "Amassor.lock") {
        names.push_back(name);
      }
    }
    return names;
  }

  // A clean drop after the run `o`: a regular end, and the collection holds the old bytes, the
  // append `o` reported (if it did) and this one's. Where `o` said its append may not have
  // been undone (the disk went), what it left stays in front of this one's.
  void CheckNextDrop(bool existing, const Outcome& o, const std::string& what) {
    const bool reported = o.code == 0 && o.window == WindowAfter::closed && Summarised(o);
    const std::string left = fs::exists(destination_) ? ReadWhole(destination_) : "";
    // The same file once more, appended again: the log of its first drop goes first.
    std::error_code ignored;
    fs::remove(destination_ + ".log", ignored);
    const Outcome next = RunAsItIs({});
    EXPECT_TRUE(Summarised(next)) << what << ", the next drop: " << next.output << next.err;
    const std::string now = ReadWhole(destination_);
    EXPECT_TRUE(now == Whole(existing) + (reported ? appended_ : "") ||
                (ToldNotUndone(o) && now == left + appended_))
        << what << ", the next drop";
    EXPECT_EQ(Beside(), std::vector<std::string>()) << what << ", the next drop";
  }

  // Checks one run; `what` names it in failures.
  void Check(bool existing, bool diskGone, const Outcome& o, const std::string& what) {
    const bool present = fs::exists(destination_);
    const std::string now = present ? ReadWhole(destination_) : "";
    const bool whole = present && now == Whole(existing);
    const bool unchanged = existing ? present && now == before_ : now.empty();
    const bool regularEnd = o.code == 0 && o.window == WindowAfter::closed && Summarised(o);
    const bool toldNotUndone = ToldNotUndone(o);
    EXPECT_EQ(whole && !toldNotUndone, regularEnd)
        << what << ": " << o.code << " " << o.output << o.err;
    EXPECT_TRUE(whole || unchanged || (diskGone && toldNotUndone)) << what;
    if (toldNotUndone) {
      EXPECT_TRUE(diskGone && o.code == kExitFatalBox) << what;  // only where the disk went
    }
    if (o.code == kExitFatalBox) {
      const std::string box = "An I/O error has occurred at ";
      ASSERT_EQ(o.err.compare(0, box.size(), box), 0) << what << ": " << o.err;
      const int site = std::stoi(o.err.substr(box.size()));
      EXPECT_TRUE(site >= kSiteOpenDestination && site <= kSiteUndoRecord) << what << ": " << o.err;
    } else if (!regularEnd) {
      EXPECT_TRUE(o.code == kExitInterrupted || o.code == 0) << what;  // a notice or error waited
      EXPECT_EQ(o.err, "") << what;
    }
    const std::string ini = ReadWhole(Name("tools/Amassor.INI"));
    // The collection's full path as written, kept by its bare name, or the defaults.
    EXPECT_TRUE(ini == settings_ || ini == kept_ || ini == defaultSettings_) << what;
  }

  const std::string before_ =
      "[Event \"Old\"]\r\n1. e4 *\r\n\x1A"
      "kept after the mark";
  std::string dropped_;
  std::string destination_;
  std::string appended_;
  std::string settings_;  // written before each run: the collection by its full path
  std::string kept_;      // as start-up keeps it: by its bare name
  std::string defaultSettings_;
  testing::FakeClock clock_;
};

TEST_F(DropSweepTest, EveryCallFailingInTurnLeavesTheOldBytesOrTheWholeAppend) {
  for (const bool existing : {true, false}) {
    const Outcome clean = Run(existing, {});
    ASSERT_TRUE(Summarised(clean)) << ::testing::PrintToString(clean.rows) << clean.err;
    EXPECT_EQ(Beside(), std::vector<std::string>());  // the record went with the regular end
    const int calls = static_cast<int>(clean.calls.size());
    ASSERT_GT(calls, 20);
    // The sweep reaches the calls of the searches and look-ups too.
    for (const char* name : kReachedCalls) {
      EXPECT_NE(std::find(clean.calls.begin(), clean.calls.end(), name), clean.calls.end())
          << name << " in " << ::testing::PrintToString(clean.calls);
    }
    for (const bool diskGone : {false, true}) {
      for (int n = 1; n <= calls; ++n) {
        const Outcome o = Run(existing, {.failAt = n, .failLater = diskGone});
        const std::string what = std::string(existing ? "existing" : "absent") +
                                 (diskGone ? ", every call from " : ", only call ") +
                                 std::to_string(n) + " (" +
                                 clean.calls[static_cast<std::size_t>(n - 1)] + ")";
        Check(existing, diskGone, o, what);
        CheckNextDrop(existing, o, what);
      }
    }
    // Interrupted calls and short transfers give the clean run's bytes and screen.
    const CallFaults quirks[] = {{.interruptEach = true},
                                 {.shortTransfers = true},
                                 {.shortTransfers = true, .interruptEach = true}};
    for (const CallFaults& plan : quirks) {
      if (plan.interruptEach && !testing::kInjectorCan.interrupt) continue;  // never interrupted
      const Outcome o = Run(existing, plan);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(o.rows, clean.rows);
      EXPECT_TRUE(ReadWhole(destination_) == Whole(existing));
      EXPECT_EQ(ReadWhole(Name("tools/Amassor.INI")), kept_);
    }
  }
}

}  // namespace
}  // namespace amassor
