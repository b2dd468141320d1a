// Storing a run's changes onto the settings as the file holds them now: which fields a run
// writes, what another run stored meanwhile that it keeps, when nothing is written at all, and
// what it does when no usable file is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/file_names.h"
#include "platform/files.h"
#include "settings/settings_file.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using amassor::testing::Defaults;
using amassor::testing::ReadWhole;
using amassor::testing::SettingsBytes;
using amassor::testing::SetUpRecord;
using amassor::testing::WriteWhole;

TEST(SaveSettings, OnlyWhatTheRunChangedIsWrittenOntoTheFileAsItIsNow) {
  const RunRec loaded = SetUpRecord("Amassed.pgn", false, 20);
  const auto with = [](RunRec r, const std::function<void(RunRec&)>& change) {
    change(r);
    return r;
  };
  const struct {
    const char* what;
    std::optional<RunRec> onDisk;  // none: no file
    RunRec record;                 // the run's record at its save
    unsigned decided;
    bool replaceUnusable;
    StoreOutcome outcome;
    std::optional<RunRec> after;   // none: no file
  } cases[] = {
      {"a drop's start resolves the destination", loaded,
       with(loaded, [](RunRec& r) { r.destination = "/p/Amassed.pgn"; }), 0, false,
       StoreOutcome::written, with(loaded, [](RunRec& r) { r.destination = "/p/Amassed.pgn"; })},
      {"a set-up chose another destination meanwhile: it stays",
       with(loaded, [](RunRec& r) { r.destination = "New.pgn"; }),
       with(loaded, [](RunRec& r) { r.destination = "/p/Amassed.pgn"; }), 0, false,
       StoreOutcome::unchanged, with(loaded, [](RunRec& r) { r.destination = "New.pgn"; })},
      {"bypass chosen; a flash changed by another drop stays",
       with(loaded, [](RunRec& r) { r.flashTime = 30; }),
       with(loaded, [](RunRec& r) { r.bypassPrompts = 1; }), 0, false, StoreOutcome::written,
       with(loaded, [](RunRec& r) {
         r.bypassPrompts = 1;
         r.flashTime = 30;
       })},
      {"a set-up decides its fields; the flash stays",
       with(loaded, [](RunRec& r) {
         r.bypassPrompts = 1;
         r.flashTime = 30;
         r.setupDone = 0;
       }),
       with(loaded, [](RunRec& r) { r.destination = "Mine.pgn"; }), kSetUpFields, true,
       StoreOutcome::written, with(loaded, [](RunRec& r) {
         r.destination = "Mine.pgn";
         r.flashTime = 30;
       })},
      {"nothing changed", loaded, loaded, 0, false, StoreOutcome::unchanged, loaded},
      {"erased meanwhile: a drop stores nothing", std::nullopt,
       with(loaded, [](RunRec& r) { r.bypassPrompts = 1; }), 0, false, StoreOutcome::noFile,
       std::nullopt},
      {"erased meanwhile: a set-up stores itself whole", std::nullopt,
       with(loaded, [](RunRec& r) { r.flashTime = 7; }), kSetUpFields, true,
       StoreOutcome::written, with(loaded, [](RunRec& r) { r.flashTime = 7; })},
  };
  for (const auto& c : cases) {
    testing::TempFolder dir;
    const std::string ini = dir / "Amassor.INI";
    if (c.onDisk) WriteWhole(dir / "Amassor.INI", SettingsBytes(*c.onDisk));
    struct stat before {};
    (void)::stat(ini.c_str(), &before);
    EXPECT_EQ(SaveSettings(ini, loaded, c.record, c.decided, c.replaceUnusable), c.outcome)
        << c.what;
    EXPECT_EQ(dir.Exists("Amassor.INI"), c.after.has_value()) << c.what;
    if (c.after) {
      EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), SettingsBytes(*c.after)) << c.what;
    }
    struct stat now {};
    if (c.outcome == StoreOutcome::unchanged) {
      ASSERT_EQ(::stat(ini.c_str(), &now), 0) << c.what;
      EXPECT_EQ(now.st_ino, before.st_ino) << c.what << ": rewritten";
    }
  }
}

