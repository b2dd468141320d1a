// Drop runs of the built program, started as the system starts them: concurrent drops into one
// destination, a run that waits for another, a resolved name too long to keep, and a file size
// limit reached in the middle of the copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/program_end.h"
#include "content/archive_memory.h"
#include "app/startup.h"
#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/drop_files.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::DropFolderTest;
using testing::ReadWhole;
using testing::WriteWhole;

// ---- The built program ---------------------------------------------------------------------

// The program copied into a folder of its own with a settings file beside it (set-up done,
// prompts bypassed, no flash): drop runs started as the system would start them.
class DropProgramTest : public DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    program_ = Path("amassor");
    fs::copy_file(AMASSOR_BINARY, program_);
    const RunRec record = testing::SetUpRecord(kDefaultDestination, true, 0);
    WriteWhole(Path(kSettingsFileName), testing::SettingsBytes(record));
    destination_ = Path(kDefaultDestination);
  }

  // Starts the program with one dropped file, its input on the null device; its output goes
  // to `output`.
  testing::RunningProgram Start(const std::string& dropped, const std::string& output,
                                long long fileSizeLimit = -1) {
    testing::Launch launch;
    launch.program = program_;
    launch.parameters = {dropped};
    launch.input = testing::Input::null;
    launch.outputFile = output;
    launch.fileSizeLimit = fileSizeLimit;
    return testing::StartProgram(launch);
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
  WriteWhole(destination_, "[Event \"Before\"]\r\n");
  for (std::size_t i = 0; i < kRuns; ++i) {
    const bool unixEnds = i % 2 == 1;
    const int file = static_cast<int>(i);
    WriteWhole(Path("drop" + std::to_string(i) + ".pgn"), GameFile(file, 3000, unixEnds));
    appended.push_back("\r\n" + GameFile(file, 3000, false));
  }
  std::vector<testing::RunningProgram> runs;
  for (std::size_t i = 0; i < kRuns; ++i) {
    runs.push_back(Start(Path("drop" + std::to_string(i) + ".pgn"), Path("out" + std::to_string(i))));
  }
  for (std::size_t i = 0; i < kRuns; ++i) {
    EXPECT_EQ(runs[i].Wait(), 0) << ReadWhole(Path("out" + std::to_string(i)));
    EXPECT_NE(ReadWhole(Path("out" + std::to_string(i))).find(" 3000 games appended to Amassed.pgn"),
              std::string::npos);
  }
  // The destination is its old text followed by the eight appends, each in one piece.
  const std::string all = ReadWhole(destination_);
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
  WriteWhole(destination_, "old\r\n");
  WriteWhole(Path("new.pgn"), "new\r\n");
  File holder;
  ASSERT_EQ(File::OpenReadWrite(destination_, holder), kIoOk);
  ASSERT_EQ(holder.TryLock(), kIoOk);
  testing::RunningProgram run = Start(Path("new.pgn"), Path("out"));
  const std::string waiting = " Waiting for another drop to finish appending to " + destination_ + "... ";
  const bool sawWaiting = run.WaitForOutput(waiting, 10);
  EXPECT_TRUE(sawWaiting) << ReadWhole(Path("out"));
  EXPECT_EQ(ReadWhole(destination_), "old\r\n");  // nothing while it waits
  ASSERT_EQ(holder.Close(), kIoOk);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(ReadWhole(destination_), "old\r\n\r\nnew\r\n");
  // The copying lines, then the waiting line below them, ended once the lock is taken.
  const std::string out = ReadWhole(Path("out"));
  EXPECT_NE(out.find(" to " + destination_ + "\n" + waiting + "\n"), std::string::npos) << out;
}

// A destination resolved in a deep program folder is longer than the record's 127 bytes: it is
// used whole, and the record keeps the bare name, which names the same file.
TEST_F(DropProgramTest, ResolvedDestinationLongerThan127CharactersIsUsedWhole) {
  const std::string name = "Amassed-collection.pgn";
  const fs::path deep = dir_ / std::string(108 - dir_.string().size(), 'f');
  ASSERT_GT(deep.string().size() + 1 + name.size(), 127u);
  fs::create_directory(deep);
  program_ = (deep / "amassor").string();
  fs::copy_file(AMASSOR_BINARY, program_);
  const std::string stored = testing::SettingsBytes(testing::SetUpRecord(name, true, 0));
  WriteWhole(deep / kSettingsFileName, stored);
  WriteWhole(Path("new.pgn"), "new\r\n");
  testing::RunningProgram run = Start(Path("new.pgn"), Path("out"));
  EXPECT_EQ(run.Wait(), 0) << ReadWhole(Path("out"));
  EXPECT_EQ(ReadWhole(deep / name), "\r\nnew\r\n");
  EXPECT_NE(ReadWhole(Path("out")).find(" 2 lines appended to " + name), std::string::npos)
      << ReadWhole(Path("out"));
  // Nothing changed that the record can hold: the settings file is as it was.
  EXPECT_EQ(ReadWhole(deep / kSettingsFileName), stored);
}

