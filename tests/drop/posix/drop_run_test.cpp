// The drop run through the scripted console: its transcript, the refusals, the end mark, the
// all-or-nothing append under failing system calls, Ctrl+C and a closed window, and the end of
// run after a drop. (Every system call of a whole run failing in turn: drop/drop_sweep_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "dialogue/prompts.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/mapped_reader.h"
#include "copy/copy_lines.h"
#include "drop/drop_run.h"
#include "drop/kept_beside.h"
#include "run/run_state.h"
#include "drop/undo_record.h"
#include "app/startup.h"
#include "drop/undo_record.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/call_faults.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "platform/user_secret.h"

namespace amassor {
namespace {

// The secret the program's drops check their undo records under (the tests' own configuration
// folder).
HashKey UserSecret() {
  HashKey key{};
  EXPECT_TRUE(LoadUserSecret(key));
  return key;
}

namespace fs = std::filesystem;
using testing::AppendBytes;
using testing::DropFolderTest;
using testing::kReturnedNormally;
using testing::ReadWhole;
using testing::ReferenceCopy;
using testing::ScriptedConsole;
using testing::SettingsBytes;
using testing::SetUpRecord;
using testing::WriteWhole;

// ---- The drop run through the scripted console ---------------------------------------------

// A drop in a temp folder: games/NEW.PGN dropped, tools/Amassed.pgn the resolved destination.
class DropRunTest : public DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    fs::create_directory(dir_ / "games");
    fs::create_directory(dir_ / "tools");
    dropped_ = Path("games/NEW.PGN");
    destination_ = Path("tools/Amassed.pgn");
    DefaultSettings(record_);
    record_.setupDone = 1;
    record_.destination = destination_;
  }

  // Runs DropRun and, when it returns, the end of run's empty line and summary. Each drop is
  // the first of its file: a drop log it starts is taken away (the log has tests of its own).
  int Drop(const std::string& keys, const std::string& droppedName) {
    console_ = std::make_unique<ScriptedConsole>(keys);
    state_ = RunState{};
    state_.droppedName = droppedName;
    const std::string log = record_.destination.str() + ".log";
    const bool logged = fs::exists(log);
    const int code = console_->Run([&](Console& c) {
      SetupConsole(c);
      DropRun(c, state_, record_, clock_);
      c.WriteLn();
      ReportAppended(c, state_, record_.destination);
    });
    std::error_code ignored;
    if (!logged) fs::remove(log, ignored);
    return code;
  }
  int Drop(const std::string& keys) { return Drop(keys, dropped_); }
  std::vector<std::string> Rows() const { return console_->Rows(); }

  std::string dropped_;
  std::string destination_;
  RunRec record_{};
  RunState state_;
  testing::FakeClock clock_;
  std::unique_ptr<ScriptedConsole> console_;
};

// 2,500 lines holding 12 games.
std::string TypicalFile() {
  std::string text;
  for (int i = 0; i < 2500; ++i) {
    text += i % 210 == 0 ? "[Event \"Club " + std::to_string(i / 210) + "\"]\r\n"
                         : "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6\r\n";
  }
  return text;
}

TEST_F(DropRunTest, TypicalRunShowsTheCopyingLinesQuestionDotsAndSummary) {
  WriteWhole(dropped_, TypicalFile());
  WriteWhole(destination_, "[Event \"Old\"]\r\n");
  EXPECT_EQ(Drop("y\n"), kReturnedNormally);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"",
                                              " Amassor is copying,",
                                              "",
                                              " " + dropped_ + " to " + destination_,
                                              "",
                                              " Is this correct? y/n > y",
                                              "",
                                              "..",
                                              "",
                                              " 12 games appended to Amassed.pgn",
                                              ""}));
  EXPECT_EQ(ReadWhole(destination_), "[Event \"Old\"]\r\n\r\n" + TypicalFile());
  EXPECT_EQ(state_.linesAppended, 2501);
  EXPECT_EQ(state_.gamesAppended, 12u);
}

TEST_F(DropRunTest, ControlBytesOfADroppedNameShowAsQuestionMarks) {
  // Steps back and a bell in the name would make the question show another file.
  const std::string dropped = Path("games/evil\b\b\b\bgood\a.pgn");
  WriteWhole(dropped, "[Event \"x\"]\r\n");
  EXPECT_EQ(Drop("y\n", dropped), kReturnedNormally);
  const std::string shown = Path("games/evil????good?.pgn");
  ASSERT_GE(Rows().size(), 4u);
  EXPECT_EQ(Rows()[3], " " + shown + " to " + destination_);
  EXPECT_EQ(console_->backend.bells, 0);
  EXPECT_EQ(ReadWhole(destination_), "\r\n[Event \"x\"]\r\n");
}

TEST_F(DropRunTest, BypassedRunAsksNothingAndTheDotsFollowTheNames) {
  WriteWhole(dropped_, TypicalFile());
  record_.bypassPrompts = 1;
  EXPECT_EQ(Drop(""), kReturnedNormally);  // no keys: any read would end the run
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", " Amassor is copying,", "",
                                              " " + dropped_ + " to " + destination_ + "..", "",
                                              " 12 games appended to Amassed.pgn", ""}));
  // A new destination begins with the separator.
  EXPECT_EQ(ReadWhole(destination_), "\r\n" + TypicalFile());
}

