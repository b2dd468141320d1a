// The drop run: its console transcript, the bytes it appends (line ends, end marks, long lines,
// game counts across the read buffer's edge), the refusals, the all-or-nothing append under
// failing writes and closes and under Ctrl+C, and, with the built program, concurrent drops.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "dialogue/prompts.h"
#include "platform/dialog_kit.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/mapped_reader.h"
#include "run/copy_lines.h"
#include "run/drop_run.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/fake_clock.h"
#include "support/posix/system_call_faults.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::kReturnedNormally;
using testing::ScriptedConsole;

const std::string kBom = "\xEF\xBB\xBF";

std::string Content(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return bytes.str();
}

void Store(const fs::path& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// The copy as the drop run's reading rules describe it, one byte at a time: what it appends
// after the separator, and its line and game counts (the separator not included).
struct Expected {
  std::string bytes;
  std::uint64_t lines = 0;
  std::uint64_t games = 0;
};
Expected ReferenceCopy(const std::string& in) {
  Expected x;
  std::size_t i = in.compare(0, 3, kBom) == 0 ? 3 : 0;
  do {
    std::string line;
    while (i < in.size() && in[i] != '\r' && in[i] != '\n' && in[i] != '\x1A') line += in[i++];
    if (i < in.size() && in[i] == '\r') {
      ++i;
      if (i < in.size() && in[i] == '\n') ++i;
    } else if (i < in.size() && in[i] == '\n') {
      ++i;
    }
    x.bytes += line + "\r\n";
    ++x.lines;
    if (line.find("[Event \"") != std::string::npos) ++x.games;
  } while (i < in.size() && in[i] != '\x1A');
  return x;
}

class CountingProgress final : public CopyProgress {
 public:
  void Thousand() override { ++thousands; }
  int thousands = 0;
};

// A folder of its own for each test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "amassor-drop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    kit::SetDialogDisplay(kit::DialogDisplay::stream);
  }
  void TearDown() override {
    SetFileMappingForTesting(true);
    kit::SetDialogDisplay(kit::DialogDisplay::automatic);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// ---- The copy itself -----------------------------------------------------------------------

class CopyLinesTest : public TempFolder {
 protected:
  struct Result {
    std::string bytes;  // what reached the output after the separator
    CopyCounts counts;
    int thousands = 0;
  };
  Result Copy(const std::string& input) {
    Store(Path("in"), input);
    File in;
    File out;
    EXPECT_EQ(File::OpenReadRegular(Path("in"), in), kIoOk);
    std::remove(Path("out").c_str());  // each copy starts on a new output
    EXPECT_EQ(File::CreateNew(Path("out"), out), kIoOk);
    Result r;
    r.counts.lines = 1;
    CountingProgress progress;
    const CopyFailure failure = CopyLines(in, out, "\r\n", r.counts, progress);
    EXPECT_FALSE(failure.failed());
    EXPECT_EQ(out.Close(), kIoOk);
    r.thousands = progress.thousands;
    const std::string all = Content(Path("out"));
    EXPECT_EQ(all.substr(0, 2), "\r\n");
    r.bytes = all.substr(2);
    return r;
  }
  // Copies input and checks the bytes and counts against the byte-by-byte reading.
  void ExpectLikeReference(const std::string& input, const std::string& label) {
    const Result r = Copy(input);
    const Expected x = ReferenceCopy(input);
    EXPECT_TRUE(r.bytes == x.bytes) << label << ": output differs (sizes " << r.bytes.size()
                                    << " and " << x.bytes.size() << ")";
    EXPECT_EQ(r.counts.lines, x.lines + 1) << label;
    EXPECT_EQ(r.counts.games, x.games) << label;
  }
};

TEST_F(CopyLinesTest, LineEndsEndMarksAndGamesGiveExactBytes) {
  struct Case {
    std::string input;
    std::string output;
    std::uint64_t lines;  // separator included
    std::uint64_t games;
  };
  const std::string l255(255, 'x');
  const std::string l300 = std::string(290, 'y') + "[Event \"z";
  const Case cases[] = {
      {"", "\r\n", 2, 0},  // an empty file still gives one empty line
      {"a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n", 4, 0},
      {"last line without end", "last line without end\r\n", 2, 0},
      {"a\r\n\r\n", "a\r\n\r\n", 3, 0},  // CR LF CR LF: one empty last line
      {"a\rb\rc\r", "a\r\nb\r\nc\r\n", 4, 0},  // lone CR
      {"a\nb\n", "a\r\nb\r\n", 3, 0},           // lone LF (Unix)
      {"a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n", 5, 0},
      {"a\n\r\nb", "a\r\n\r\nb\r\n", 4, 0},  // LF, then CR LF: an empty line between
      {"a\n\rb", "a\r\n\r\nb\r\n", 4, 0},    // LF CR is two line ends
      {"\r", "\r\n", 2, 0},
      {"\n\n", "\r\n\r\n", 3, 0},
      {"ab\x1A" "cd\r\n", "ab\r\n", 2, 0},  // the mark ends the data
      {"ab\r\n\x1A" "cd\r\n", "ab\r\n", 2, 0},
      {"ab\r\x1A", "ab\r\n", 2, 0},
      {"\x1A", "\r\n", 2, 0},  // the first line is always written
      {"\x1A" "abc", "\r\n", 2, 0},
      {kBom + "ab\r\n", "ab\r\n", 2, 0},  // the byte-order mark at the start is dropped
      {kBom, "\r\n", 2, 0},
      {"a" + kBom, "a" + kBom + "\r\n", 2, 0},  // elsewhere it is text
      {"\xEF\xBB" "x", "\xEF\xBB" "x\r\n", 2, 0},
      {l255 + "\r\n", l255 + "\r\n", 2, 0},
      {l300 + "\r\nz", l300 + "\r\nz\r\n", 3, 1},  // copied whole, tag past column 255
      {"[Event \"A\"]\r\n1. e4\r\n[Event \"B\"]\r\n[Event \"C\"]\r\n", "", 5, 3},
      {"[event \"A\"]\r\n[Event  \"B\"]\r\n[Event\"C\"]\r\n", "", 4, 0},
      {"   [Event \"A\"]\r\n", "", 2, 1},  // after blanks: still counted
      {"[Event \"A\"] [Event \"B\"]\n", "", 2, 1},  // one line, one game
      {"[Event \"A\x1A\"]\r\n", "[Event \"A\r\n", 2, 1},  // counted in what is copied
      {"[Event \"", "[Event \"\r\n", 2, 1},
      {"[Event ", "[Event \r\n", 2, 0},
  };
  for (const Case& c : cases) {
    const Result r = Copy(c.input);
    const std::string expected = c.output.empty() ? ReferenceCopy(c.input).bytes : c.output;
    EXPECT_EQ(r.bytes, expected) << "input: " << c.input;
    EXPECT_EQ(r.counts.lines, c.lines) << "input: " << c.input;
    EXPECT_EQ(r.counts.games, c.games) << "input: " << c.input;
    EXPECT_EQ(ReferenceCopy(c.input).bytes, expected) << "reference, input: " << c.input;
  }
}

TEST_F(CopyLinesTest, OneDotPerThousandLinesWrittenSeparatorIncluded) {
  const struct {
    int lines;
    int dots;
  } cases[] = {{998, 0}, {999, 1}, {1000, 1}, {1998, 1}, {1999, 2}, {2999, 3}};
  for (const auto& c : cases) {
    std::string input;
    for (int i = 0; i < c.lines; ++i) input += "1. e4 e5\r\n";
    const Result r = Copy(input);
    EXPECT_EQ(r.thousands, c.dots) << c.lines << " lines";
    EXPECT_EQ(r.counts.lines, static_cast<std::uint64_t>(c.lines) + 1);
  }
}

TEST_F(CopyLinesTest, TagCutByTheReadBuffersEdgeIsCounted) {
  const std::size_t edge = kMappedWindowSize;
  for (int shift = -9; shift <= 2; ++shift) {  // the tag starts shift bytes after the edge
    for (const char* end : {"\r\n", "\n"}) {
      // One long line up to the tag, so the tag is found within a line that began long ago.
      std::string input(edge + static_cast<std::size_t>(shift), 'p');
      input[100] = '\n';
      input += "[Event \"Edge\"]";
      input += end;
      input += "[Event \"Next\"]\r\n";
      const Result r = Copy(input);
      EXPECT_EQ(r.counts.games, 2u) << "shift " << shift;
      ExpectLikeReference(input, "shift " + std::to_string(shift));
    }
  }
  // A tag broken by the edge must not be pieced together across a line end.
  std::string input(edge - 3, 'q');
  input += "[Ev\r\nent \"\r\n";
  EXPECT_EQ(Copy(input).counts.games, 0u);
  // Nor is the end of an ended line carried into the next block.
  input.assign(edge - 7, 'q');
  input += "[Event\n \"x\"]\r\n";
  EXPECT_EQ(Copy(input).counts.games, 0u);
}

TEST_F(CopyLinesTest, LineEndsSplitByTheEdgeKeepTheirMeaning) {
  const std::size_t edge = kMappedWindowSize;
  const std::string ends[] = {"\r\n", "\r", "\n", "\r\r", "\n\r", "\r\x1A", "\x1A"};
  for (int shift = -3; shift <= 1; ++shift) {
    for (const std::string& e : ends) {
      std::string input(edge + static_cast<std::size_t>(shift), 'm');
      for (std::size_t i = 79; i < input.size(); i += 80) input[i] = '\n';
      input += e + "tail";
      ExpectLikeReference(input, "shift " + std::to_string(shift) + " end " +
                                     std::to_string(e.size()));
    }
  }
}

TEST_F(CopyLinesTest, LongLinesAreCopiedWholeInConstantMemory) {
  std::string megabyte(1 << 20, 'L');
  megabyte[700000] = '[';
  std::string input = "short\r\n" + megabyte + "\r\n[Event \"x\"]\r\n" + megabyte;
  const Result r = Copy(input);
  EXPECT_TRUE(r.bytes == input + "\r\n");
  EXPECT_EQ(r.counts.lines, 5u);
  EXPECT_EQ(r.counts.games, 1u);
  // A tag near the end of a megabyte line, across several blocks.
  std::string tagged(3 * kMappedWindowSize + 5, 'T');
  tagged.replace(2 * kMappedWindowSize - 2, 8, "[Event \"");
  EXPECT_EQ(Copy(tagged).counts.games, 1u);
}

TEST_F(CopyLinesTest, RandomTextMatchesTheByteByByteReading) {
  const std::string pieces[] = {"a",     "Nf3 ",  "\r\n", "\r",         "\n",    "[",
                                "[Ev",   "ent \"", "\"",  "[Event \"", kBom,    "\r\n\r\n",
                                "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    std::string input;
    const std::size_t size = 2 * kMappedWindowSize + random() % 4096;
    while (input.size() < size) {
      input += pieces[random() % std::size(pieces)];
      if (random() % 40000 == 0) input += '\x1A';
    }
    ExpectLikeReference(input, "seed " + std::to_string(seed));
    // The same through the baseline vector code (the AVX2 code is taken where the processor
    // has it).
    SetCopyAvx2ForTesting(false);
    ExpectLikeReference(input, "baseline, seed " + std::to_string(seed));
    SetCopyAvx2ForTesting(true);
  }
}

// The edges of mapped windows, of the mapped part and the last page that is read, and (with
// mapping off) of the read buffer: a line end, a CR LF pair and a tag split by each.
TEST_F(CopyLinesTest, WindowEdgesSplitNothing) {
  struct Edge {
    bool mapped;
    std::size_t at;
  };
  const Edge edges[] = {{true, kMappedWindowSize},
                        {true, 2 * kMappedWindowSize},
                        {false, kReadBufferSize - kWindowSlack},
                        {false, 2 * (kReadBufferSize - kWindowSlack)}};
  const std::string splits[] = {"\r\n", "\r", "\n", "\n\r", "[Event \"", "\x1A"};
  for (const Edge& edge : edges) {
    SetFileMappingForTesting(edge.mapped);
    for (const std::string& piece : splits) {
      for (std::size_t back = 0; back <= piece.size(); ++back) {
        std::string input(edge.at - back, 'e');
        for (std::size_t i = 70; i + 200 < input.size(); i += 81) input[i] = '\n';
        input += piece + "x\r\n[Event \"y\"]";
        ExpectLikeReference(input, std::to_string(edge.at) + (edge.mapped ? " mapped " : " read ") +
                                       std::to_string(back));
      }
    }
  }
  SetFileMappingForTesting(true);
  // Files of exactly one and two windows, and one byte either side.
  for (std::size_t size : {kMappedWindowSize - 1, kMappedWindowSize, kMappedWindowSize + 1,
                           2 * kMappedWindowSize}) {
    std::string input;
    while (input.size() < size) input += "[Event \"W\"]\r\n1. d4 d5\n";
    input.resize(size);
    ExpectLikeReference(input, "size " + std::to_string(size));
  }
}

TEST_F(CopyLinesTest, UnixFileOfManyGamesCountsBeyondSixteenBits) {
  std::string input;
  for (int i = 0; i < 70000; ++i) input += "[Event \"G\"]\n1. e4 *\n\n";
  const Result r = Copy(input);
  EXPECT_EQ(r.counts.games, 70000u);
  EXPECT_EQ(r.counts.lines, 210001u);
}

// ---- The drop run through the scripted console ---------------------------------------------

// A drop in a temp folder: games/NEW.PGN dropped, tools/Amassed.pgn the resolved destination.
class DropRunTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    fs::create_directory(dir_ / "games");
    fs::create_directory(dir_ / "tools");
    dropped_ = Path("games/NEW.PGN");
    destination_ = Path("tools/Amassed.pgn");
    DefaultSettings(record_);
    record_.setupDone = 1;
    record_.destination = destination_;
  }

  // Runs DropRun and, when it returns, the end of run's empty line and summary.
  int Drop(const std::string& keys, const std::string& droppedName) {
    console_ = std::make_unique<ScriptedConsole>(keys);
    state_ = RunState{};
    state_.droppedName = droppedName;
    return console_->Run([&](Console& c) {
      SetupConsole(c);
      DropRun(c, state_, record_, clock_);
      c.WriteLn();
      ReportAppended(c, state_, record_.destination);
    });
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
  Store(dropped_, TypicalFile());
  Store(destination_, "[Event \"Old\"]\r\n");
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
  EXPECT_EQ(Content(destination_), "[Event \"Old\"]\r\n\r\n" + TypicalFile());
  EXPECT_EQ(state_.linesAppended, 2501);
  EXPECT_EQ(state_.gamesAppended, 12u);
}

