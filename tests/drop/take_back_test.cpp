// Taking a drop back out from the options menu after it: the collection cut back byte for byte
// (its end mark and what followed it back) while it is exactly as the drop left it, with or
// without an undo record, over a drop of one write or of many; refused, every byte kept, after
// another program's append, a change of one byte inside the appended part, the file replaced
// or erased; under the lock of a run that holds the collection meanwhile; and with each of its
// system calls failing in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_end.h"
#include "dialogue/prompts.h"
#include "drop/drop_log.h"
#include "drop/drop_run.h"
#include "drop/take_back.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "screens/options_menu.h"
#include "settings/run_rec.h"
#include "support/call_faults.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::kReturnedNormally;
using testing::ReadWhole;
using testing::ScriptedConsole;
using testing::WriteWhole;

// A clock whose first Yield (a wait for the collection's lock) first does what another run
// does meanwhile.
class MeetingClock final : public Clock {
 public:
  explicit MeetingClock(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}
  TimeOfDay Now() override { return fake_.Now(); }
  std::int64_t Milliseconds() override { return fake_.Milliseconds(); }
  void Yield() override {
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
    fake_.Yield();
  }

 private:
  std::function<void()> meanwhile_;
  testing::FakeClock fake_;
};

// `games` games with Unix line ends.
std::string Games(int games) {
  std::string text;
  for (int g = 0; g < games; ++g) {
    text += "[Event \"Round " + std::to_string(g) + "\"]\n\n";
    for (int l = 0; l < 4; ++l) text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7\n";
    text += "\n";
  }
  return text;
}

// The byte at `at` of the file changed in place, the length kept.
void ChangeByteAt(const fs::path& name, std::uint64_t at) {
  std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(at));
  const char old = static_cast<char>(file.get());
  file.seekp(static_cast<std::streamoff>(at));
  file.put(old == 'x' ? 'y' : 'x');
}

// Where no user's secret can be kept, drops and take-backs go on without an undo record: the
// configuration folder is named by a file.
class NoSecret {
 public:
  explicit NoSecret(const fs::path& file) {
#ifdef _WIN32
    const char* variable = "LOCALAPPDATA";
#else
    const char* variable = "XDG_CONFIG_HOME";
#endif
    variable_ = variable;
    const char* saved = std::getenv(variable);
    had_ = saved != nullptr;
    if (had_) saved_ = saved;
    WriteWhole(file, "");
    Set(file.string().c_str());
  }
  ~NoSecret() {
    if (had_) {
      Set(saved_.c_str());
    } else {
      Set(nullptr);
    }
  }
  NoSecret(const NoSecret&) = delete;
  NoSecret& operator=(const NoSecret&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(variable_.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(variable_.c_str(), value, 1);
    } else {
      ::unsetenv(variable_.c_str());
    }
#endif
  }
  std::string variable_;
  std::string saved_;
  bool had_ = false;
};

class TakeBackTest : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    fs::create_directory(dir_ / "games");
    fs::create_directory(dir_ / "tools");
    dropped_ = Path("games/NEW.PGN");
    collection_ = dir_ / "tools" / "Amassed.pgn";
    DefaultSettings(record_);
    record_.setupDone = 1;
    record_.destination = collection_.string();
  }

  // A drop of `text`, answered yes; what it appended.
  AppendedDrop Drop(const std::string& text) {
    WriteWhole(dropped_, text);
    ScriptedConsole sc("y\n");
    RunState state;
    state.droppedName = dropped_;
    AppendedDrop drop;
    testing::FakeClock clock;
    EXPECT_EQ(sc.Run([&](Console& c) {
      SetupConsole(c);
      drop = DropRun(c, state, record_, clock);
    }),
              kReturnedNormally);
    return drop;
  }

  // The options menu after the drop, answered u and then Enter: its lines as written.
  std::string TakeBack(const AppendedDrop& drop, Clock& clock) {
    ScriptedConsole sc("u\n\n");
    sc.backend.columns = 0;  // a pipe: no line breaks of the console's own in long lines
    RunState state;
    EXPECT_EQ(sc.Run([&](Console& c) { OptionsMenu(c, state, record_, clock, &drop); }),
              kReturnedNormally);
    return sc.backend.output;
  }
  std::string TakeBack(const AppendedDrop& drop) {
    testing::FakeClock clock;
    return TakeBack(drop, clock);
  }

  // The lines of the menu answered u, then of the take-back's end (`said`, the wait's line
  // before it when `waited`).
  std::string Expected(const std::string& said, bool waited = false) const {
    std::vector<std::string> rows = {
        "",
        " Options (or press Enter to exit)",
        "",
        " > b - bypass all prompts on next run",
        " > i - increment time of bypass \"flash\"",
        " > d - decrement time of bypass \"flash\"",
        " > u - undo this drop (take it out of Amassed.pgn again)",
        " > u",
        "",
    };
    if (waited) {
      rows.push_back(" Waiting for another drop to finish appending to " + collection_.string() +
                     "... ");
    }
    rows.insert(rows.end(), {said, "", " Press Enter to exit... ", ""});
    std::string lines;
    for (const std::string& row : rows) lines += row + (&row == &rows.back() ? "" : "\n");
    return lines;
  }

  std::string dropped_;
  fs::path collection_;
  RunRec record_{};
};