TEST_F(DropRunTest, SmallFileGivesLinesSummaryAndThreeEmptyRows) {
  WriteWhole(dropped_, "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(Drop("Y\n"), kReturnedNormally);
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[5], " Is this correct? y/n > Y");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], "");
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(rows[9], " 4 lines appended to Amassed.pgn");
  // The empty file: two empty lines appended, "2 lines".
  WriteWhole(dropped_, "");
  WriteWhole(destination_, "x");
  EXPECT_EQ(Drop("y\n"), kReturnedNormally);
  EXPECT_EQ(Rows()[9], " 2 lines appended to Amassed.pgn");
  EXPECT_EQ(ReadWhole(destination_), "x\r\n\r\n");
}

// A regular file that reports 0 bytes and has content (the kernel's files under /proc) is
// copied to its end, by each of the readers.
TEST_F(DropRunTest, AFileReportingNoSizeIsCopiedToItsEnd) {
  const std::string kernel = "/proc/version";
  const std::string text = ReadWhole(kernel);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(fs::file_size(kernel), 0u);
  std::string expected = text;
  if (expected.back() == '\n') expected.pop_back();
  expected += "\r\n";
  record_.bypassPrompts = 1;
  for (const bool mapped : {true, false}) {
    SetFileMappingForTesting(mapped);
    WriteWhole(destination_, "old\r\n");
    EXPECT_EQ(Drop("", kernel), kReturnedNormally);
    EXPECT_EQ(ReadWhole(destination_), "old\r\n\r\n" + expected) << mapped;
  }
  SetFileMappingForTesting(true);
}

TEST_F(DropRunTest, EndMarkInTheDestinationsLastBytesIsCutBeforeTheSeparator) {
  WriteWhole(dropped_, "new\r\n");
  const struct {
    std::string before;
    std::string kept;
  } cases[] = {
      {"old\r\n\x1A", "old\r\n"},
      {"old\r\n\x1A" + std::string(100, 'j') + "\x1A", "old\r\n"},  // from the first mark on
      {"\x1A" + std::string(127, 'j'), ""},                          // the 128th byte from the end
      {"o\x1A" + std::string(128, 'j'), "o\x1A" + std::string(128, 'j')},  // too far back
      {"", ""},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, c.before);
    EXPECT_EQ(Drop("y\n"), kReturnedNormally);
    EXPECT_EQ(ReadWhole(destination_), c.kept + "\r\nnew\r\n");
  }
}

TEST_F(DropRunTest, NoAnswerWritesNothingNotEvenTheSeparator) {
  WriteWhole(dropped_, "new\r\n");
  const std::string before = "old\r\n\x1A" "after the mark";
  WriteWhole(destination_, before);
  EXPECT_EQ(Drop("n\n\n"), 0);
  EXPECT_EQ(console_->end.window, WindowAfter::closed);
  const std::vector<std::string> rows = Rows();
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[5], " Is this correct? y/n > n");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], " Return to stand-alone run and make corrections. The program will exit... ");
  EXPECT_TRUE(ReadWhole(destination_) == before);  // the end mark and what follows it too
  // An answer that is neither yes nor q counts as no; a new destination is left empty.
  fs::remove(destination_);
  EXPECT_EQ(Drop("maybe\n\n"), 0);
  EXPECT_EQ(Rows()[7], " Return to stand-alone run and make corrections. The program will exit... ");
  EXPECT_TRUE(fs::exists(destination_));
  EXPECT_EQ(ReadWhole(destination_), "");
}

// The record of a run that died in its append is acted on only once the drop goes ahead,
// after the answer: a declined drop leaves the file and the record as they are. The recovery's
// line follows the answer's line end (under bypass, a line end that ends the copying line),
// and the dots follow it.
TEST_F(DropRunTest, ADeadRunsAppendIsUndoneOnlyAfterTheAnswer) {
  WriteWhole(dropped_, TypicalFile());
  const std::string kept = "[Event \"Old\"]\r\n";
  const std::string recovered = " The last drop into " + destination_ + " was cut short; it has been undone.";
  // What a run killed in its append leaves: its record, and the start of its append.
  const auto plant = [&] {
    WriteWhole(destination_, kept);
    File file;
    ASSERT_EQ(File::OpenReadWrite(destination_, file), kIoOk);
    UndoRecord record;
    ASSERT_EQ(file.Identity(record.identity), kIoOk);
    ASSERT_EQ(file.Origin(record.origin), kIoOk);
    record.keptLength = kept.size();
    ASSERT_EQ(ChecksumKeptEnd(file, record), kIoOk);
    const std::string name = UndoRecordName(file);
    ASSERT_FALSE(name.empty());
    (void)EraseFile(name);
    {
      UndoRecordFile undo;  // left as the killed run left it, after its first write's update
      ASSERT_TRUE(undo.Create(name, record, UserSecret()));
      const std::string first = "\r\n[Event \"Cut";
      ASSERT_EQ(undo.BeforeWrite(kept.size(), kept.size() + first.size(), first.data(),
                                 first.size()),
                kIoOk);
    }
    ASSERT_EQ(file.Close(), kIoOk);
    WriteWhole(destination_, kept + "\r\n[Event \"Cut");
  };
  plant();
  EXPECT_EQ(Drop("n\n\n"), 0);
  EXPECT_TRUE(ReadWhole(destination_) == kept + "\r\n[Event \"Cut");
  const std::vector<std::string> declined = Rows();
  EXPECT_EQ(std::count(declined.begin(), declined.end(), recovered), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "tools"), fs::directory_iterator()), 2);

  const struct {
    bool bypass;
    const char* keys;
    std::vector<std::string> rows;
  } cases[] = {
      {false, "y\n",
       {"", " Amassor is copying,", "", " " + dropped_ + " to " + destination_, "",
        " Is this correct? y/n > y", "", recovered, "..", "", " 12 games appended to Amassed.pgn",
        ""}},
      {true, "",
       {"", " Amassor is copying,", "", " " + dropped_ + " to " + destination_, recovered, "..",
        "", " 12 games appended to Amassed.pgn", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bypass ? "bypass" : "asked");
    record_.bypassPrompts = c.bypass ? 1 : 0;
    plant();
    EXPECT_EQ(Drop(c.keys), kReturnedNormally);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_TRUE(ReadWhole(destination_) == kept + "\r\n" + TypicalFile());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "tools"), fs::directory_iterator()), 1);
  }
}