TEST_F(DropRunTest, ControlBytesOfADroppedNameShowAsQuestionMarks) {
  // Steps back and a bell in the name would make the question show another file.
  const std::string dropped = Path("games/evil\b\b\b\bgood\a.pgn");
  Store(dropped, "[Event \"x\"]\r\n");
  EXPECT_EQ(Drop("y\n", dropped), kReturnedNormally);
  const std::string shown = Path("games/evil????good?.pgn");
  ASSERT_GE(Rows().size(), 4u);
  EXPECT_EQ(Rows()[3], " " + shown + " to " + destination_);
  EXPECT_EQ(console_->backend.bells, 0);
  EXPECT_EQ(Content(destination_), "\r\n[Event \"x\"]\r\n");
}

TEST_F(DropRunTest, BypassedRunAsksNothingAndTheDotsFollowTheNames) {
  Store(dropped_, TypicalFile());
  record_.bypassPrompts = 1;
  EXPECT_EQ(Drop(""), kReturnedNormally);  // no keys: any read would end the run
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", " Amassor is copying,", "",
                                              " " + dropped_ + " to " + destination_ + "..", "",
                                              " 12 games appended to Amassed.pgn", ""}));
  // A new destination begins with the separator.
  EXPECT_EQ(Content(destination_), "\r\n" + TypicalFile());
}