// Past the file size limit the kernel sends SIGXFSZ, which would kill the program in the middle
// of an append: the write must fail instead, and the destination go back to its earlier bytes.
TEST_F(DropProgramTest, FileSizeLimitInTheMiddleOfTheCopyUndoesTheAppend) {
  const std::string dropped = Path("big.pgn");
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += GameFile(1, 50, false);
  WriteWhole(dropped, text);
  WriteWhole(destination_, "[Event \"old\"]\r\n");
  const std::string output = Path("out");
  testing::RunningProgram run = Start(dropped, output, 1024 * 1024);
  EXPECT_EQ(run.Wait(), kExitFatalBox & 0xFF);
  EXPECT_EQ(ReadWhole(destination_), "[Event \"old\"]\r\n");
  EXPECT_NE(ReadWhole(output).find("An I/O error has occurred at 347."), std::string::npos) << ReadWhole(output);
}

// An archive whose index asks for more memory than a drop may have is refused as such, the
// collection as it was, with the static libraries' counting allocator and with the system's
// libarchive under the process's data limit alike; a signal while a large index is read ends
// the drop as the signal says.
TEST_F(DropProgramTest, HostileIndexesEndAsTheirCauseSaysWithTheCollectionAsItWas) {
  const std::string make = "python3 '" AMASSOR_SOURCE_DIR "/tests/support/hostile_archives.py' ";
  ASSERT_EQ(std::system((make + "7z-entries 20000000 '" + Path("huge.7z") + "' && " + make +
                         "7z-entries 1000000 '" + Path("large.7z") + "'")
                            .c_str()),
            0);
  const std::string old = "[Event \"old\"]\r\n";
  const std::string output = Path("out");
  {
    // A 12 KiB 7z whose header lists 20 million files: refused before the memory is taken.
    WriteWhole(destination_, old);
    testing::RunningProgram run = Start(Path("huge.7z"), output);
    EXPECT_EQ(run.Wait(), kExitInterrupted);  // the fatal error's Enter meets the input's end
    EXPECT_NE(ReadWhole(output).find("Terminating Error:  " + Path("huge.7z") +
                                     " needs more memory than Amassor allows to read it; nothing "
                                     "was appended"),
              std::string::npos)
        << ReadWhole(output);
    EXPECT_EQ(ReadWhole(destination_), old);
  }
  if (!kArchiveAllocationsCounted) {
    GTEST_SKIP() << "the index within the budget needs the counting allocator of the static "
                    "archive libraries; the system's libarchive takes more for it";
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    WriteWhole(destination_, old);
    std::remove(output.c_str());
    testing::RunningProgram run = Start(Path("large.7z"), output);
    ASSERT_TRUE(run.WaitForOutput(" Amassor is copying,")) << signal;
    ASSERT_EQ(::kill(run.pid(), signal), 0);
    EXPECT_EQ(run.Wait(), kExitInterrupted) << signal;
    const std::string said = ReadWhole(output);
    EXPECT_EQ(said.find("I/O error"), std::string::npos) << said;
    EXPECT_EQ(said.find("memory"), std::string::npos) << said;
    EXPECT_EQ(ReadWhole(destination_), old) << signal;
  }
}

// An index within the budget that needs more than the system gives (an address space of
// 100 MiB): a read fault, the collection as it was, the box's message on a line of its own
// after the copying line where standard output and error share one file.
TEST_F(DropProgramTest, AnIndexOverTheSystemsMemoryIsAReadFault) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#else
  ASSERT_EQ(std::system(("python3 '" AMASSOR_SOURCE_DIR
                         "/tests/support/hostile_archives.py' 7z-entries 1000000 '" +
                         Path("large.7z") + "'")
                            .c_str()),
            0);
  const std::string old = "[Event \"old\"]\r\n";
  const std::string output = Path("out");
  WriteWhole(destination_, old);
  std::remove(output.c_str());
  testing::Launch launch;
  launch.program = program_;
  launch.parameters = {Path("large.7z")};
  launch.input = testing::Input::null;
  launch.outputFile = output;
  launch.addressSpaceLimit = 100ll * 1024 * 1024;
  testing::RunningProgram run = testing::StartProgram(launch);
  const int code = run.Wait();
  const std::string said = ReadWhole(output);
  if (kArchiveAllocationsCounted) {
    EXPECT_EQ(code, kExitFatalBox & 0xFF);
    EXPECT_NE(said.find(destination_ + "\nAn I/O error has occurred at 349. The result code is 100\n"),
              std::string::npos)
        << said;
  } else {
    // The system's libarchive says what failed in its own words: a fatal error, its input's
    // end answering its Enter.
    EXPECT_EQ(code, kExitInterrupted);
    EXPECT_NE(said.find(destination_ + "\nTerminating Error:  " + Path("large.7z")), std::string::npos)
        << said;
  }
  EXPECT_EQ(ReadWhole(destination_), old);
#endif
}

}  // namespace
}  // namespace amassor