TEST_F(DropRunTest, QuitAnswerEndsAtOnce) {
  WriteWhole(dropped_, "new\r\n");
  const std::string before = "old\r\n\x1A" "after the mark";
  WriteWhole(destination_, before);
  EXPECT_EQ(Drop("q\n"), 0);
  EXPECT_EQ(Rows().back(), "");
  EXPECT_EQ(Rows()[Rows().size() - 2], " Is this correct? y/n > q");
  EXPECT_TRUE(ReadWhole(destination_) == before);
}

TEST_F(DropRunTest, WithoutSetUpTheNoticeEndsTheRun) {
  WriteWhole(dropped_, "new\r\n");
  record_.setupDone = 0;
  EXPECT_EQ(Drop("\n"), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "",
                        " Before you can begin drag/drop operations, you must run this program",
                        " once as a stand-alone to set a destination file.", "",
                        " Press Enter to exit... ", ""}));
  EXPECT_FALSE(fs::exists(destination_));
}

// Runs the current directory in `to` while it lives.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& to) : from_(fs::current_path()) { fs::current_path(to); }
  ~InDirectory() { fs::current_path(from_); }

 private:
  fs::path from_;
};

TEST_F(DropRunTest, TheDestinationUnderAnyOtherNameIsRefused) {
  const std::string before = "old\r\n\x1A" "after";
  WriteWhole(destination_, before);
  fs::create_symlink(destination_, Path("games/link.pgn"));
  fs::create_hard_link(destination_, Path("games/hard.pgn"));
  InDirectory here(dir_ / "tools");
  const std::string names[] = {destination_,
                               Path("games/link.pgn"),
                               Path("games/hard.pgn"),
                               "Amassed.pgn",
                               "./Amassed.pgn",
                               "../tools/Amassed.pgn",
                               Path("tools//Amassed.pgn")};
  for (const std::string& name : names) {
    EXPECT_EQ(Drop("\n", name), 0) << name;
    const std::vector<std::string> rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Terminating Error: Cannot copy file to itself"),
              rows.end())
        << name;
    EXPECT_EQ(ReadWhole(destination_), before) << name;
  }
}

// The files the program keeps beside a collection (its undo record and its drop log, while the
// collection is there) are neither dropped nor appended to: the terminating error names the
// file, and nothing changes. Through a link, the file it leads to decides.
TEST_F(DropRunTest, FilesKeptBesideACollectionAreNeverDroppedNorAppendedTo) {
  const std::string before = "[Event \"Old\"]\r\n";
  WriteWhole(destination_, before);
  WriteWhole(dropped_, TypicalFile());
  const std::string record = destination_ + ".undo";
  const std::string log = destination_ + ".log";
  WriteWhole(record, "not a record of this user's");
  WriteWhole(log, "a drop log\r\n");
  fs::create_symlink(log, Path("games/log-link.pgn"));
  const struct {
    const char* what;
    std::string dropped;
    std::string destination;
    std::string named;
  } cases[] = {
      {"the record dropped", record, destination_, record},
      {"the log dropped", log, destination_, log},
      {"a link to the log dropped", Path("games/log-link.pgn"), destination_,
       Path("games/log-link.pgn")},
      {"into the record", dropped_, record, record},
      {"into the log", dropped_, log, log},
  };
  for (const auto& c : cases) {
    record_.destination = c.destination;
    EXPECT_EQ(Drop("\n", c.dropped), 0) << c.what;
    std::string shown = console_->backend.output;  // without the console's own line breaks
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    EXPECT_NE(shown.find("Terminating Error:  " + c.named +
                         " is a file Amassor keeps beside the collection; nothing was appended"),
              std::string::npos)
        << c.what << shown;
    EXPECT_EQ(ReadWhole(destination_), before) << c.what;
    EXPECT_EQ(ReadWhole(record), "not a record of this user's") << c.what;
    EXPECT_EQ(ReadWhole(log), "a drop log\r\n") << c.what;
  }
}

TEST_F(DropRunTest, NameDifferingOnlyInCaseIsAnotherFileOnPosix) {
  if (kFileNamesIgnoreCase) GTEST_SKIP() << "letter case does not tell file names apart here";
  WriteWhole(Path("tools/amassed.pgn"), "other\r\n");
  WriteWhole(destination_, "old\r\n");
  EXPECT_EQ(Drop("y\n", Path("tools/amassed.pgn")), kReturnedNormally);
  EXPECT_EQ(ReadWhole(destination_), "old\r\n\r\nother\r\n");
}