TEST_F(DropRunTest, SmallFileGivesLinesSummaryAndThreeEmptyRows) {
  Store(dropped_, "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(Drop("Y\n"), kReturnedNormally);
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[5], " Is this correct? y/n > Y");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], "");
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(rows[9], " 4 lines appended to Amassed.pgn");
  // The empty file: two empty lines appended, "2 lines".
  Store(dropped_, "");
  Store(destination_, "x");
  EXPECT_EQ(Drop("y\n"), kReturnedNormally);
  EXPECT_EQ(Rows()[9], " 2 lines appended to Amassed.pgn");
  EXPECT_EQ(Content(destination_), "x\r\n\r\n");
}

TEST_F(DropRunTest, EndMarkInTheDestinationsLastBytesIsCutBeforeTheSeparator) {
  Store(dropped_, "new\r\n");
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
    Store(destination_, c.before);
    EXPECT_EQ(Drop("y\n"), kReturnedNormally);
    EXPECT_EQ(Content(destination_), c.kept + "\r\nnew\r\n");
  }
}

TEST_F(DropRunTest, NoAnswerWritesNothingNotEvenTheSeparator) {
  Store(dropped_, "new\r\n");
  const std::string before = "old\r\n\x1A" "after the mark";
  Store(destination_, before);
  EXPECT_EQ(Drop("n\n\n"), 0);
  EXPECT_EQ(console_->end.window, WindowAfter::closed);
  const std::vector<std::string> rows = Rows();
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[5], " Is this correct? y/n > n");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], " Return to stand-alone run and make corrections. The program will exit... ");
  EXPECT_TRUE(Content(destination_) == before);  // the end mark and what follows it too
  // An answer that is neither yes nor q counts as no; a new destination is left empty.
  fs::remove(destination_);
  EXPECT_EQ(Drop("maybe\n\n"), 0);
  EXPECT_EQ(Rows()[7], " Return to stand-alone run and make corrections. The program will exit... ");
  EXPECT_TRUE(fs::exists(destination_));
  EXPECT_EQ(Content(destination_), "");
}

