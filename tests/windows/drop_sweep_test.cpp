// A whole drop run (start-up, the append, the end of run) with each of the Windows file layer's
// system calls failing in turn, alone and with every later call (a vanished disk), into a
// collection with an end mark and into none: the collection is always its old bytes or the
// old bytes and the whole append, unless the console said the append could not be undone;
// the exit code and the fatal box's site say which; the settings file is always whole. Short
// transfers give the clean run's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/program_end.h"
#include "run/drop_run.h"
#include "run/startup.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/scripted_console.h"
#include "support/windows/system_call_faults.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::Content;
using testing::Store;

class WindowsDropSweep : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    fs::create_directory(dir_ / "games");
    fs::create_directory(dir_ / "tools");
    std::string text;
    for (int i = 0; i < 5000; ++i) {
      text += i % 500 == 0 ? "[Event \"Sweep " + std::to_string(i) + "\"]\n"
                           : "1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. e3 O-O 5. Bd3 d5 6. Nf3 c5\n";
    }
    Store(Name("games\\NEW.PGN"), text);
    appended_ = "\r\n" + testing::ReferenceCopy(text).bytes;
    settings_ = SettingsLine(true);
    defaultSettings_ = SettingsLine(false);
  }

  // Names as the program spells them on Windows: the backslash separates.
  std::string Name(const std::string& leaf) const { return dir_.string() + "\\" + leaf; }

  // The stored settings of a set-up drop (bypass, no flash), or what start-up stores when it
  // cannot read them: the defaults, resolved.
  std::string SettingsLine(bool setUp) const {
    RunRec r;
    DefaultSettings(r);
    r.destination = Name("tools\\Amassed.pgn");
    if (setUp) {
      r.setupDone = 1;
      r.bypassPrompts = 1;
      r.flashTime = 0;
    }
    CleanSettings(r);
    return std::string(EncodeRecordLine(RecordBytes(r), kRunRecSize)) + "\r\n";
  }

  struct Outcome {
    int code = 0;
    WindowAfter window = WindowAfter::closed;
    std::vector<std::string> rows;
    std::string output;
    std::string err;
    std::vector<std::string> calls;
  };

  Outcome Run(bool existing, const testing::CallFaults& plan) {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) fs::remove(e.path(), ignored);
    if (existing) Store(Name("tools\\Amassed.pgn"), before_);
    Store(Name("tools\\Amassor.INI"), settings_);
    Outcome out;
    testing::ScriptedConsole sc("", Name("tools\\amassor.exe"));
    ::testing::internal::CaptureStderr();
    {
      testing::SystemCallFaults faults(plan);
      out.code = sc.Run([&](Console& c) {
        MainRoutine(c, {Name("tools\\amassor.exe"), Name("games\\NEW.PGN")}, clock_);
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
    return std::find(o.rows.begin(), o.rows.end(), " 10 games appended to Amassed.pgn") != o.rows.end();
  }

  void Check(bool existing, bool diskGone, const Outcome& o, const std::string& what) {
    const std::string destination = Name("tools\\Amassed.pgn");
    const bool present = fs::exists(destination);
    const std::string now = present ? Content(destination) : "";
    const std::string kept = existing ? before_.substr(0, before_.find('\x1A')) : "";
    const bool whole = present && now == kept + appended_;
    const bool unchanged = existing ? present && now == before_ : now.empty();
    const bool regularEnd = o.code == 0 && o.window == WindowAfter::closed && Summarised(o);
    std::string shown = o.output;
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    const bool toldNotUndone = shown.find(" could not be undone; it may end with part of the dropped file.") !=
                               std::string::npos;
    EXPECT_EQ(whole && !toldNotUndone, regularEnd) << what << ": " << o.code << " " << o.output << o.err;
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
      EXPECT_TRUE(o.code == kExitInterrupted || o.code == 0) << what;
      EXPECT_EQ(o.err, "") << what;
    }
    const std::string ini = Content(Name("tools\\Amassor.INI"));
    EXPECT_TRUE(ini == settings_ || ini == defaultSettings_) << what;
  }

  const std::string before_ = "[Event \"Old\"]\r\n1. e4 *\r\n\x1A" "kept after the mark";
  std::string appended_;
  std::string settings_;
  std::string defaultSettings_;
  testing::FakeClock clock_;
};

TEST_F(WindowsDropSweep, EveryCallFailingInTurnLeavesTheOldBytesOrTheWholeAppend) {
  for (const bool existing : {true, false}) {
    const Outcome clean = Run(existing, {});
    ASSERT_TRUE(Summarised(clean)) << ::testing::PrintToString(clean.rows) << clean.err;
    const int calls = static_cast<int>(clean.calls.size());
    ASSERT_GT(calls, 20);
    // The sweep reaches the file checks' search and the record's folder look-up too.
    for (const char* name : {"FindFirstFileExW", "FindNextFileW", "FindClose",
                             "GetFinalPathNameByHandleW"}) {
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
      }
    }
    const Outcome shortened = Run(existing, {.shortTransfers = true});
    EXPECT_EQ(shortened.code, 0);
    EXPECT_EQ(shortened.rows, clean.rows);
    EXPECT_EQ(Content(Name("tools\\Amassed.pgn")),
              (existing ? before_.substr(0, before_.find('\x1A')) : "") + appended_);
  }
}

}  // namespace
}  // namespace amassor