TEST_F(DropRunTest, OnlyARegularFileCanBeDropped) {
  fs::create_directory(Path("games/folder.pgn"));
  ASSERT_EQ(::mkfifo(Path("games/pipe.pgn").c_str(), 0600), 0);
  WriteWhole(Path("games/target.pgn"), "linked\r\n");
  fs::create_symlink(Path("games/target.pgn"), Path("games/link.pgn"));
  WriteWhole(destination_, "old\r\n");
  for (const char* name : {"games/folder.pgn", "games/pipe.pgn", "games/missing.pgn"}) {
    EXPECT_EQ(Drop("\n", Path(name)), 0) << name;  // the pipe must not block
    const std::vector<std::string> rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Terminating Error: Could not open dropped file"),
              rows.end())
        << name;
    EXPECT_EQ(ReadWhole(destination_), "old\r\n");
  }
  EXPECT_EQ(Drop("y\n", Path("games/link.pgn")), kReturnedNormally);  // a link to a file is fine
  EXPECT_EQ(ReadWhole(destination_), "old\r\n\r\nlinked\r\n");
}

// A stored destination whose folder is gone (moved, renamed, a stick unplugged, a file in its
// place) cannot be made there, and a file made elsewhere would not be the collection.
TEST_F(DropRunTest, ADestinationWhoseFolderIsGoneEndsWithATerminatingError) {
  WriteWhole(dropped_, "new\r\n");
  for (const std::string& destination :
       {Path("no-such-folder/Amassed.pgn"), Path("gone/deeper/x.pgn"), Path("games/NEW.PGN/x.pgn")}) {
    record_.destination = destination;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Drop("\n"), 0) << destination;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << destination;
    std::string shown;  // the rows as one text: the console wraps the long line
    for (const std::string& row : Rows()) shown += row;
    EXPECT_EQ(shown, "Terminating Error:  The folder of " + destination +
                         " is not there; run Amassor on its own to choose the collection "
                         "again.Press Enter to Halt...")
        << destination;
  }
  EXPECT_FALSE(fs::exists(Path("no-such-folder")));
  EXPECT_FALSE(fs::exists(Path("gone")));
  EXPECT_EQ(ReadWhole(dropped_), "new\r\n");
}

TEST_F(DropRunTest, ExistingDestinationWithALongNameIsAppendedTo) {
  const std::string longName = Path(std::string(70, 'd') + ".pgn");
  ASSERT_LE(longName.size(), 127u);
  WriteWhole(longName, "old\r\n");
  WriteWhole(dropped_, "new");
  record_.destination = longName;
  EXPECT_EQ(Drop("y\n"), kReturnedNormally);
  EXPECT_EQ(ReadWhole(longName), "old\r\n\r\nnew\r\n");
}

// ---- All or nothing ------------------------------------------------------------------------

// A drop whose destination ends in an end mark and junk, so that putting it back must also
// return the bytes the cut removed.
class FailingDropTest : public DropRunTest {
 protected:
  void SetUp() override {
    DropRunTest::SetUp();
    std::string big;
    for (int i = 0; i < 80000; ++i) big += "1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 h6\r\n";
    WriteWhole(dropped_, big);  // about 4.8 MB: several writes
    WriteWhole(Path("games/unix.pgn"), "[Event \"U\"]\n" + std::string(1400000, 'u') + "\n1. e4\n");
    WriteWhole(destination_, before_);
    record_.bypassPrompts = 1;
  }
  // Whether the console's last row says the destination was put back.
  // The undo line is the last text: its line is ended before the fatal box's message goes to
  // standard error, so at most an empty row follows it.
  bool SaidNothingAppended() const {
    std::vector<std::string> rows = Rows();
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    return !rows.empty() && rows.back() == " Nothing was appended: " + destination_ + " is as it was.";
  }
  // The collection as each run starts, a new one: no drop of it logged.
  void NewCollection() {
    WriteWhole(destination_, before_);
    std::error_code ignored;
    fs::remove(destination_ + ".log", ignored);
  }
  const std::string before_ = "[Event \"Old\"]\r\n1. e4 *\r\n\x1A" "kept after the mark";
};