TEST_F(DropRunTest, QuitAnswerEndsAtOnce) {
  Store(dropped_, "new\r\n");
  const std::string before = "old\r\n\x1A" "after the mark";
  Store(destination_, before);
  EXPECT_EQ(Drop("q\n"), 0);
  EXPECT_EQ(Rows().back(), "");
  EXPECT_EQ(Rows()[Rows().size() - 2], " Is this correct? y/n > q");
  EXPECT_TRUE(Content(destination_) == before);
}

TEST_F(DropRunTest, WithoutSetUpTheNoticeEndsTheRun) {
  Store(dropped_, "new\r\n");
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
  Store(destination_, before);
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
    EXPECT_EQ(Content(destination_), before) << name;
  }
}

TEST_F(DropRunTest, NameDifferingOnlyInCaseIsAnotherFileOnPosix) {
  if (kFileNamesIgnoreCase) GTEST_SKIP() << "letter case does not tell file names apart here";
  Store(Path("tools/amassed.pgn"), "other\r\n");
  Store(destination_, "old\r\n");
  EXPECT_EQ(Drop("y\n", Path("tools/amassed.pgn")), kReturnedNormally);
  EXPECT_EQ(Content(destination_), "old\r\n\r\nother\r\n");
}

TEST_F(DropRunTest, OnlyARegularFileCanBeDropped) {
  fs::create_directory(Path("games/folder.pgn"));
  ASSERT_EQ(::mkfifo(Path("games/pipe.pgn").c_str(), 0600), 0);
  Store(Path("games/target.pgn"), "linked\r\n");
  fs::create_symlink(Path("games/target.pgn"), Path("games/link.pgn"));
  Store(destination_, "old\r\n");
  for (const char* name : {"games/folder.pgn", "games/pipe.pgn", "games/missing.pgn"}) {
    EXPECT_EQ(Drop("\n", Path(name)), 0) << name;  // the pipe must not block
    const std::vector<std::string> rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Terminating Error: Could not open dropped file"),
              rows.end())
        << name;
    EXPECT_EQ(Content(destination_), "old\r\n");
  }
  EXPECT_EQ(Drop("y\n", Path("games/link.pgn")), kReturnedNormally);  // a link to a file is fine
  EXPECT_EQ(Content(destination_), "old\r\n\r\nlinked\r\n");
}

