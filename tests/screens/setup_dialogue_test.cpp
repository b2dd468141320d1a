// The stand-alone set-up dialogue through the scripted console, in a temporary folder that is
// the current directory: the first set-up transcript, every state of the dialogue, and what
// is left in the folder afterwards.
#include "screens/setup_dialogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/prompts.h"
#include "platform/file_names.h"
#include "app/startup.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::ReadWhole;
using testing::ScriptedConsole;
using testing::WriteWhole;

std::string P(std::string path) {  // a path written with '/' in the platform's spelling
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

const std::string kHeader = " Underwrite with changes or press Enter to accept.";
const std::string kPrompt = Blanks(28) + "> ";
std::string Display(const std::string& field, bool trailer = false) {
  return " Drag/Drop Destination file > " + field + (trailer ? " (press Enter if ok)" : "");
}
const std::vector<std::string> kBanner = {
    "",
    Blanks(13) + Blanks(15) + "Amassor",
    Blanks(13) + "             Version 1.5",
    Blanks(13) + "Drag/Drop Accumulation of PGN & Text Files",
    "",
    Blanks(13) + std::string(42, '_'),
    Blanks(18) + " (at any time enter H for Help)",
};
const std::vector<std::string> kExistsQuestion = {
    "", " The file Amassed.pgn already exists", "", " Enter option...", "",
    "   a - append (default)", "   o - overwrite", "   c - cancel",
};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each test runs in its own empty folder, which is the current directory.
class SetupDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folder_ = temp_.path();
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override { fs::current_path(previous_); }

  // The names in the folder, sorted. On Windows a folder takes no lock, so the settings lock
  // is a file of its own that stays in the folder ("Amassor.lock"): left out here.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
#ifdef _WIN32
      if (name == "Amassor.lock") continue;
#endif
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Result {
    int exitCode;
    std::vector<std::string> rows;
    std::string output;
    int bells;
    long long millisWaited;
  };

  // SetupDialogue on record, as a stand-alone run calls it, with the program's screen size.
  Result Dialogue(RunRec& record, const std::string& keys) {
    ScriptedConsole sc(keys);
    FakeClock clock(10, 0, 0, 0, 1);
    const long long start = clock.millis();
    RunState state;
    state.programPath = "/tools/amassor";
    state.settingsPath = kSettingsFileName;
    const int code = sc.Run([&](Console& con) {
      SetupConsole(con);
      SetupDialogue(con, state, record, clock);
    });
    return {code, sc.Rows(), sc.backend.output, sc.backend.bells, clock.millis() - start};
  }

  // The whole stand-alone run of a program in the current folder (its settings file is there).
  Result Program(const std::string& keys) {
    const std::string program = (folder_ / "amassor").string();
    ScriptedConsole sc(keys, program);
    FakeClock clock(10, 0, 0, 0, 1);
    const int code = sc.Run([&](Console& con) { MainRoutine(con, {program}, clock); });
    return {code, sc.Rows(), sc.backend.output, sc.backend.bells, 0};
  }
  // The confirmation that ends the run, for the destination in the program's folder.
  std::vector<std::string> Confirmation() const {
    return {"", " Files will be appended to:", "", "    " + (folder_ / "Amassed.pgn").string(), "",
            " Done. Press Enter to exit, then begin drag/drop operations... ", ""};
  }

  static RunRec Defaults() {
    RunRec record;
    DefaultSettings(record);
    return record;
  }

  testing::TempFolder temp_;
  fs::path folder_;
  fs::path previous_;
};

TEST_F(SetupDialogueTest, FirstSetUpAcceptingTheOfferedName) {
  const Result r = Program("\n\n");
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> expected = Concat({
      kBanner,
      {"", kHeader, "", Display("Amassed.pgn"), kPrompt},
      Confirmation(),
  });
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.rows.size(), 19u);  // the 18 lines, and the one Enter moved to
  EXPECT_EQ(r.bells, 0);
  // Testing the name left no file behind; only the settings file is there.
  EXPECT_FALSE(fs::exists("Amassed.pgn"));
}

TEST_F(SetupDialogueTest, ConfirmationShowsTheNameTheDropsUse) {
  fs::create_directory("sub");
  const std::string absolute = (folder_ / "Abs.pgn").string();
  ASSERT_LE(absolute.size(), 63u);
  struct Case {
    std::string typed, shown;
  };
  for (const Case& c : {Case{P("sub/New.pgn"), (folder_ / P("sub/New.pgn")).string()},
                        Case{absolute, absolute}}) {
    const Result r = Program(c.typed + "\n\n\n");
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_GE(r.rows.size(), 7u);
    EXPECT_EQ(r.rows[r.rows.size() - 4], "    " + c.shown);
  }
}