// One failing call of the copy's writes, the destination's close or the reads: the destination
// is put back and the fatal box names the site and the code.
TEST_F(FailingDropTest, FailedWriteCloseOrReadRestoresTheDestinationAndReportsItsSite) {
  const char* const kWrite = "An I/O error has occurred at 347. The result code is 112\n";
  const char* const kClose = "An I/O error has occurred at 348. The result code is 101\n";
  const char* const kRead = "An I/O error has occurred at 349. The result code is 100\n";
  const struct {
    const char* what;
    const char* dropped;
    bool mapped;
    testing::CallFaults plan;
    const char* report;
  } cases[] = {
      // The undo record comes first: one write and one close, after a pread of the bytes its
      // checksum covers. The CR LF file is written straight from its windows, the Unix file
      // through the output buffer in three writes.
      {"first write", "games/NEW.PGN", true, {.failAt = 2, .only = "write"}, kWrite},
      {"second write", "games/NEW.PGN", true, {.failAt = 3, .only = "write"}, kWrite},
      {"sixth write", "games/NEW.PGN", true, {.failAt = 7, .only = "write"}, kWrite},
      {"unix, first write", "games/unix.pgn", true, {.failAt = 2, .only = "write"}, kWrite},
      {"unix, third write", "games/unix.pgn", true, {.failAt = 4, .only = "write"}, kWrite},
      // The record's update before a write fails: the write is not made.
      {"the record's update before the first write", "games/NEW.PGN", true,
       {.failAt = 1, .only = "pwrite"}, kWrite},
      {"unix, the record's update before the third write", "games/unix.pgn", true,
       {.failAt = 3, .only = "pwrite"}, kWrite},
      // The dropped file's close fails too, or only the destination's. (Before them come the
      // destination's close before the question, the boot id's as the record is made, the
      // record's, and those of the record's folder, synced once the record is made and once it
      // is removed.)
      {"both closes", "games/NEW.PGN", true, {.failAt = 6, .failLater = true, .only = "close"}, kClose},
      {"destination's close", "games/NEW.PGN", true, {.failAt = 7, .only = "close"}, kClose},
      // The first pread reads the dropped file's first bytes (what it holds), the second the
      // destination's last bytes, the third those the record's checksum covers; a mapped copy
      // then reads the last page. (The fingerprint is taken from the copy's own reads.)
      {"last page", "games/NEW.PGN", true, {.failAt = 4, .only = "pread"}, kRead},
      {"first buffer", "games/NEW.PGN", false, {.failAt = 4, .only = "pread"}, kRead},
      {"second buffer", "games/NEW.PGN", false, {.failAt = 5, .only = "pread"}, kRead},
  };
  for (const auto& c : cases) {
    SetFileMappingForTesting(c.mapped);
    ::testing::internal::CaptureStderr();
    int code;
    {
      testing::SystemCallFaults faults(c.plan);
      code = Drop("", Path(c.dropped));
      EXPECT_GE(faults.failures(), 1) << c.what;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    SetFileMappingForTesting(true);
    EXPECT_EQ(code, kExitFatalBox) << c.what;
    EXPECT_EQ(err, c.report) << c.what;
    EXPECT_TRUE(ReadWhole(destination_) == before_) << c.what;
    // With every close failing, the reopened file's close fails too: not known to be whole.
    EXPECT_TRUE(c.plan.failLater || SaidNothingAppended()) << c.what;
  }
}

// The destination's close fails (its handle is gone all the same), and at that moment another
// program changes what the name holds: the restore reopens the name and puts the file back
// only while it is this run's file with exactly this run's append in it. Otherwise the file is
// left as the other program made it, and the run says it could not be undone.
TEST_F(FailingDropTest, TheRestoreAfterAFailedCloseTouchesOnlyTheRunsOwnAppend) {
  const std::string kept = before_.substr(0, before_.find('\x1A'));
  // As long as the append made the file: only its identity tells it from the run's own.
  const std::string other((kept + "\r\n" + ReadWhole(dropped_)).size(), 'o');
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    std::string after;  // the destination afterwards
  } cases[] = {
      {"another file renamed over the name",
       [&] {
         WriteWhole(Path("tools/other.pgn"), other);
         fs::rename(Path("tools/other.pgn"), destination_);
       },
       other},
      {"the file appended to",
       [&] {
         AppendBytes(destination_, "[Event \"Later\"]\r\n");
       },
       kept + "\r\n" + ReadWhole(dropped_) + "[Event \"Later\"]\r\n"},
  };
  // The destination's close is the run's last but one: the drop log's comes after it.
  int closes = 0;
  {
    NewCollection();
    testing::SystemCallFaults counting;
    ASSERT_EQ(Drop(""), kReturnedNormally);
    closes =
        static_cast<int>(std::count(counting.calls().begin(), counting.calls().end(), "close")) - 1;
  }
  for (const auto& c : cases) {
    NewCollection();
    ::testing::internal::CaptureStderr();
    int code;
    {
      testing::SystemCallFaults faults(
          {.failAt = closes, .only = "close", .whenFailed = c.meanwhile});
      code = Drop("");
      EXPECT_EQ(faults.failures(), 1) << c.what;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitFatalBox) << c.what;
    EXPECT_EQ(err, "An I/O error has occurred at 348. The result code is 101\n") << c.what;
    EXPECT_TRUE(ReadWhole(destination_) == c.after) << c.what;
    std::string said = console_->backend.output;  // the lines as written, not as wrapped
    said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
    EXPECT_NE(said.find(" The append to " + destination_ +
                        " could not be undone; it may end with part of the dropped file."),
              std::string::npos)
        << c.what;
  }
}