// A file that does not load is replaced whole where the run may do so (the start of a run
// whose own load failed), and left as it is otherwise.
TEST(SaveSettings, AnUnusableFileIsReplacedOnlyWhenTheRunMay) {
  for (const bool replace : {true, false}) {
    testing::TempFolder dir;
    const std::string ini = dir / "Amassor.INI";
    WriteWhole(dir / "Amassor.INI", "@1.4 of another version\r\n");
    const RunRec record = Defaults();
    EXPECT_EQ(SaveSettings(ini, record, record, 0, replace),
              replace ? StoreOutcome::written : StoreOutcome::noFile);
    EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), replace ? SettingsBytes(record) : "@1.4 of another version\r\n");
  }
}

// A store that meets the settings lock held by another program waits on the console: quietly
// for about half a second, then saying so on a line of its own, which it ends once it has the
// lock; Ctrl+C during the wait ends the program with nothing written. The clock's yields stand
// for the time passing: the other program lets go of its lock at a moment of the test's.
TEST(SaveSettings, AWaitForTheSettingsLockIsShownAfterHalfASecondAndCanBeEnded) {
  const std::string waitLine = std::string("\n") + kSettingsWaitText + "\n";
  struct Case {
    const char* what;
    int releaseAt;    // milliseconds into the wait; -1: never
    int interruptAt;  // milliseconds into the wait at which Ctrl+C comes; -1: never
    std::string shown;
    bool written;
  };
  const Case cases[] = {
      {"a short wait", 300, -1, "", true},
      {"a long wait", 2500, -1, waitLine, true},
      {"Ctrl+C during the wait", -1, 1500, waitLine.substr(0, waitLine.size() - 1), false},
  };
  for (const Case& c : cases) {
    testing::TempFolder dir;
    const std::string ini = dir / "Amassor.INI";
    const RunRec old = SetUpRecord("Old.pgn", false, 20);
    WriteWhole(dir / "Amassor.INI", SettingsBytes(old));
    File held;
    ASSERT_EQ(LockFolder(ini.substr(0, ini.rfind(kPathSeparator) + 1), kSettingsLockFileName, held),
              kIoOk);

    // The other program's lock goes, and Ctrl+C comes, as the clock passes their moments.
    struct TimedClock final : public Clock {
      testing::FakeClock clock{12, 0, 0, 0, 1};
      std::function<void(long long)> at;
      TimeOfDay Now() override { return clock.Now(); }
      std::int64_t Milliseconds() override { return clock.Milliseconds(); }
      void Yield() override {
        clock.Yield();
        at(clock.millis());
      }
    } timed;
    const long long start = timed.clock.millis();
    testing::ScriptedConsole sc;
    timed.at = [&](long long now) {
      if (c.releaseAt >= 0 && now - start == c.releaseAt) (void)held.Close();
      if (c.interruptAt >= 0 && now - start == c.interruptAt) sc.backend.InterruptAtNextWrite();
    };
    const SettingsLockWait wait{sc.console, timed};
    RunRec record = old;
    record.destination = "New.pgn";
    std::optional<StoreOutcome> outcome;
    const int exit = sc.Run([&](Console&) {
      outcome = SaveSettings(ini, old, record, kSetUpFields, true, &wait);
    });
    EXPECT_EQ(sc.backend.output, c.shown) << c.what;
    EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), SettingsBytes(c.written ? record : old)) << c.what;
    if (c.written) {
      EXPECT_EQ(outcome, StoreOutcome::written) << c.what;
    } else {
      EXPECT_EQ(exit, kExitInterrupted) << c.what;
      EXPECT_FALSE(outcome.has_value()) << c.what;
    }
    // The wait is not shown before about half a second has passed.
    if (!c.shown.empty()) {
      EXPECT_GE(timed.clock.millis() - start, 500) << c.what;
    }
    (void)held.Close();
  }
}

}  // namespace
}  // namespace amassor
