// The built program run as a user runs it: copied into a folder of its own, started from other
// folders, in folders it may not write to (as an ordinary user, also when the tests run as
// root), and stopped in the middle of an append; files checked byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_end.h"
#include "run/paths.h"
#include "run/refusals.h"
#include "run/run_state.h"
#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/posix/program_copy.h"
#include "support/program_run.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct RunResult {
  int exitCode;
  std::string output;
};

// A work folder holding the program's own folder "p" (the program and its settings file) and
// whatever folders a test runs it from.
class ProgramRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work_.path().empty());
    fs::create_directory(programFolder());
    testing::CopyProgramInto(programFolder());
  }

  fs::path programFolder() const { return work_.path() / "p"; }
  std::string program() const { return (programFolder() / "amassor").string(); }
  std::string settingsPath() const { return (programFolder() / kSettingsFileName).string(); }
  std::string Path(const std::string& name) const { return work_ / name; }

  // Stores the record in the program's settings file as a run stores it.
  void StoreSettings(const RunRec& record) const {
    ASSERT_TRUE(WriteWhole(settingsPath(), testing::SettingsBytes(record)));
  }
  // The record in the program's settings file (false when it is missing or does not load).
  bool StoredSettings(RunRec& record) const {
    testing::ScriptedConsole sc;
    bool loaded = false;
    sc.Run([&](Console& con) { loaded = LoadSettings(con, settingsPath(), record); });
    return loaded;
  }

  // Runs the program from folder with the parameters (each passed whole) and the typed input.
  // asUser: as an ordinary user without the superuser's override of permissions.
  RunResult Run(const fs::path& folder, const std::vector<std::string>& parameters,
                const std::string& input, bool asUser = false) {
    return RunCopy(program(), folder, parameters, input, asUser);
  }
  // The same for another copy of the program.
  RunResult RunCopy(const std::string& copy, const fs::path& folder,
                    const std::vector<std::string>& parameters, const std::string& input,
                    bool asUser = false) {
    testing::Launch launch;
    launch.program = copy;
    launch.parameters = parameters;
    launch.cwd = folder.string();
    launch.input = testing::Input::bytes;
    launch.inputBytes = input;
    launch.outputFile = Path("out");
    launch.errorFile = Path("err");
    launch.ordinaryUser = asUser;
    launch.handOver = work_.path().string();
    const testing::ProgramResult result = testing::RunProgram(launch);
    return {result.exitCode, result.output};
  }

  testing::TempFolder work_;
};

// After the options menu a save that fails is reported, and the program waits for Enter so that
// a window closing at the end does not hide it; nothing chosen, nothing to report.
TEST_F(ProgramRuns, OptionsThatCannotBeStoredAreReported) {
  fs::create_directory(Path("data"));
  StoreSettings(testing::SetUpRecord(Path("data/All.pgn"), false, 5));
  WriteWhole(work_ / "new.pgn", "[Event \"x\"]\r\n");
  const std::string before = ReadWhole(work_ / "p/Amassor.INI");
  ASSERT_EQ(::chmod(programFolder().c_str(), 0555), 0);

  const std::string report = "\n The options could not be stored in " + settingsPath() +
                             ". Press Enter to exit... \n";
  struct Case {
    const char* answers;  // typed at the menu
    bool reported;
  } cases[] = {
      {"b\n\n", true},    // bypass chosen
      {"d\n\n\n", true},  // the flash shortened to 1 tenth
      {"\n", false},      // nothing chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    const RunResult run = Run(work_.path(), {Path("new.pgn")}, std::string("y\n") + c.answers, true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find(report) != std::string::npos, c.reported) << run.output;
    if (c.reported) {
      EXPECT_EQ(run.output.substr(run.output.size() - report.size()), report);
    }
    EXPECT_EQ(ReadWhole(work_ / "p/Amassor.INI"), before);
  }
}