// A record of this user's that a killed drop left and that cannot be acted on refuses the drop
// (left there, it would undo the drop's append at the next run): it cannot be removed (the
// file put back stays), or the file cannot be put back (it stays as the kill left it). The
// record stays, and the next drop recovers and appends.
TEST_F(FailingDropTest, ARecordThatCannotBeActedOnRefusesTheDrop) {
  const std::string kept = before_.substr(0, before_.find('\x1A'));
  const std::string cut = before_.substr(kept.size());
  const std::string partial = "\r\n1. d4 d5 2. c4";
  const struct {
    const char* call;
    std::string left;
  } cases[] = {{"unlink", before_}, {"ftruncate", kept + partial}};
  for (const auto& c : cases) {
    WriteWhole(destination_, before_);
    std::string recordName;
    {
      File file;
      ASSERT_EQ(File::OpenReadWriteRegular(destination_, file), kIoOk);
      UndoRecord record;
      ASSERT_EQ(file.Identity(record.identity), kIoOk);
      ASSERT_EQ(file.Origin(record.origin), kIoOk);
      record.keptLength = kept.size();
      std::memcpy(record.cut, cut.data(), cut.size());
      record.cutLength = cut.size();
      ASSERT_EQ(ChecksumKeptEnd(file, record), kIoOk);
      recordName = UndoRecordName(file);
      UndoRecordFile undo;  // left behind, as by a killed run
      ASSERT_TRUE(undo.Create(recordName, record, UserSecret()));
      ASSERT_EQ(undo.BeforeWrite(kept.size(), kept.size() + partial.size(), partial.data(),
                                 partial.size()),
                kIoOk);
    }
    WriteWhole(destination_, kept + partial);
    ::testing::internal::CaptureStderr();
    int code;
    {
      testing::SystemCallFaults faults({.failAt = 1, .only = c.call});
      code = Drop("");
      EXPECT_EQ(faults.failures(), 1) << c.call;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitFatalBox) << c.call;
    EXPECT_EQ(err, "An I/O error has occurred at 345. The result code is 5\n") << c.call;
    EXPECT_TRUE(ReadWhole(destination_) == c.left) << c.call;
    EXPECT_TRUE(fs::exists(recordName)) << c.call;

    EXPECT_EQ(Drop(""), kReturnedNormally) << c.call;
    EXPECT_TRUE(ReadWhole(destination_) == kept + "\r\n" + ReadWhole(dropped_)) << c.call;
    EXPECT_FALSE(fs::exists(recordName)) << c.call;
  }
}

// A console whose window events come when the test says: interrupt (Ctrl+C) or closed.
class EventBackend final : public ConsoleBackend {
 public:
  void Open(std::string_view, const ConsoleGeometry&) override {}
  void Text(std::string_view part) override {
    if (part == ".") ++dots;
    text.append(part);
  }
  void LineEnd() override {}
  void StepBack() override {}
  void StepBackOverWrap(int) override {}
  void Bell() override {}
  void Clear() override {}
  void Flush() override { dotsAtFlush.push_back(dots); }
  Key ReadKey() override { return {KeyKind::closed, 0}; }
  Key PendingEvent() override {
    if (!fired && when()) {
      fired = true;
      return {kind, 0};
    }
    return {};
  }
  void Finish(WindowAfter, bool, std::string_view) override {}

  std::function<bool()> when = [] { return false; };
  KeyKind kind = KeyKind::interrupt;
  bool fired = false;
  int dots = 0;  // every "." written, those of the names included
  std::string text;
  std::vector<int> dotsAtFlush;
};

// Ctrl+C or a closed window during the copy: the destination is put back and the end stays
// 255. Where the disk is gone by then the undo fails: the console says so, and still no box.
TEST_F(FailingDropTest, InterruptOrClosedWindowDuringTheCopyRestoresTheDestination) {
  const struct {
    KeyKind kind;
    WindowAfter window;
    bool atTheEnd;  // after the last dot, acted on when the copy ends
    bool diskGone;  // every system call fails from the event on
  } cases[] = {{KeyKind::interrupt, WindowAfter::inactive, false, false},
               {KeyKind::closed, WindowAfter::closed, false, false},
               {KeyKind::interrupt, WindowAfter::inactive, false, true},
               {KeyKind::interrupt, WindowAfter::inactive, true, false},
               {KeyKind::closed, WindowAfter::closed, true, false},
               {KeyKind::closed, WindowAfter::closed, true, true}};
  for (const auto& c : cases) {
    EventBackend backend;
    backend.kind = c.kind;
    const std::uintmax_t sizeBefore = fs::file_size(destination_);
    std::optional<testing::SystemCallFaults> faults;
    const auto event = [&](bool now) {
      if (now && c.diskGone && !faults) faults.emplace(testing::CallFaults{.failAt = 1, .failLater = true});
      return now;
    };
    if (c.atTheEnd) {
      WriteWhole(dropped_, "short\r\nfile\r\n");  // no dot: only the end of the copy
      // The end mark and the 19 bytes after it are cut, then 15 bytes appended.
      backend.when = [&] { return event(fs::file_size(destination_) == sizeBefore - 5); };
    } else {
      backend.when = [&] { return event(backend.dots == 3); };
    }
    Console console(backend, "/opt/chess/amassor");
    RunState state;
    state.droppedName = dropped_;
    int code = kReturnedNormally;
    WindowAfter window = WindowAfter::closed;
    try {
      AppendDroppedFile(console, state, record_, clock_);
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
      window = end.window;
    }
    faults.reset();
    EXPECT_TRUE(backend.fired);
    EXPECT_EQ(code, kExitInterrupted);
    EXPECT_EQ(window, c.window);
    const bool told = backend.text.find(" The append to " + destination_ +
                                        " could not be undone; it may end with part of the "
                                        "dropped file.") != std::string::npos;
    EXPECT_EQ(told, c.diskGone) << backend.text;
    const bool toldWhole =
        backend.text.find(" Nothing was appended: " + destination_ + " is as it was.") != std::string::npos;
    EXPECT_EQ(toldWhole, !c.diskGone) << backend.text;
    if (!c.diskGone) {
      EXPECT_TRUE(ReadWhole(destination_) == before_);
    }
    NewCollection();
  }
}