TEST_F(DropRunTest, UncreatableDestinationIsReportedAtSite346) {
  Store(dropped_, "new\r\n");
  record_.destination = Path("no-such-folder/Amassed.pgn");
  ::testing::internal::CaptureStderr();
  const int code = Drop("y\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kExitFatalBox);
  EXPECT_EQ(err.rfind("An I/O error has occurred at 346. The result code is ", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(Path("no-such-folder")));
}

TEST_F(DropRunTest, ExistingDestinationWithALongNameIsAppendedTo) {
  const std::string longName = Path(std::string(70, 'd') + ".pgn");
  ASSERT_LE(longName.size(), 127u);
  Store(longName, "old\r\n");
  Store(dropped_, "new");
  record_.destination = longName;
  EXPECT_EQ(Drop("y\n"), kReturnedNormally);
  EXPECT_EQ(Content(longName), "old\r\n\r\nnew\r\n");
}

// ---- All or nothing ------------------------------------------------------------------------

// A drop whose destination ends in an end mark and junk, so that putting it back must also
// return the bytes the cut removed.
class FailingDropTest : public DropRunTest {
 protected:
  void SetUp() override {
    DropRunTest::SetUp();
    std::string big;
    for (int i = 0; i < 40000; ++i) big += "1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 h6\r\n";
    Store(dropped_, big);  // about 2.4 MB: several writes
    Store(Path("games/unix.pgn"), "[Event \"U\"]\n" + std::string(700000, 'u') + "\n1. e4\n");
    Store(destination_, before_);
    record_.bypassPrompts = 1;
  }
  // Whether the console's last row says the destination was put back.
  bool SaidNothingAppended() const {
    const std::vector<std::string> rows = Rows();
    return !rows.empty() && rows.back() == " Nothing was appended: " + destination_ + " is as it was.";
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
      // The CR LF file is written straight from its windows, the Unix file through the output
      // buffer in three writes.
      {"first write", "games/NEW.PGN", true, {.failAt = 1, .only = "write"}, kWrite},
      {"second write", "games/NEW.PGN", true, {.failAt = 2, .only = "write"}, kWrite},
      {"sixth write", "games/NEW.PGN", true, {.failAt = 6, .only = "write"}, kWrite},
      {"unix, first write", "games/unix.pgn", true, {.failAt = 1, .only = "write"}, kWrite},
      {"unix, third write", "games/unix.pgn", true, {.failAt = 3, .only = "write"}, kWrite},
      // The dropped file's close fails too, or only the destination's.
      {"both closes", "games/NEW.PGN", true, {.failAt = 1, .failLater = true, .only = "close"}, kClose},
      {"destination's close", "games/NEW.PGN", true, {.failAt = 2, .only = "close"}, kClose},
      // The first pread reads the destination's last bytes; a mapped copy reads the last page.
      {"last page", "games/NEW.PGN", true, {.failAt = 2, .only = "pread"}, kRead},
      {"first buffer", "games/NEW.PGN", false, {.failAt = 2, .only = "pread"}, kRead},
      {"second buffer", "games/NEW.PGN", false, {.failAt = 3, .only = "pread"}, kRead},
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
    EXPECT_TRUE(Content(destination_) == before_) << c.what;
    // With every close failing, the reopened file's close fails too: not known to be whole.
    EXPECT_TRUE(c.plan.failLater || SaidNothingAppended()) << c.what;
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
  void Flush() override {}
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
  int dots = 0;
  std::string text;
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
      Store(dropped_, "short\r\nfile\r\n");  // no dot: only the end of the copy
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
      EXPECT_TRUE(Content(destination_) == before_);
    }
    Store(destination_, before_);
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
  EXPECT_TRUE(Content(destination_) == before_);
}

// ---- Every system call of a whole drop run failing in turn ---------------------------------

// A whole drop run, from start-up to the end (settings with set-up done, prompts bypassed, no
// flash), in which each system call fails in turn: only that call (a), or that call and every
// later one (b, the disk gone). The destination is its old bytes or the old bytes with the
// whole append, and the end says which: a regular end with the summary, or another end (the
// fatal box of a drop-run site, a notice, a terminating error). Where the disk went, the undo
// itself may fail: then the console says so before the box. The settings file stays whole.
class DropSweepTest : public DropRunTest {
 protected:
  void SetUp() override {
    DropRunTest::SetUp();
    // About 300 KB of Unix lines: two writes through the output buffer, a mapped window and
    // the last page read.
    std::string text;
    for (int i = 0; i < 5000; ++i) {
      text += i % 500 == 0 ? "[Event \"Sweep " + std::to_string(i) + "\"]\n"
                           : "1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. e3 O-O 5. Bd3 d5 6. Nf3 c5\n";
    }
    Store(dropped_, text);
    appended_ = "\r\n" + ReferenceCopy(text).bytes;
    RunRec stored = record_;
    stored.bypassPrompts = 1;
    stored.flashTime = 0;
    CleanSettings(stored);
    settings_ = std::string(EncodeRecordLine(RecordBytes(stored), kRunRecSize)) + "\r\n";
    // What start-up stores when it cannot read the settings: the defaults, resolved.
    RunRec defaults;
    DefaultSettings(defaults);
    defaults.destination = Path("tools/Amassed.pgn");
    CleanSettings(defaults);
    defaultSettings_ = std::string(EncodeRecordLine(RecordBytes(defaults), kRunRecSize)) + "\r\n";
  }

  struct Outcome {
    int code = 0;
    WindowAfter window = WindowAfter::closed;
    std::vector<std::string> rows;
    std::string output;  // what reached the console, unwrapped
    std::string err;
    std::vector<std::string> calls;
  };

  // Puts the files in place (an existing destination with an end mark, or none) and runs.
  Outcome Run(bool existing, const testing::CallFaults& plan) {
    std::error_code ignored;
    fs::remove(destination_, ignored);
    for (const auto& e : fs::directory_iterator(dir_ / "tools")) fs::remove(e.path(), ignored);
    if (existing) Store(destination_, before_);
    Store(Path("tools/Amassor.INI"), settings_);
    Outcome out;
    ScriptedConsole sc("", Path("tools/amassor"));
    ::testing::internal::CaptureStderr();
    {
      testing::SystemCallFaults faults(plan);
      out.code = sc.Run([&](Console& c) { MainRoutine(c, {Path("tools/amassor"), dropped_}, clock_); });
      out.calls = faults.calls();
    }
    out.err = ::testing::internal::GetCapturedStderr();
    out.window = sc.end.window;
    out.rows = sc.Rows();
    out.output = sc.backend.output;
    return out;
  }

  bool Summarised(const Outcome& o) const {
    return std::find(o.rows.begin(), o.rows.end(), " 10 games appended to Amassed.pgn") != o.rows.end();
  }

  // Checks one run; `what` names it in failures.
  void Check(bool existing, bool diskGone, const Outcome& o, const std::string& what) {
    const bool present = fs::exists(destination_);
    const std::string now = present ? Content(destination_) : "";
    const std::string kept = existing ? before_.substr(0, before_.find('\x1A')) : "";
    const bool whole = present && now == kept + appended_;
    const bool unchanged = existing ? present && now == before_ : now.empty();
    const bool regularEnd = o.code == 0 && o.window == WindowAfter::closed && Summarised(o);
    std::string shown = o.output;  // without the console's own line breaks
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    const bool toldNotUndone =
        shown.find(" The append to " + destination_ +
                   " could not be undone; it may end with part of the dropped file.") !=
        std::string::npos;
    EXPECT_EQ(whole && !toldNotUndone, regularEnd) << what << ": " << o.code << " " << o.output
                                                   << o.err;
    EXPECT_TRUE(whole || unchanged || (diskGone && toldNotUndone)) << what;
    if (toldNotUndone) {
      EXPECT_TRUE(diskGone && o.code == kExitFatalBox) << what;  // only where the disk went
    }
    if (o.code == kExitFatalBox) {
      const std::string box = "An I/O error has occurred at ";
      ASSERT_EQ(o.err.compare(0, box.size(), box), 0) << what << ": " << o.err;
      const int site = std::stoi(o.err.substr(box.size()));
      EXPECT_TRUE(site >= kSiteOpenDestination && site <= kSiteReadDropped) << what << ": " << o.err;
    } else if (!regularEnd) {
      EXPECT_TRUE(o.code == kExitInterrupted || o.code == 0) << what;  // a notice or error waited
      EXPECT_EQ(o.err, "") << what;
    }
    const std::string ini = Content(Path("tools/Amassor.INI"));
    EXPECT_TRUE(ini == settings_ || ini == defaultSettings_) << what;
  }

  const std::string before_ = "[Event \"Old\"]\r\n1. e4 *\r\n\x1A" "kept after the mark";
  std::string appended_;
  std::string settings_;
  std::string defaultSettings_;
};

TEST_F(DropSweepTest, EveryCallFailingInTurnLeavesTheOldBytesOrTheWholeAppend) {
  for (const bool existing : {true, false}) {
    const Outcome clean = Run(existing, {});
    ASSERT_TRUE(Summarised(clean)) << ::testing::PrintToString(clean.rows);
    const int calls = static_cast<int>(clean.calls.size());
    ASSERT_GT(calls, 20);
    for (const bool diskGone : {false, true}) {
      for (int n = 1; n <= calls; ++n) {
        const Outcome o = Run(existing, {.failAt = n, .failLater = diskGone});
        const std::string what = std::string(existing ? "existing" : "absent") +
                                 (diskGone ? ", every call from " : ", only call ") +
                                 std::to_string(n) + " (" + clean.calls[static_cast<std::size_t>(n - 1)] +
                                 ")";
        Check(existing, diskGone, o, what);
      }
    }
    // Interrupted calls and short transfers give the clean run's bytes and screen.
    const testing::CallFaults quirks[] = {{.interruptEach = true},
                                          {.shortTransfers = true},
                                          {.shortTransfers = true, .interruptEach = true}};
    for (const testing::CallFaults& plan : quirks) {
      const Outcome o = Run(existing, plan);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(o.rows, clean.rows);
      EXPECT_TRUE(Content(destination_) ==
                  (existing ? before_.substr(0, before_.find('\x1A')) : "") + appended_);
      EXPECT_EQ(Content(Path("tools/Amassor.INI")), settings_);
    }
  }
}

// ---- The end of run after a drop -----------------------------------------------------------

TEST_F(DropRunTest, EndOfRunAfterABypassedDropShowsTheSummaryFlashesAndStoresTheRecord) {
  Store(dropped_, TypicalFile());
  RunRec stored;
  DefaultSettings(stored);
  stored.setupDone = 1;
  stored.bypassPrompts = 1;
  stored.flashTime = 15;
  CleanSettings(stored);
  RunRec encoded = stored;  // encoding works in place
  Store(Path("tools/Amassor.INI"),
        std::string(EncodeRecordLine(RecordBytes(encoded), kRunRecSize)) + "\r\n");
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
  EXPECT_EQ(Content(destination_), "\r\n" + TypicalFile());
  // The record is stored with the destination resolved against the program's folder.
  RunRec expected = stored;
  expected.destination = destination_;
  CleanSettings(expected);
  EXPECT_EQ(Content(Path("tools/Amassor.INI")),
            std::string(EncodeRecordLine(RecordBytes(expected), kRunRecSize)) + "\r\n");
}

// ---- The built program ---------------------------------------------------------------------

// The program copied into a folder of its own with a settings file beside it (set-up done,
// prompts bypassed, no flash): drop runs started as the system would start them.
class DropProgramTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    program_ = Path("amassor");
    fs::copy_file(AMASSOR_BINARY, program_);
    RunRec record;
    DefaultSettings(record);
    record.setupDone = 1;
    record.bypassPrompts = 1;
    record.flashTime = 0;
    CleanSettings(record);
    const char* line = EncodeRecordLine(RecordBytes(record), kRunRecSize);
    ASSERT_NE(line, nullptr);
    Store(Path(kSettingsFileName), std::string(line) + "\r\n");
    destination_ = Path(kDefaultDestination);
  }

  // Starts the program with one dropped file; its output goes to `output`.
  pid_t Start(const std::string& dropped, const std::string& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(program_.c_str(), program_.c_str(), dropped.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string program_;
  std::string destination_;
};

// What a game file of `games` games becomes after the separator (its lines already end in
// CR LF; the LF-only ones are made CR LF).
std::string GameFile(int file, int games, bool unixEnds) {
  const std::string end = unixEnds ? "\n" : "\r\n";
  std::string text;
  for (int g = 0; g < games; ++g) {
    text += "[Event \"File " + std::to_string(file) + " game " + std::to_string(g) + "\"]" + end;
    text += "[Site \"Here\"]" + end + end;
    for (int l = 0; l < 6; ++l) {
      text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3" + end;
    }
    text += end;
  }
  return text;
}

TEST_F(DropProgramTest, ConcurrentDropsIntoOneDestinationStayWholeAndApart) {
  constexpr std::size_t kRuns = 8;
  std::vector<std::string> appended;
  Store(destination_, "[Event \"Before\"]\r\n");
  for (std::size_t i = 0; i < kRuns; ++i) {
    const bool unixEnds = i % 2 == 1;
    const int file = static_cast<int>(i);
    Store(Path("drop" + std::to_string(i) + ".pgn"), GameFile(file, 3000, unixEnds));
    appended.push_back("\r\n" + GameFile(file, 3000, false));
  }
  std::vector<pid_t> pids;
  for (std::size_t i = 0; i < kRuns; ++i) {
    pids.push_back(Start(Path("drop" + std::to_string(i) + ".pgn"), Path("out" + std::to_string(i))));
  }
  for (std::size_t i = 0; i < kRuns; ++i) {
    EXPECT_EQ(ExitCode(pids[i]), 0) << Content(Path("out" + std::to_string(i)));
    EXPECT_NE(Content(Path("out" + std::to_string(i))).find(" 3000 games appended to Amassed.pgn"),
              std::string::npos);
  }
  // The destination is its old text followed by the eight appends, each in one piece.
  const std::string all = Content(destination_);
  std::size_t at = std::string("[Event \"Before\"]\r\n").size();
  ASSERT_EQ(all.substr(0, at), "[Event \"Before\"]\r\n");
  std::vector<bool> seen(kRuns, false);
  while (at < all.size()) {
    bool matched = false;
    for (std::size_t i = 0; i < kRuns && !matched; ++i) {
      if (!seen[i] && all.compare(at, appended[i].size(), appended[i]) == 0) {
        seen[i] = true;
        at += appended[i].size();
        matched = true;
      }
    }
    ASSERT_TRUE(matched) << "mixed or broken text at byte " << at;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), std::ptrdiff_t{kRuns});
}

TEST_F(DropProgramTest, ARunThatMustWaitForTheDestinationSaysSoOnOneLine) {
  Store(destination_, "old\r\n");
  Store(Path("new.pgn"), "new\r\n");
  File holder;
  ASSERT_EQ(File::OpenReadWrite(destination_, holder), kIoOk);
  ASSERT_EQ(holder.TryLock(), kIoOk);
  const pid_t pid = Start(Path("new.pgn"), Path("out"));
  const std::string waiting = " Waiting for another drop to finish appending to " + destination_ + "... ";
  bool sawWaiting = false;
  for (int i = 0; i < 1000 && !sawWaiting; ++i) {
    sawWaiting = Content(Path("out")).find(waiting) != std::string::npos;
    if (!sawWaiting) ::usleep(10000);
  }
  EXPECT_TRUE(sawWaiting) << Content(Path("out"));
  EXPECT_EQ(Content(destination_), "old\r\n");  // nothing while it waits
  ASSERT_EQ(holder.Close(), kIoOk);
  EXPECT_EQ(ExitCode(pid), 0);
  EXPECT_EQ(Content(destination_), "old\r\n\r\nnew\r\n");
  // The waiting line, then the copying lines below it.
  const std::string out = Content(Path("out"));
  EXPECT_NE(out.find("\n" + waiting + "\n Amassor is copying,\n"), std::string::npos) << out;
}

TEST_F(DropProgramTest, ResolvedDestinationLongerThan127CharactersIsRefused) {
  // The program's folder (110 characters with its slash) fits with the settings file's name but
  // not with this destination's: it would have to be cut.
  const std::string name = "Amassed-collection.pgn";
  const fs::path deep = dir_ / std::string(108 - dir_.string().size(), 'f');
  ASSERT_EQ(deep.string().size() + 1 + std::string(kSettingsFileName).size(), 121u);
  fs::create_directory(deep);
  program_ = (deep / "amassor").string();
  fs::copy_file(AMASSOR_BINARY, program_);
  RunRec record;
  DefaultSettings(record);
  record.destination = name;
  record.setupDone = 1;
  record.bypassPrompts = 1;
  CleanSettings(record);
  Store(deep / kSettingsFileName,
        std::string(EncodeRecordLine(RecordBytes(record), kRunRecSize)) + "\r\n");
  Store(Path("new.pgn"), "new\r\n");
  const pid_t pid = Start(Path("new.pgn"), Path("out"));
  EXPECT_EQ(ExitCode(pid), kExitInterrupted);  // the fatal error's question meets the input's end
  EXPECT_NE(Content(Path("out")).find(std::string("Terminating Error: ") + kNameTooLongMessage),
            std::string::npos)
      << Content(Path("out"));
  for (const auto& entry : fs::directory_iterator(deep)) {
    EXPECT_EQ(entry.path().filename().string().find("Amassed"), std::string::npos);
  }
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find("Amassed"), std::string::npos);
  }
}

}  // namespace
}  // namespace amassor

namespace amassor {
namespace {

// Past the file size limit the kernel sends SIGXFSZ, which would kill the program in the middle
// of an append: the write must fail instead, and the destination go back to its earlier bytes.
TEST_F(DropProgramTest, FileSizeLimitInTheMiddleOfTheCopyUndoesTheAppend) {
  const std::string dropped = Path("big.pgn");
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += GameFile(1, 50, false);
  Store(dropped, text);
  Store(destination_, "[Event \"old\"]\r\n");
  const std::string output = Path("out");
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit limit {1024 * 1024, 1024 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);  // as a fresh session has it: the signal would kill
    ::execl("/bin/sh", "sh", "-c", "exec \"$0\" \"$1\" </dev/null >\"$2\" 2>&1", program_.c_str(),
            dropped.c_str(), output.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_EQ(ExitCode(pid), kExitFatalBox & 0xFF);
  EXPECT_EQ(Content(destination_), "[Event \"old\"]\r\n");
  EXPECT_NE(Content(output).find("An I/O error has occurred at 347."), std::string::npos) << Content(output);
}

}  // namespace
}  // namespace amassor