// A name of the program's own folder is stored by its bare name however it was typed (its full
// path, or a folder part that leads back there), so a copy of the folder keeps its own
// collection; a name of another folder, or of a folder inside it, is stored as typed.
TEST_F(SetupDialogueTest, ANameOfTheProgramsFolderIsStoredByItsBareName) {
  fs::create_directory("sub");
  testing::TempFolder other;
  struct Case {
    std::string typed, stored;
  };
  const std::string elsewhere = (other.path() / "Else.pgn").string();
  for (const Case& c : {Case{(folder_ / "Abs.pgn").string(), "Abs.pgn"},
                        Case{(folder_ / P("sub/../Up.pgn")).string(), "Up.pgn"},
                        Case{P("sub/../Rel.pgn"), "Rel.pgn"},
                        Case{P("sub/New.pgn"), P("sub/New.pgn")},
                        Case{elsewhere, elsewhere}}) {
    ASSERT_LE(c.typed.size(), 63u) << c.typed;
    const Result r = Program(c.typed + "\n\n\n");
    EXPECT_EQ(r.exitCode, 0) << c.typed;
    EXPECT_EQ(ReadWhole("Amassor.INI"),
              testing::SettingsBytes(testing::SetUpRecord(c.stored, false, 20)))
        << c.typed;
  }
}

TEST_F(SetupDialogueTest, ExistingFileOverwritten) {
  WriteWhole("Amassed.pgn", "old games\r\n");
  const Result r = Program("\no\n\n");
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> expected = Concat({
      kBanner,
      {"", kHeader, "", Display("Amassed.pgn"), kPrompt},
      kExistsQuestion,
      {" > o", "", " File Amassed.pgn deleted"},
      Confirmation(),
  });
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.bells, 1);
  // The beep comes after the field is accepted and before the question.
  EXPECT_NE(r.output.find(kPrompt + "\n\a\n The file Amassed.pgn already exists"), std::string::npos);
  EXPECT_FALSE(fs::exists("Amassed.pgn"));
}

TEST_F(SetupDialogueTest, ExistingFileAppendedTo) {
  for (const char* answer : {"", "a", "Append"}) {
    WriteWhole("Amassed.pgn", "old games\r\n");
    RunRec record = Defaults();
    record.existingChoice = 'O';  // the answer now replaces a stored one
    const Result r = Dialogue(record, std::string("\n") + answer + "\n");
    EXPECT_EQ(r.exitCode, testing::kReturnedNormally) << answer;
    EXPECT_EQ(r.rows.back(), "") << answer;
    EXPECT_EQ(r.rows[r.rows.size() - 2], std::string(" > ") + answer);  // nothing more follows
    EXPECT_EQ(record.existingChoice, 'A');
    EXPECT_EQ(record.destinationExists, 1);
    EXPECT_EQ(record.destination.view(), "Amassed.pgn");
    EXPECT_EQ(ReadWhole("Amassed.pgn"), "old games\r\n");
    EXPECT_EQ(Files(), std::vector<std::string>{"Amassed.pgn"});
  }
}

TEST_F(SetupDialogueTest, ExistingFileCancelErasesTheSettingsFileAndLeavesTheDestination) {
  for (const char* answer : {"c", "x", "q", "Cancel"}) {
    WriteWhole("Amassed.pgn", "old games\r\n");
    WriteWhole("Amassor.INI", "stored settings\r\n");
    RunRec record = Defaults();
    const Result r = Dialogue(record, std::string("\n") + answer + "\n");
    EXPECT_EQ(r.exitCode, 0) << answer;
    const std::vector<std::string> tail = {std::string(" > ") + answer, "",
                                           " Cancel requested. Erasing Amassor.INI", ""};
    ASSERT_GE(r.rows.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(r.rows.end() - 4, r.rows.end()), tail) << answer;
    EXPECT_EQ(record.existingChoice, 'C');
    EXPECT_GE(r.millisWaited, 3000) << answer;  // the 3-second pause before the end
    EXPECT_LT(r.millisWaited, 4000) << answer;
    EXPECT_EQ(Files(), std::vector<std::string>{"Amassed.pgn"});
    EXPECT_EQ(ReadWhole("Amassed.pgn"), "old games\r\n");
  }
}