// The same for an archive's members: Ctrl+C or a closed window in the middle of a zip's, a
// 7z's or a tar.gz's member puts the destination back, as for a plain file.
TEST_F(FailingDropTest, InterruptOrClosedWindowDuringAnArchiveDropRestoresTheDestination) {
  const std::string made = "cd '" + Path("games") +
                           "' && bsdtar --format zip -cf new.zip NEW.PGN && "
                           "bsdtar --format 7zip -cf new.7z NEW.PGN && "
                           "bsdtar -czf new.tar.gz NEW.PGN";
  ASSERT_EQ(std::system(made.c_str()), 0);
  const struct {
    const char* dropped;
    KeyKind kind;
    WindowAfter window;
  } cases[] = {{"new.zip", KeyKind::interrupt, WindowAfter::inactive},
               {"new.zip", KeyKind::closed, WindowAfter::closed},
               {"new.7z", KeyKind::interrupt, WindowAfter::inactive},
               {"new.tar.gz", KeyKind::interrupt, WindowAfter::inactive},
               {"new.tar.gz", KeyKind::closed, WindowAfter::closed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped);
    EventBackend backend;
    backend.kind = c.kind;
    // At the copy's third dot (the names have dots of their own).
    backend.when = [&] { return backend.text.find("...") != std::string::npos; };
    Console console(backend, "/opt/chess/amassor");
    RunState state;
    state.droppedName = Path(std::string("games/") + c.dropped);
    int code = kReturnedNormally;
    WindowAfter window = WindowAfter::closed;
    try {
      AppendDroppedFile(console, state, record_, clock_);
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
      window = end.window;
    }
    EXPECT_TRUE(backend.fired);
    EXPECT_EQ(code, kExitInterrupted);
    EXPECT_EQ(window, c.window);
    EXPECT_NE(backend.text.find(" Inside: "), std::string::npos) << backend.text;
    EXPECT_NE(backend.text.find(" Nothing was appended: " + destination_ + " is as it was."),
              std::string::npos)
        << backend.text;
    EXPECT_TRUE(ReadWhole(destination_) == before_);
    NewCollection();
  }
}