// A set-up started from another folder configures the program's folder: its settings file, the
// existence test and the overwrite's erase; a drop started from a third folder, with the dropped
// file named relative to that folder, then appends there. Decoys of the same names in the other
// folders are left alone.
TEST_F(ProgramRuns, SetUpAndDropsFromOtherFoldersUseTheProgramsFolder) {
  fs::create_directory(Path("a"));
  fs::create_directory(Path("b"));
  WriteWhole(work_ / "a/Amassed.pgn", "decoy\r\n");
  WriteWhole(work_ / "p/Amassed.pgn", "[Event \"old\"]\r\n");

  const RunResult setup = Run(Path("a"), {}, "\no\n\n");
  EXPECT_EQ(setup.exitCode, 0) << setup.output;
  EXPECT_NE(setup.output.find(" > o\n\n File Amassed.pgn deleted\n"), std::string::npos)
      << setup.output;
  EXPECT_NE(setup.output.find("\n Files will be appended to:\n\n    " + Path("p/Amassed.pgn") +
                              "\n"),
            std::string::npos)
      << setup.output;
  EXPECT_FALSE(fs::exists(Path("p/Amassed.pgn")));
  EXPECT_EQ(ReadWhole(work_ / "a/Amassed.pgn"), "decoy\r\n");
  EXPECT_FALSE(fs::exists(Path("a/Amassor.INI")));
  RunRec stored;
  ASSERT_TRUE(StoredSettings(stored));
  EXPECT_EQ(stored.setupDone, 1);
  EXPECT_EQ(stored.destination.view(), "Amassed.pgn");  // as typed

  WriteWhole(work_ / "b/new.pgn", "[Event \"new\"]\r\n");
  const RunResult drop = Run(Path("b"), {"new.pgn"}, "y\n\n");
  EXPECT_EQ(drop.exitCode, 0) << drop.output;
  EXPECT_NE(drop.output.find(" new.pgn to " + Path("p/Amassed.pgn")), std::string::npos)
      << drop.output;
  EXPECT_EQ(ReadWhole(work_ / "p/Amassed.pgn"), "\r\n[Event \"new\"]\r\n");
  EXPECT_FALSE(fs::exists(Path("b/Amassed.pgn")));
  EXPECT_FALSE(fs::exists(Path("b/Amassor.INI")));
  ASSERT_TRUE(StoredSettings(stored));
  EXPECT_EQ(stored.destination.view(), "Amassed.pgn");  // the program's folder's own name
}

// A destination with a folder part is tested by the set-up, and appended to by drops, in the
// program's folder, and stays stored as typed.
TEST_F(ProgramRuns, ADestinationWithAFolderPartLivesInTheProgramsFolder) {
  fs::create_directory(Path("p/sub"));
  fs::create_directory(Path("a"));
  fs::create_directory(Path("b"));
  fs::create_directory(Path("b/sub"));

  const RunResult setup = Run(Path("a"), {}, "sub/x.pgn\n\n\n");
  EXPECT_EQ(setup.exitCode, 0) << setup.output;
  EXPECT_EQ(setup.output.find("has bad path"), std::string::npos) << setup.output;
  EXPECT_NE(setup.output.find("\n    " + Path("p/sub/x.pgn") + "\n"), std::string::npos)
      << setup.output;
  EXPECT_TRUE(fs::is_empty(Path("p/sub")));  // the trial file is gone again

  WriteWhole(work_ / "b/new.pgn", "line\r\n");
  const RunResult drop = Run(Path("b"), {"new.pgn"}, "y\n\n");
  EXPECT_EQ(drop.exitCode, 0) << drop.output;
  EXPECT_EQ(ReadWhole(work_ / "p/sub/x.pgn"), "\r\nline\r\n");
  EXPECT_TRUE(fs::is_empty(Path("b/sub")));
  RunRec stored;
  ASSERT_TRUE(StoredSettings(stored));
  EXPECT_EQ(stored.destination.view(), "sub/x.pgn");
  EXPECT_EQ(stored.setupDone, 1);
}

// Overwrite chosen for a file in a folder where the user may not delete it: the file keeps its
// games, the user is told so, and append is stored as the choice.
TEST_F(ProgramRuns, AnOverwriteThatCannotEraseSaysSoAndAppends) {
  fs::create_directory(Path("d"));
  WriteWhole(work_ / "d/Amassed.pgn", "[Event \"old\"]\r\n");
  ASSERT_EQ(::chmod(Path("d").c_str(), 0555), 0);
  const std::string destination = Path("d/Amassed.pgn");
  ASSERT_LE(destination.size(), 63u);

  const RunResult setup = Run(work_.path(), {}, destination + "\n\no\n\n", true);
  EXPECT_EQ(setup.exitCode, 0) << setup.output;
  EXPECT_NE(setup.output.find(" > o\n\n File " + destination +
                              " could not be deleted; files will be appended to it.\n"),
            std::string::npos)
      << setup.output;
  EXPECT_EQ(setup.output.find("is clear for appending"), std::string::npos) << setup.output;
  EXPECT_EQ(ReadWhole(work_ / "d/Amassed.pgn"), "[Event \"old\"]\r\n");
  RunRec stored;
  ASSERT_TRUE(StoredSettings(stored));
  EXPECT_EQ(stored.existingChoice, 'A');
  EXPECT_EQ(stored.destination.view(), destination);
}