TEST_F(SetupDialogueTest, CancelWithNoSettingsFileStillEnds) {
  WriteWhole("Amassed.pgn", "x");
  RunRec record = Defaults();
  const Result r = Dialogue(record, "\nc\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"Amassed.pgn"});
}

TEST_F(SetupDialogueTest, AsteriskGivesTheDefaultNameInANewField) {
  RunRec record = Defaults();
  record.destination = "Other.pgn";
  const Result r = Dialogue(record, "*\n\n");
  EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
  const std::vector<std::string> expected = Concat({
      kBanner,
      {"", kHeader, "", Display("Other.pgn"), kPrompt + "*"},
      {"", kHeader, "", Display("Amassed.pgn"), kPrompt, ""},
  });
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(record.destination.view(), "Amassed.pgn");
  EXPECT_TRUE(Files().empty());
}

TEST_F(SetupDialogueTest, HelpShowsBothScreensThenTheStartingName) {
  RunRec record = Defaults();
  record.destination = "Start.pgn";
  // An edit before h is forgotten: the field comes back with the pass's starting name.
  const Result r = Dialogue(record, "x\nh\nany text\n\n\n");
  EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
  EXPECT_EQ(record.destination.view(), "Start.pgn");
  // The rows since the screen was cleared.
  const std::vector<std::string> expected = {
      "",
      " In this stand-alone run, Amassor works only to establish an",
      " output file for drag/drop operations. Having run it once, the",
      " procedure is then to drag and drop PGN games (or any ASCII file)",
      " onto it's icon. This will accumulate the individual files into a",
      " single output file which you will specify (below).",
      "",
      " Run instruction:",
      "",
      "    Windows 3.1 - use File Manager. Move this program to the directory",
      "       where the combined file will be built. Select a PGN or TXT",
      "       file, click down on it, and drag, to release over AMASSOR.EXE.",
      "",
      "    Norton Desktop - create a desktop icon for this program. Drag &",
      "       drop PGN and TXT files onto it.",
      "",
      "    Win95 - same as Win 3.1 but you may also create Shortcuts to Amassor",
      "       and place them on your desktop or in other chess directories. The",
      "       output will always be accumulated where Amassor.exe resides.",
      "",
      " Press Enter to continue... any text",
      "",
      " Note: drag/drop ALWAYS APPENDS. If you wish to start a new output file,",
      " start the program as you have done now and establish a file name to be",
      " created, appended, or overwritten. You will always warned of overwrites.",
      "",
      " As files are appended, one blank line is written to the top of each",
      " file. No consideration is given to files already having blank lines.",
      " To obtain best formatting of chess games that have been collected,",
      " occasionally run the accumulated output through TIDYUP.EXE.",
      "",
      " For FICS games and others that do not have all PGN fields completed,",
      " edit the file with QUILLPAD.EXE. Following is a short Quillpad tutorial:",
      "",
      "    1). open PGN file with Quillpad",
      "    2). lx Site",
      "    3). r /?/FICS Blitz 5 0/        (this changes Site names only)",
      "    4). px",
      "    5). lx Date                          (etc.)",
      "   ...",
      "    9). sav                              (saves the changes)",
      "",
      " Use Quillpad's built-in help (H) for many other features.",
      "",
      " Press Enter to continue... ",
      "",
      kHeader,
      "",
      Display("Start.pgn"),
      kPrompt,
      "",
  };
  EXPECT_EQ(r.rows, expected);
  // Before the clear: the first field, edited, then h.
  const std::string beforeClear = r.output.substr(0, r.output.find('\f'));
  EXPECT_NE(beforeClear.find(Display("xtart.pgn", true) + "\n" + kPrompt + "h\n"), std::string::npos);
}

TEST_F(SetupDialogueTest, QuitLeavesEverythingAsItWas) {
  for (const char* keys : {"q\n", "Q\n", "x\nq\n"}) {
    WriteWhole("Amassed.pgn", "old games\r\n");
    RunRec record = Defaults();
    const Result r = Dialogue(record, keys);
    EXPECT_EQ(r.exitCode, 0) << keys;
    EXPECT_EQ(r.rows.back(), "") << keys;
    EXPECT_EQ(r.rows[r.rows.size() - 2], kPrompt + (keys[0] == 'x' ? "q" : std::string(1, keys[0])));
    EXPECT_EQ(Files(), std::vector<std::string>{"Amassed.pgn"});
    EXPECT_EQ(ReadWhole("Amassed.pgn"), "old games\r\n");
  }
}

TEST_F(SetupDialogueTest, BadPathTryAgainThenExclude) {
  RunRec record = Defaults();
  const std::string bad = P("nodir/A.pgn");
  const Result r = Dialogue(record, bad + "\n\ny\n\nn\ny\n\n");
  EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
  const std::string question = " File " + bad + " has bad path. Try again? y/n > ";
  const std::vector<std::string> expected = Concat({
      kBanner,
      {"", kHeader, "", Display("Amassed.pgn"), kPrompt + bad, "", Display(bad, true), kPrompt},
      {"", question + "y"},
      {"", kHeader, "", Display(bad), kPrompt},
      {"", question + "n", "", " Exclude this file? y/n > y"},
      {"", kHeader, "", Display("Amassed.pgn"), kPrompt, ""},
  });
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(record.destination.view(), "Amassed.pgn");
  EXPECT_EQ(record.destinationExists, 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(SetupDialogueTest, BadPathNotExcludedOrQuitEnds) {
  for (const char* answers : {"n\nn\n", "q\n", "n\nq\n", "n\n\n"}) {
    RunRec record = Defaults();
    const Result r = Dialogue(record, P("nodir/A.pgn") + "\n\n" + answers);
    EXPECT_EQ(r.exitCode, 0) << answers;
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(SetupDialogueTest, NamesWithWildcardsAreBadPaths) {
  WriteWhole("Ab.pgn", "x");  // a file the patterns would match
  struct Case {
    const char* stored;
    const char* typed;
    const char* shown;
  };
  for (const Case c : {Case{"Amassed.pgn", "A?.pgn", "A?.pgn"}, Case{"A*.pgn", "", "A*.pgn"},
                       Case{"*.pgn", "", "*.pgn"}, Case{"?", "", "?"}}) {
    RunRec record = Defaults();
    record.destination = c.stored;
    const Result r = Dialogue(record, std::string(c.typed) + "\n" + (c.typed[0] ? "\n" : "") +
                                          "n\ny\n\n");
    EXPECT_EQ(r.exitCode, testing::kReturnedNormally) << c.stored;
    const std::string question = std::string(" File ") + c.shown + " has bad path. Try again? y/n > n";
    EXPECT_NE(std::find(r.rows.begin(), r.rows.end(), question), r.rows.end()) << c.stored;
    EXPECT_EQ(record.destination.view(), "Amassed.pgn");
    EXPECT_EQ(Files(), std::vector<std::string>{"Ab.pgn"});
  }
}

// A name is a bad path when the record cannot store it whole (more than 127 bytes: a cut name
// is another file), when it opens a device instead of a file (Windows' reserved names, with
// or without an extension), or when it is one of the program's own files. Up to 127 bytes a
// name is stored whole, whatever its characters.
TEST_F(SetupDialogueTest, NamesThatCannotBeStoredOrFiledAreBadPaths) {
  const bool windows = kPathSeparator == '\\';
  std::string euros;  // 63 characters of 3 bytes: the field takes them, the record cannot
  for (int i = 0; i < 63; ++i) euros += "\xE2\x82\xAC";
  std::string u40;  // 44 characters in 84 bytes
  for (int i = 0; i < 40; ++i) u40 += "\xC3\xBC";
  u40 += ".pgn";
  struct Case {
    std::string typed;
    bool bad;
  };
  const Case cases[] = {
      {euros, true},
      {u40, false},
      {std::string(62, 'n') + "\xDC", false},  // a byte of a code page, kept as it is
      {"aux.pgn", windows},
      {"NUL", windows},
      {"con .txt", windows},
      {"COM1.pgn", windows},
      {"lpt9", windows},
      {"COM0.pgn", false},
      {"CONSOLE.pgn", false},
      {"amassor.LOCK", windows},
      {"Amassor.INI", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    RunRec record = Defaults();
    record.destination = "A";  // a field the typed name covers whole
    const Result r = Dialogue(record, c.typed + "\n\n" + (c.bad ? "n\ny\n\n" : ""));
    EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
    std::string output = r.output;
    std::erase(output, '\n');  // a long question wraps
    const std::string question = " File " + c.typed + " has bad path. Try again? y/n > n";
    EXPECT_EQ(output.find(question) != std::string::npos, c.bad) << output;
    EXPECT_EQ(record.destination.view(), c.bad ? std::string("Amassed.pgn") : c.typed);
    EXPECT_TRUE(Files().empty());
  }
}

// The files the program keeps beside a collection that is there (its undo record, its drop
// log) cannot take the games: the bad-path question; the same names beside no collection can.
TEST_F(SetupDialogueTest, FilesKeptBesideACollectionAreBadPaths) {
  ASSERT_TRUE(testing::WriteWhole(folder_ / "Games.pgn", "[Event \"Kept\"]\r\n"));
  const struct {
    std::string typed;
    bool bad;
  } cases[] = {
      {"Games.pgn.undo", true},
      {"Games.pgn.log", true},
      {"Other.pgn.undo", false},
      {"Other.pgn.log", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RunRec record = Defaults();
    record.destination = "A";
    const Result r = Dialogue(record, c.typed + "\n\n" + (c.bad ? "n\ny\n\n" : ""));
    EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
    std::string output = r.output;
    std::erase(output, '\n');
    const std::string question = " File " + c.typed + " has bad path. Try again? y/n > n";
    EXPECT_EQ(output.find(question) != std::string::npos, c.bad) << output;
    EXPECT_EQ(record.destination.view(), c.bad ? std::string("Amassed.pgn") : c.typed);
    EXPECT_EQ(Files(), std::vector<std::string>{"Games.pgn"});
  }
}

TEST_F(SetupDialogueTest, EmptyName) {
  RunRec record = Defaults();
  record.destination = P("sub/");  // a stored destination ending in a separator
  const std::string question = " Type an * to clear a file name. Try again ? y/n > ";
  const Result r = Dialogue(record, "\ny\n\nn\ny\n\n");
  EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
  const std::vector<std::string> expected = Concat({
      kBanner,
      {"", kHeader, "", Display(""), kPrompt, "", question + "y"},
      {"", kHeader, "", Display(""), kPrompt, "", question + "n", "", " Exclude this file? y/n > y"},
      {"", kHeader, "", Display("Amassed.pgn"), kPrompt, ""},
  });
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(record.destination.view(), "Amassed.pgn");
}

TEST_F(SetupDialogueTest, StoredOverwriteWithNoFileIsClearForAppending) {
  RunRec record = Defaults();
  record.existingChoice = 'O';
  const Result r = Dialogue(record, "New.pgn\n\n");
  EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
  const std::vector<std::string> tail = {kPrompt, "", " File New.pgn is clear for appending.", ""};
  EXPECT_EQ(std::vector<std::string>(r.rows.end() - 4, r.rows.end()), tail);
  EXPECT_EQ(record.existingChoice, 'O');
  EXPECT_EQ(record.destination.view(), "New.pgn");
  EXPECT_TRUE(Files().empty());
}

TEST_F(SetupDialogueTest, StoredDirectoryIsDroppedATypedOneKept) {
  {
    RunRec record = Defaults();
    record.destination = P("/elsewhere/dir/Games.pgn");
    const Result r = Dialogue(record, "\n");
    EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
    EXPECT_EQ(r.rows[r.rows.size() - 3], Display("Games.pgn"));
    EXPECT_EQ(record.destination.view(), "Games.pgn");
  }
  {
    fs::create_directory("sub");
    RunRec record = Defaults();
    const Result r = Dialogue(record, P("sub/New.pgn") + "\n\n");
    EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
    EXPECT_EQ(record.destination.view(), P("sub/New.pgn"));
    EXPECT_TRUE(fs::is_empty("sub"));
  }
}

TEST_F(SetupDialogueTest, ExistingFileFlagFollowsTheLastTest) {
  WriteWhole("Old.pgn", "x");
  RunRec record = Defaults();
  record.destinationExists = 1;
  Dialogue(record, "\n");
  EXPECT_EQ(record.destinationExists, 0);
  Dialogue(record, "Old.pgn\n\n\n");
  EXPECT_EQ(record.destinationExists, 1);
  EXPECT_EQ(record.destination.view(), "Old.pgn");
}

TEST_F(SetupDialogueTest, RepeatsAsALoop) {
  // Many returns to editing, through help and the default name, in one run.
  std::string keys;
  for (int i = 0; i < 500; ++i) keys += "h\n\n\n*\n";
  RunRec record = Defaults();
  const Result r = Dialogue(record, keys + "Last.pgn\n\n");
  EXPECT_EQ(r.exitCode, testing::kReturnedNormally);
  EXPECT_EQ(record.destination.view(), "Last.pgn");
}

}  // namespace
}  // namespace amassor