// A signal during one long line (no dot for megabytes) is acted on within a mebibyte of the
// input, and the append is undone.
TEST_F(FailingDropTest, SignalDuringOneLongLineIsActedOnWithinAMebibyte) {
  WriteWhole(dropped_, std::string(16 << 20, 'x'));
  const std::uintmax_t sizeBefore = fs::file_size(destination_);
  const std::uintmax_t signalAt = sizeBefore + (2 << 20);  // the signal comes once this is reached
  std::uintmax_t seenAt = 0;
  EventBackend backend;
  backend.kind = KeyKind::closed;
  backend.when = [&] {
    seenAt = fs::file_size(destination_);
    return seenAt >= signalAt;
  };
  Console console(backend, "/opt/chess/amassor");
  RunState state;
  state.droppedName = dropped_;
  int code = kReturnedNormally;
  try {
    AppendDroppedFile(console, state, record_, clock_);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  EXPECT_EQ(code, kExitInterrupted);
  EXPECT_LE(seenAt - signalAt, kCopyCheckInterval + kCopyOutputSize);
  EXPECT_TRUE(ReadWhole(destination_) == before_);
}

// Every dot is shown, but the output reaches the window at most every 50 ms during the copy,
// and at its end.
TEST_F(FailingDropTest, DotsAreFlushedAtMostEveryFiftyMilliseconds) {
  class SteppingClock final : public Clock {
   public:
    explicit SteppingClock(int step) : step_(step) {}
    TimeOfDay Now() override { return {}; }
    std::int64_t Milliseconds() override { return now_ += step_; }
    void Yield() override {}

   private:
    std::int64_t now_ = 0;
    int step_;
  };
  std::string text;
  for (int i = 0; i < 9999; ++i) text += "1. e4 e5\r\n";  // ten dots
  WriteWhole(dropped_, text);
  const struct {
    int stepMillis;  // the time that passes between two readings of the clock
    std::vector<int> dotsShown;  // the copy's dots shown at each flush that showed more
  } cases[] = {{0, {10}}, {20, {3, 6, 9, 10}}, {50, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  for (const auto& c : cases) {
    NewCollection();
    EventBackend backend;
    SteppingClock clock(c.stepMillis);
    Console console(backend, "/opt/chess/amassor");
    RunState state;
    state.droppedName = dropped_;
    AppendDroppedFile(console, state, record_, clock);
    const auto namesDots = static_cast<int>(std::count(dropped_.begin(), dropped_.end(), '.') +
                                            std::count(destination_.begin(), destination_.end(), '.'));
    std::vector<int> shown;
    for (const int dots : backend.dotsAtFlush) {
      if (dots - namesDots > (shown.empty() ? 0 : shown.back())) shown.push_back(dots - namesDots);
    }
    EXPECT_EQ(shown, c.dotsShown) << c.stepMillis << " ms";
    EXPECT_EQ(backend.dots - namesDots, 10);
  }
}

// Another program shortens the dropped file while it is copied (at the first dot): the pages
// that went make the copy fail as a read, not kill the program.
TEST_F(FailingDropTest, DroppedFileShortenedDuringTheCopyIsAReadFailure) {
  EventBackend backend;
  bool shortened = false;
  backend.when = [&] {
    if (backend.dots == 3 && !shortened) {  // the names' two dots, then the copy's first
      shortened = true;
      EXPECT_EQ(::truncate(dropped_.c_str(), 0), 0);
    }
    return false;
  };
  Console console(backend, "/opt/chess/amassor");
  RunState state;
  state.droppedName = dropped_;
  ::testing::internal::CaptureStderr();
  int code = kReturnedNormally;
  try {
    AppendDroppedFile(console, state, record_, clock_);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shortened);
  EXPECT_EQ(code, kExitFatalBox);
  EXPECT_EQ(err, "An I/O error has occurred at 349. The result code is 100\n");
  EXPECT_TRUE(ReadWhole(destination_) == before_);
}

// Another program appends to the dropped file while it is copied (at the first dot): the copy
// takes the file as it was when the copy began, mapped or read.
TEST_F(FailingDropTest, DroppedFileGrowingDuringTheCopyIsCopiedToItsSizeAtTheStart) {
  const std::string original = ReadWhole(dropped_);
  const std::string kept = before_.substr(0, before_.find('\x1A'));
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    SetFileMappingForTesting(mapped);
    NewCollection();
    WriteWhole(dropped_, original);
    EventBackend backend;
    bool grown = false;
    backend.when = [&] {
      if (backend.dots == 3 && !grown) {  // the names' two dots, then the copy's first
        grown = true;
        AppendBytes(dropped_, std::string(8 << 20, 'g') + "\r\n");
      }
      return false;
    };
    Console console(backend, "/opt/chess/amassor");
    RunState state;
    state.droppedName = dropped_;
    AppendDroppedFile(console, state, record_, clock_);
    SetFileMappingForTesting(true);
    EXPECT_TRUE(grown);
    EXPECT_TRUE(ReadWhole(destination_) == kept + "\r\n" + original);
    EXPECT_EQ(state.linesAppended, 80001);
  }
}

// Two collections dropped into each other at once (two program folders): x into y, and, half
// way through the first drop's copy, y into x run whole. The first drop copies x as it was when its copy
// began, not the second drop's append to it, and both end.
TEST_F(FailingDropTest, TwoDropsFeedingEachOtherEnd) {
  fs::create_directory(dir_ / "other");
  const std::string x = dropped_;  // the first drop's source, the second's destination
  const std::string y = destination_;
  const std::string xBefore = ReadWhole(x);
  const std::string yKept = before_.substr(0, before_.find('\x1A'));
  std::string yAtTheSecondsStart;
  EventBackend backend;
  bool fed = false;
  backend.when = [&] {
    if (backend.dots == 42 && !fed) {  // the names' two dots, then half of the copy's
      fed = true;
      yAtTheSecondsStart = ReadWhole(y);
      EventBackend other;
      Console console(other, Path("other/amassor"));
      RunState state;
      state.droppedName = y;
      RunRec record = record_;
      record.destination = x;
      AppendDroppedFile(console, state, record, clock_);
    }
    return false;
  };
  Console console(backend, "/opt/chess/amassor");
  RunState state;
  state.droppedName = x;
  AppendDroppedFile(console, state, record_, clock_);
  ASSERT_TRUE(fed);
  EXPECT_GT(yAtTheSecondsStart.size(), yKept.size() + 2);  // part of x was in y by then
  EXPECT_TRUE(ReadWhole(y) == yKept + "\r\n" + xBefore);
  EXPECT_TRUE(ReadWhole(x) == xBefore + "\r\n" + ReferenceCopy(yAtTheSecondsStart).bytes);
}

// ---- The end of run after a drop -----------------------------------------------------------

TEST_F(DropRunTest, EndOfRunAfterABypassedDropShowsTheSummaryFlashesAndStoresTheRecord) {
  WriteWhole(dropped_, TypicalFile());
  const RunRec stored = SetUpRecord(kDefaultDestination, true, 15);
  WriteWhole(Path("tools/Amassor.INI"), SettingsBytes(stored));
  ScriptedConsole sc("", Path("tools/amassor"));
  testing::FakeClock clock(12, 0, 0, 0, 1);
  const int code = sc.Run([&](Console& c) {
    MainRoutine(c, {Path("tools/amassor"), dropped_}, clock);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sc.end.window, WindowAfter::closed);
  EXPECT_EQ(sc.Rows(), (std::vector<std::string>{"", " Amassor is copying,", "",
                                                 " " + dropped_ + " to " + destination_ + "..",
                                                 "", " 12 games appended to Amassed.pgn", ""}));
  EXPECT_GE(clock.millis() - 12 * 3600 * 1000LL, 1500);  // the flash of 15 tenths
  EXPECT_LE(clock.millis() - 12 * 3600 * 1000LL, 1800);
  EXPECT_EQ(ReadWhole(destination_), "\r\n" + TypicalFile());
  // The record keeps the destination of the program's folder by its bare name.
  EXPECT_EQ(ReadWhole(Path("tools/Amassor.INI")), SettingsBytes(stored));
}

}  // namespace
}  // namespace amassor