// A drop stopped in the middle of its copy (Ctrl+C typed, SIGTERM, a write past the file size
// limit) puts the destination back and says so on its last line, for a plain file as for an
// archive's members. The program's output is a pipe of one page, filled beforehand so that it
// is full once the first dot is written: the copy has begun when the test sees it full, and
// cannot pass its second dot until the test reads the pipe again.
TEST_F(ProgramRuns, AStoppedAppendSaysTheCollectionIsAsItWas) {
  StoreSettings(testing::SetUpRecord(Path("All.pgn"), true, 0));
  std::string games;
  for (int i = 0; i < 20000; ++i) games += i % 50 == 0 ? "[Event \"e\"]\r\n" : "1. d4 d5 2. c4 e6\r\n";
  WriteWhole(work_ / "new.pgn", games);
  // The same games as the one member of a zip and of a 7z.
  const std::string made = "cd " + Quoted(work_.path().string()) +
                           " && bsdtar --format zip -cf new.zip new.pgn" +
                           " && bsdtar --format 7zip -cf new.7z new.pgn";
  ASSERT_EQ(std::system(made.c_str()), 0);
  const std::string before = "[Event \"old\"]\r\n";
  const std::string said = "\n Nothing was appended: " + Path("All.pgn") + " is as it was.";

  enum class Stop { ctrlC, sigterm, fileSizeLimit };  // Ctrl+C as the terminal sends it: SIGINT
  struct Case {
    const char* dropped;
    Stop stop;
    int exitCode;
  } cases[] = {{"new.pgn", Stop::ctrlC, kExitInterrupted},
               {"new.pgn", Stop::sigterm, kExitInterrupted},
               {"new.pgn", Stop::fileSizeLimit, kExitFatalBox & 0xFF},
               {"new.zip", Stop::ctrlC, kExitInterrupted},
               {"new.zip", Stop::fileSizeLimit, kExitFatalBox & 0xFF},
               {"new.7z", Stop::ctrlC, kExitInterrupted},
               {"new.7z", Stop::sigterm, kExitInterrupted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dropped) + " " + std::to_string(static_cast<int>(c.stop)));
    // The copying line, and for an archive the line of what goes in.
    std::string copying =
        "\n Amassor is copying,\n\n " + Path(c.dropped) + " to " + Path("All.pgn");
    if (std::string(c.dropped) != "new.pgn") copying += "\n Inside: new.pgn";
    WriteWhole(work_ / "All.pgn", before);
    // The names fill the pipe but for one byte, so the program stops at its first dots, in the
    // middle of the copy (a write fault ends it by itself). Its input stays open and empty.
    testing::Launch launch;
    launch.program = program();
    launch.parameters = {Path(c.dropped)};
    launch.output = testing::Output::held;
    launch.room = copying.size() + 1;
    if (c.stop == Stop::fileSizeLimit) launch.fileSizeLimit = static_cast<long long>(before.size()) + 100000;
    testing::RunningProgram drop = testing::StartProgram(launch);
    if (c.stop != Stop::fileSizeLimit) {
      ASSERT_TRUE(drop.BlockedOnOutput());
      ASSERT_EQ(::kill(drop.pid(), c.stop == Stop::ctrlC ? SIGINT : SIGTERM), 0);
    }
    const std::string out = drop.Output();
    const int exitCode = drop.Wait();
    ASSERT_EQ(drop.signal(), 0) << exitCode;
    EXPECT_EQ(exitCode, c.exitCode) << out;
    EXPECT_TRUE(ReadWhole(work_ / "All.pgn") == before);
    EXPECT_EQ(out.substr(0, copying.size() + 1), copying + ".") << out;
    EXPECT_NE(out.find(said), std::string::npos) << out;
  }
}