constexpr const char* kTakenOut = " The drop was taken out again; Amassed.pgn is as it was.";
constexpr const char* kChanged = " Amassed.pgn has changed since this drop; nothing was taken out.";

// The collection before the drop: an end mark with text after it, which the drop cut.
const std::string kBefore =
    "[Event \"Old\"]\r\n1. e4 *\r\n\x1A"
    "after the mark";

TEST_F(TakeBackTest, TakenOutOnlyWhileTheCollectionIsAsTheDropLeftIt) {
  enum class Change { none, appended, firstByte, middleByte, lastByte, replaced, erased };
  const struct {
    const char* what;
    bool existing;  // a collection with an end mark before the drop (else none)
    int games;      // 9000: many writes, more pages than a record proves
    bool record;    // the user's secret can be kept: the drop and the take-back have records
    Change change;  // by another program, after the drop
  } cases[] = {
      {"one write, the end mark put back", true, 3, true, Change::none},
      {"a new collection cut back to nothing", false, 3, true, Change::none},
      {"many writes", true, 9000, true, Change::none},
      {"many writes without a record", true, 9000, false, Change::none},
      {"another program's append", true, 3, true, Change::appended},
      {"the first byte of the drop changed", true, 9000, true, Change::firstByte},
      {"a byte in the middle of the drop changed", true, 9000, true, Change::middleByte},
      {"the same without a record", true, 9000, false, Change::middleByte},
      {"the last byte changed", true, 9000, true, Change::lastByte},
      {"replaced by a copy of itself", true, 3, true, Change::replaced},
      {"erased", true, 3, true, Change::erased},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) fs::remove(e.path());
    if (c.existing) WriteWhole(collection_, kBefore);
    std::unique_ptr<NoSecret> noSecret;
    if (!c.record) noSecret = std::make_unique<NoSecret>(dir_ / "no-config");
    const AppendedDrop drop = Drop(Games(c.games));
    const std::string kept = c.existing ? kBefore.substr(0, kBefore.find('\x1A')) : "";
    ASSERT_EQ(ReadWhole(collection_).size(), drop.length);
    ASSERT_GT(drop.length, kept.size() + 2);
    switch (c.change) {
      case Change::none:
        break;
      case Change::appended:
        ASSERT_TRUE(testing::AppendBytes(collection_, "[Event \"Other\"]\r\n"));
        break;
      case Change::firstByte:
        ChangeByteAt(collection_, kept.size());
        break;
      case Change::middleByte:
        ChangeByteAt(collection_, kept.size() + (drop.length - kept.size()) / 2);
        break;
      case Change::lastByte:
        ChangeByteAt(collection_, drop.length - 1);
        break;
      case Change::replaced: {
        const fs::path copy = dir_ / "tools" / "copy.pgn";
        ASSERT_TRUE(WriteWhole(copy, ReadWhole(collection_)));
        fs::rename(copy, collection_);
        break;
      }
      case Change::erased:
        fs::remove(collection_);
        break;
    }
    const std::string atTakeBack = ReadWhole(collection_);
    const bool takenOut = c.change == Change::none;
    EXPECT_EQ(TakeBack(drop), Expected(takenOut ? kTakenOut : kChanged));
    const bool exists = fs::exists(collection_);
    EXPECT_EQ(exists, c.change != Change::erased);
    EXPECT_TRUE(ReadWhole(collection_) ==
                (takenOut ? kBefore.substr(0, c.existing ? kBefore.size() : 0) : atTakeBack));
    // Nothing is left beside the collection but its log, which has the drop no more when it
    // was taken out: the same file dropped again is not asked about.
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "Amassed.pgn" || name == "Amassed.pgn.log") << name;
    }
    EXPECT_EQ(ReadDropLog(collection_.string()).drops.size(), takenOut ? 0u : 1u);
  }
}

