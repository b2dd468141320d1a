// File checks in temporary folders: patterns, directories, long names, missing and read-only
// folders, names the search does not report, and the fatal "***bad file name".
#include "dialogue/file_checks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/window_kit.h"
#include "support/call_faults.h"
#ifndef _WIN32
#include "support/posix/program_copy.h"
#endif
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::kReturnedNormally;
using testing::ReadWhole;
using testing::ScriptedConsole;
using testing::TempFolder;
using testing::WriteWhole;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FileChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    WriteWhole(dir / "Alpha.PGN", "[Event \"x\"]\r\n");
    fs::create_directory(dir.path() / "sub");
    fs::create_directory(dir.path() / "Archive.PGN");
    kit::SetDialogDisplay(kit::DialogDisplay::stream);  // a fatal box waits for no keys
  }
  void TearDown() override { kit::SetDialogDisplay(kit::DialogDisplay::automatic); }

  // FileExists through a console with no keys; the name must not be a fatal one.
  bool Exists(const std::string& name) {
    ScriptedConsole run;
    bool result = false;
    EXPECT_EQ(run.Run([&](Console& c) { result = FileExists(c, ShortString<127>(name)); }), kReturnedNormally) << name;
    EXPECT_EQ(run.backend.opens, 0) << name;  // nothing was written
    return result;
  }
  // FileNameUsable likewise; exists starts true so that clearing it shows.
  bool Usable(const std::string& name, bool& exists) {
    ScriptedConsole run;
    bool result = false;
    exists = true;
    EXPECT_EQ(run.Run([&](Console& c) { result = FileNameUsable(c, ShortString<127>(name), exists); }), kReturnedNormally)
        << name;
    return result;
  }

  TempFolder dir;
};