// Ctrl+C in the middle of an archive drop on the program's own terminal, typed (a key there)
// or as SIGINT: the collection stays exactly as it was and the run ends as a cut plain drop
// does. The tar.gz holds a game, then 4 GiB of zeros the copy reads past (4 MB of gzip
// members, seconds of reading), so the run is in the middle of its copy, the game already
// taken, when Ctrl+C comes.
TEST_F(ProgramRuns, CtrlCInTheMiddleOfAnArchiveDropPutsTheCollectionBack) {
  StoreSettings(testing::SetUpRecord(Path("All.pgn"), true, 0));
  const std::string make = "cd " + Quoted(work_.path().string()) +
                           " && python3 - <<'EOF'\n"
                           "import gzip, tarfile\n"
                           "game = b'[Event \"x\"]\\r\\n1. e4 *\\r\\n'\n"
                           "def header(name, size):\n"
                           "  info = tarfile.TarInfo(name)\n"
                           "  info.size = size\n"
                           "  return info.tobuf(tarfile.PAX_FORMAT)\n"
                           "zeros = gzip.compress(bytes(64 << 20))\n"
                           "head = header('x.pgn', len(game)) + game + bytes(512 - len(game))\n"
                           "head += header('zeros.bin', 64 * (64 << 20))\n"
                           "with open('slow.tar.gz', 'wb') as f:\n"
                           "  f.write(gzip.compress(head))\n"
                           "  for _ in range(64):\n"
                           "    f.write(zeros)\n"
                           "  f.write(gzip.compress(bytes(1024)))\n"
                           "EOF";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string before = "[Event \"old\"]\r\n1. d4 *\r\n";
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "the key" : "SIGINT");
    WriteWhole(work_ / "All.pgn", before);
    testing::Launch launch;
    launch.program = program();
    launch.parameters = {Path("slow.tar.gz")};
    launch.output = testing::Output::terminal;
    testing::RunningProgram drop = testing::StartProgram(launch);
    ASSERT_TRUE(drop.WaitForOutput(" Inside: x.pgn")) << drop.Output();
    if (typed) {
      drop.Type("\x03");
    } else {
      ASSERT_EQ(::kill(drop.pid(), SIGINT), 0);
    }
    // Its window is left inactive, as after any Ctrl+C, until the terminal is closed: the
    // hang-up the system then sends.
    EXPECT_TRUE(drop.WaitForOutput("(Inactive ")) << drop.Output();
    ASSERT_EQ(::kill(drop.pid(), SIGHUP), 0);
    const int exitCode = drop.Wait();
    const std::string out = drop.Output();
    EXPECT_EQ(exitCode, kExitInterrupted) << out;
    EXPECT_NE(out.find(" Nothing was appended: " + Path("All.pgn") + " is as it was."),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("appended to All.pgn"), std::string::npos) << out;
    EXPECT_TRUE(ReadWhole(work_ / "All.pgn") == before);
  }
}

// A program in a folder of 200 characters (so its paths are far past the old 127): the set-up
// takes a name with accents, a drop appends a file named with accents, and the settings file
// reloads the same destination. A resolved destination too long for the record's field is
// stored as the bare name it came from, which names the same file.
TEST_F(ProgramRuns, AProgramInADeepFolderWorksWithAccentedNames) {
  const fs::path deep = work_.path() / std::string(200 - work_.path().string().size() - 1, 'f');
  ASSERT_EQ(deep.string().size(), 200u);
  fs::create_directory(deep);
  const std::string deepProgram = testing::CopyProgramInto(deep);
  const std::string name = "Partien-Sch\xC3\xA4" "fer-\xC3\x9C" "bung-2024-Fernschach.pgn";
  ASSERT_LE(name.size(), 127u);
  ASSERT_GT((deep / name).string().size(), 127u);

  // The set-up: the name typed over the offered one (the dot rule replaces all of it).
  const RunResult setup = RunCopy(deepProgram, work_.path(), {}, name + "\n\n\n");
  EXPECT_EQ(setup.exitCode, 0) << setup.output;
  EXPECT_NE(setup.output.find(" Files will be appended to:\n\n    " + (deep / name).string() + "\n"),
            std::string::npos)
      << setup.output;

  const std::string dropped = "Neue Partien \xC3\xB6\xC3\xA9.pgn";
  WriteWhole(work_ / dropped, "[Event \"x\"]\r\n");
  for (int drop = 0; drop < 2; ++drop) {
    const RunResult run = RunCopy(deepProgram, work_.path(), {Path(dropped)}, "y\n\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(" 1 games appended to " + name), std::string::npos) << run.output;
    // The record keeps the name it can hold whole: the bare name.
    testing::ScriptedConsole sc;
    RunRec record;
    bool loaded = false;
    sc.Run([&](Console& con) { loaded = LoadSettings(con, (deep / kSettingsFileName).string(), record); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(record.destination.view(), name);
    EXPECT_EQ(record.setupDone, 1);
  }
  EXPECT_EQ(ReadWhole(work_ / (deep.filename() / name).string()), "\r\n[Event \"x\"]\r\n\r\n[Event \"x\"]\r\n");
}

// Only a name past the system's limit (PATH_MAX) is refused, by name: the dropped file here
// (a program path or a settings path that long cannot be made to run). The answer to "Press
// Enter to Halt..." is empty.
TEST_F(ProgramRuns, ANameTooLongForTheSystemSaysWhichNameItIs) {
  StoreSettings(testing::SetUpRecord("Amassed.pgn", false, 20));
  const std::string longDropped = "\a\b" + std::string(PATH_MAX + 10, 'x') + ".pgn";
  const RunResult run = RunCopy(program(), work_.path(), {longDropped}, "\n");
  EXPECT_EQ(run.exitCode, 0);
  std::string out = run.output;
  std::erase(out, '\n');  // the long line may be wrapped
  EXPECT_NE(out.find(std::string("Terminating Error: ") + kNameTooLongMessage +
                     " (the dropped file: ??" + std::string(38, 'x') + "...)Press Enter to Halt..."),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(programFolder() / "Amassed.pgn"));
}

}  // namespace
}  // namespace amassor