// Another run holds the collection's lock when u is answered: the take-back waits for it, as a
// drop does, and then finds the collection as that run left it: appended to (refused) or not.
TEST_F(TakeBackTest, AnotherRunHoldingTheLockIsWaitedFor) {
  for (const bool appends : {false, true}) {
    SCOPED_TRACE(appends ? "the other run appends" : "the other run appends nothing");
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) fs::remove(e.path());
    WriteWhole(collection_, kBefore);
    const AppendedDrop drop = Drop(Games(3));
    const std::string dropped = ReadWhole(collection_);
    File other;
    ASSERT_EQ(File::OpenReadWrite(collection_.string(), other), kIoOk);
    ASSERT_EQ(other.Lock(), kIoOk);
    const std::string more = "\r\n[Event \"Meanwhile\"]\r\n";
    MeetingClock clock([&] {
      std::uint64_t end = 0;
      if (appends) {
        ASSERT_EQ(other.SeekEnd(end), kIoOk);
        ASSERT_EQ(other.Write(more.data(), more.size()), kIoOk);
      }
      ASSERT_EQ(other.Close(), kIoOk);
    });
    EXPECT_EQ(TakeBack(drop, clock), Expected(appends ? kChanged : kTakenOut, true));
    EXPECT_TRUE(ReadWhole(collection_) == (appends ? dropped + more : kBefore));
  }
}

// Each call of the take-back failing in turn, only that call or every later one too (the disk
// gone): the take-back ends with the regular line, or with the fatal box of its own site; the
// collection is as the drop left it or as it was before the drop, or the take-back's record is
// there for the next run, and a take-back after it leaves the bytes of before and nothing
// beside the collection.
TEST_F(TakeBackTest, EveryCallFailingInTurnLeavesTheDropOrTheBytesOfBefore) {
  WriteWhole(collection_, kBefore);
  const AppendedDrop drop = Drop(Games(3));
  const std::string dropped = ReadWhole(collection_);
  const auto beside = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) {
      const std::string name = e.path().filename().string();
      // The log, and the log a failed read of it kept aside (the log's own rule).
      if (name != "Amassed.pgn" && name != "Amassed.pgn.log" && name != "Amassed.pgn.log.bad" &&
          name != "Amassor.lock") {
        names.push_back(name);
      }
    }
    return names;
  };
  int calls = 0;
  {
    testing::SystemCallFaults faults;
    ASSERT_EQ(TakeBack(drop), Expected(kTakenOut));
    calls = static_cast<int>(faults.calls().size());
  }
  ASSERT_GT(calls, 10);
  for (const bool diskGone : {false, true}) {
    for (int n = 1; n <= calls; ++n) {
      const std::string what =
          std::string(diskGone ? "every call from " : "only call ") + std::to_string(n);
      SCOPED_TRACE(what);
      // As the drop left it: the same file, its bytes written again.
      ASSERT_TRUE(WriteWhole(collection_, dropped));
      ScriptedConsole sc("u\n\n");
      sc.backend.columns = 0;
      RunState state;
      testing::FakeClock clock;
      ::testing::internal::CaptureStderr();
      int code = 0;
      {
        testing::SystemCallFaults faults({.failAt = n, .failLater = diskGone});
        code = sc.Run([&](Console& c) { OptionsMenu(c, state, record_, clock, &drop); });
      }
      const std::string err = ::testing::internal::GetCapturedStderr();
      const std::string now = ReadWhole(collection_);
      if (code == kExitFatalBox) {
        EXPECT_EQ(err.rfind("An I/O error has occurred at 351. ", 0), 0u) << err;
        EXPECT_TRUE(now == dropped || now == kBefore || !beside().empty()) << now.size();
      } else {
        EXPECT_EQ(code, kReturnedNormally) << err;
        // A notice of what the failed call made of a record's look-up may come before.
        const std::string end =
            std::string(now == kBefore ? kTakenOut : kChanged) + "\n\n Press Enter to exit... \n";
        EXPECT_TRUE(sc.backend.output.ends_with(end)) << sc.backend.output;
        EXPECT_TRUE(now == kBefore || now == dropped);
      }
      (void)TakeBack(drop);
      EXPECT_TRUE(ReadWhole(collection_) == kBefore);
      EXPECT_EQ(beside(), std::vector<std::string>());
    }
  }
}

}  // namespace
}  // namespace amassor