TEST_F(FileChecks, ExistsFindsOrdinaryFilesByNameOrPattern) {
  struct Case {
    std::string name;
    bool want;
  };
  const std::vector<Case> cases = {
      {"Alpha.PGN", true}, {"A*.PGN", true},  {"A?pha.PGN", true}, {"Al*", true},
      {"B*.PGN", false},   {"Beta.PGN", false}, {"sub", false},    {"Archive.PGN", false},
      {"Ar*.PGN", false},  {"sub/x.pgn", false}, {"nowhere/Alpha.PGN", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Exists(dir / c.name), c.want) << c.name;
}

TEST_F(FileChecks, LongNamesAreTestedWhole) {
  // Past 63 characters in all; a name cut there would name something else.
  const std::string name = std::string(70, 'L') + ".pgn";
  WriteWhole(dir / name, "");
  ASSERT_GT((dir / name).size(), 63u);
  ASSERT_LE((dir / name).size(), 127u);
  EXPECT_TRUE(Exists(dir / name));
  EXPECT_FALSE(Exists(dir / (std::string(70, 'L') + ".pgx")));
  bool exists = false;
  EXPECT_TRUE(Usable(dir / name, exists));
  EXPECT_TRUE(exists);
}

TEST_F(FileChecks, BadNamesEndTheProgram) {
  const std::vector<std::string> names = {"", " Alpha.PGN", " ", "*.PGN", "*"};
  for (const auto& name : names) {
    for (const bool usable : {false, true}) {
      ScriptedConsole run("\n");
      bool exists = true;
      const int code = run.Run([&](Console& c) {
        if (usable) {
          FileNameUsable(c, ShortString<127>(name), exists);
        } else {
          FileExists(c, ShortString<127>(name));
        }
      });
      EXPECT_EQ(code, 0) << "'" << name << "'";  // Enter alone: no box
      EXPECT_EQ(run.end.window, WindowAfter::inactive) << "'" << name << "'";
      const auto rows = run.Rows();
      EXPECT_NE(std::find(rows.begin(), rows.end(), "Terminating Error: ***bad file name"), rows.end())
          << "'" << name << "'";
      if (usable) {
        EXPECT_FALSE(exists) << "'" << name << "'";
      }
    }
  }
}

TEST_F(FileChecks, BadNameAnsweredWithTextShowsTheBox) {
  ScriptedConsole run(" \n");
  EXPECT_EQ(run.Run([](Console& c) { FileExists(c, "*.PGN"); }), 999);
}

TEST_F(FileChecks, UsableExistingFileIsLeftAlone) {
  const auto before = Sorted(dir.Entries());
  bool exists = false;
  EXPECT_TRUE(Usable(dir / "Alpha.PGN", exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(Sorted(dir.Entries()), before);
  EXPECT_EQ(ReadWhole(dir / "Alpha.PGN"), "[Event \"x\"]\r\n");
}

TEST_F(FileChecks, UsableNewNameLeavesNoFileBehind) {
  const auto before = Sorted(dir.Entries());
  bool exists = true;
  EXPECT_TRUE(Usable(dir / "New Games.pgn", exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(Sorted(dir.Entries()), before);
  EXPECT_TRUE(Usable(dir / "sub/deeper.pgn", exists));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
}

TEST_F(FileChecks, MissingDirectoryIsNotUsable) {
  bool exists = true;
  EXPECT_FALSE(Usable(dir / "nowhere/Amassed.pgn", exists));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(dir.Exists("nowhere"));
  EXPECT_FALSE(Usable(dir / "Alpha.PGN/inside.pgn", exists));  // a file where a folder should be
  EXPECT_FALSE(exists);
}

#ifndef _WIN32  // POSIX permission modes, in a child without root
// As a user without the superuser's override of permissions.
TEST_F(FileChecks, ReadOnlyDirectoryIsNotUsable) {
  fs::permissions(dir.path() / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(testing::InChildAsOrdinaryUser(dir.path(), [&] {
    bool exists = true;
    return !Usable(dir / "sub/Amassed.pgn", exists) && !exists;
  }));
  EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
}
#endif

TEST_F(FileChecks, PatternsAreNeverUsable) {
  // "A*.PGN" matches Alpha.PGN, but the destination would be opened by its literal name.
  const auto before = Sorted(dir.Entries());
  for (const std::string name : {"A*.PGN", "A?pha.PGN", "New?.pgn", "N*"}) {
    bool exists = true;
    EXPECT_FALSE(Usable(dir / name, exists)) << name;
    EXPECT_FALSE(exists) << name;
  }
  EXPECT_EQ(Sorted(dir.Entries()), before);
}

#ifndef _WIN32  // Windows allows no '*' or '?' in a name
TEST_F(FileChecks, PatternCharactersInAFolderPartAreTheFoldersOwn) {
  // A folder called "Chess*?": only the last component is a pattern.
  fs::create_directory(dir.path() / "Chess*?");
  bool exists = true;
  EXPECT_TRUE(Usable(dir / "Chess*?/Amassed.pgn", exists));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(fs::is_empty(dir.path() / "Chess*?"));
  WriteWhole(dir / "Chess*?/Amassed.pgn", "games\r\n");
  EXPECT_TRUE(Exists(dir / "Chess*?/Amassed.pgn"));
  EXPECT_TRUE(Usable(dir / "Chess*?/Amassed.pgn", exists));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(Usable(dir / "Chess*?/A*.pgn", exists));  // a pattern where it is one
  EXPECT_EQ(ReadWhole(dir / "Chess*?/Amassed.pgn"), "games\r\n");
}
#endif

TEST_F(FileChecks, NamesTheSearchDoesNotReportAreNeverTouched) {
  // A directory, a link to a directory, a dangling link and a pipe: none is an ordinary file,
  // and none may be truncated, erased or followed into a new file.
  std::vector<std::string> names = {"sub", "Archive.PGN"};
#ifndef _WIN32  // links need a privilege on Windows, and it has no named pipes in folders
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "linkdir");
  fs::create_symlink(dir.path() / "target.pgn", dir.path() / "dangling.pgn");
  ASSERT_EQ(mkfifo((dir / "pipe.pgn").c_str(), 0600), 0);
  names.insert(names.end(), {"linkdir", "dangling.pgn", "pipe.pgn"});
#endif
  const auto before = Sorted(dir.Entries());
  for (const std::string& name : names) {
    bool exists = true;
    EXPECT_FALSE(Usable(dir / name, exists)) << name;
    EXPECT_FALSE(exists) << name;
  }
  EXPECT_EQ(Sorted(dir.Entries()), before);
  EXPECT_TRUE(fs::is_directory(dir.path() / "sub"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.pgn"));
  EXPECT_FALSE(dir.Exists("target.pgn"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe.pgn"));
#endif
}

#ifndef _WIN32  // a symbolic link on Windows needs a privilege an ordinary user lacks
TEST_F(FileChecks, LinkToAFileExists) {
  fs::create_symlink(dir.path() / "Alpha.PGN", dir.path() / "link.pgn");
  EXPECT_TRUE(Exists(dir / "link.pgn"));
  bool exists = false;
  EXPECT_TRUE(Usable(dir / "link.pgn", exists));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.pgn"));
}
#endif

// The trial file's close is the check's last (on Windows the name's re-check opens and closes
// the name before it).
TEST_F(FileChecks, FailedCloseOfTheTrialFileIsReportedAtSite204) {
  const auto before = Sorted(dir.Entries());
  bool exists = true;
  const auto check = [&](Console& c) { FileNameUsable(c, ShortString<127>(dir / "New.pgn"), exists); };
  int closes = 0;
  {
    testing::SystemCallFaults counting;
    ASSERT_EQ(ScriptedConsole().Run(check), kReturnedNormally);
    closes = static_cast<int>(
        std::count(counting.kinds().begin(), counting.kinds().end(), testing::CallKind::close));
  }
  ASSERT_GE(closes, 1);
  ScriptedConsole run;
  exists = true;
  int code;
  {
    testing::SystemCallFaults faults({.failAt = closes, .onlyKind = testing::CallKind::close});
    code = run.Run(check);
  }
  EXPECT_EQ(code, 999);
  EXPECT_EQ(run.backend.opens, 0);  // the report goes straight to the box
  EXPECT_FALSE(exists);
  EXPECT_EQ(Sorted(dir.Entries()), before);  // the trial file was erased all the same
}

}  // namespace
}  // namespace amassor
