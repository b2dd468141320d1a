// The directory search in a temporary folder: '*' and '?' patterns, ordinary files only, and
// the codes for a missing file and a missing path.
#include "platform/dir_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteWhole;

// Windows names: letter case does not count, and the backslash separates directories.
constexpr bool kWindows = kFileNamesIgnoreCase;
// A case that does not apply to the platform.
constexpr int kNotHere = -1;
constexpr int kSame = -2;

class DirSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    WriteWhole(dir / "Alpha.PGN", "[Event \"x\"]\r\n");
    WriteWhole(dir / "notes.txt", "");
    WriteWhole(dir / "[A]lpha.PGN", "");
    WriteWhole(dir / ".hidden", "");
    if (!kWindows) WriteWhole(dir / "a\\b", "");
    fs::create_directory(dir.path() / "Archive.PGN");
    fs::create_directory(dir.path() / "sub");
    WriteWhole(dir / "sub/deep.pgn", "");
  }
  TempFolder dir;
};

TEST_F(DirSearch, PatternsMatchOrdinaryFilesOnly) {
  struct Case {
    std::string name;
    IoResult want;
    int windowsWant = kSame;  // where Windows differs: its result, or kNotHere
  };
  const std::vector<Case> cases = {
      {"Alpha.PGN", kIoOk},
      {"alpha.pgn", kIoFileNotFound, kIoOk},  // POSIX names keep their case
      {"A*.PGN", kIoOk},
      {"A?pha.PGN", kIoOk},
      {"A??ha.*", kIoOk},
      {"*.txt", kIoOk},
      {"*", kIoOk},
      {"?lpha.PGN", kIoOk},
      {"Al*ha.PGN*", kIoOk},
      {"A*a*.PGN", kIoOk},
      {"A?.PGN", kIoFileNotFound},
      {"B*.PGN", kIoFileNotFound},
      {"Alpha.PGN?", kIoFileNotFound},
      {"*.pgn", kIoFileNotFound, kIoOk},
      {"Ar*", kIoFileNotFound},        // only a directory matches
      {"Archive.PGN", kIoFileNotFound},
      {"sub", kIoFileNotFound},
      {"[A]lpha.PGN", kIoOk},          // brackets are ordinary characters
      {"[A]*", kIoOk},
      {"[B]*", kIoFileNotFound},
      {"[AB]lpha*", kIoFileNotFound},
      {"a\\b", kIoOk, kNotHere},       // so is the backslash, on POSIX
      {"a\\?", kIoOk, kNotHere},
      // A leading dot is matched like any character. (Wine gives dot files the hidden
      // attribute, Windows does not: the case says nothing there.)
      {"?hidden", kIoOk, kNotHere},
      {"sub/deep.pgn", kIoOk},
      {"sub/*.pgn", kIoOk},
      {"sub/../Alpha.PGN", kIoOk},
      {"missing", kIoFileNotFound},
      {"missing/Alpha.PGN", kIoPathNotFound},
      {"missing/*.PGN", kIoPathNotFound},
      {"Alpha.PGN/x", kIoPathNotFound},  // a file where a directory should be
      {"Alpha.PGN/*", kIoPathNotFound},
      {"sub/", kIoFileNotFound},
  };
  for (const auto& c : cases) {
    const int want = kWindows && c.windowsWant != kSame ? c.windowsWant : int{c.want};
    if (want == kNotHere) continue;
    EXPECT_EQ(FindFirstFile(dir / c.name), want) << c.name;
  }
}

TEST_F(DirSearch, LinksCountByWhatTheyReach) {
  if (kWindows) GTEST_SKIP() << "symbolic links need a privilege on Windows";
  fs::create_symlink(dir.path() / "Alpha.PGN", dir.path() / "link.pgn");
  fs::create_symlink(dir.path() / "sub", dir.path() / "linkdir.pgn");
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling.pgn");
  EXPECT_EQ(FindFirstFile(dir / "link.pgn"), kIoOk);
  EXPECT_EQ(FindFirstFile(dir / "li*.pgn"), kIoOk);
  EXPECT_EQ(FindFirstFile(dir / "linkdir.pgn"), kIoFileNotFound);
  EXPECT_EQ(FindFirstFile(dir / "dangling.pgn"), kIoFileNotFound);
  EXPECT_EQ(FindFirstFile(dir / "d*.pgn"), kIoFileNotFound);
}

TEST_F(DirSearch, LongNamesAreSearchedWhole) {
  const std::string longName = std::string(90, 'n') + ".pgn";
  WriteWhole(dir / longName, "");
  EXPECT_EQ(FindFirstFile(dir / longName), kIoOk);
  EXPECT_EQ(FindFirstFile(dir / (std::string(90, 'n') + ".p?n")), kIoOk);
  EXPECT_EQ(FindFirstFile(dir / (std::string(89, 'n') + ".pgn")), kIoFileNotFound);
}

TEST_F(DirSearch, BareNameSearchesTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const IoResult plain = FindFirstFile("Alpha.PGN");
  const IoResult pattern = FindFirstFile("*.txt");
  const IoResult none = FindFirstFile("nothing*");
  const IoResult directory = FindFirstFile("sub");
  fs::current_path(before);
  EXPECT_EQ(plain, kIoOk);
  EXPECT_EQ(pattern, kIoOk);
  EXPECT_EQ(none, kIoFileNotFound);
  EXPECT_EQ(directory, kIoFileNotFound);
}

TEST_F(DirSearch, RootAndOddNames) {
  EXPECT_EQ(FindFirstFile("/"), kIoFileNotFound);
  EXPECT_NE(FindFirstFile(""), kIoOk);
  // A zero byte would end the name early for the system: never a match.
  EXPECT_NE(FindFirstFile(std::string(dir / "Alpha.PGN") + std::string(1, '\0') + "x"), kIoOk);
  EXPECT_NE(FindFirstFile(std::string(dir / "Alpha") + std::string(1, '\0') + "*"), kIoOk);
}

}  // namespace
}  // namespace amassor
