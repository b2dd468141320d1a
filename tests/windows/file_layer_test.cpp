// The Windows file layer on real files (under Wine): names with accents reach the system as
// the same characters, the destination lock keeps other lockers out but not readers, letter
// case names the same file, a file held open can still be replaced and erased (every open
// shares delete), positional reads and writes leave the file pointer alone, Windows errors
// arrive as their result codes, the directory search's attribute rule, and the folder calls
// failed through the call table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/windows/windows_api.h"
#include "support/call_faults.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
  // The name of `leaf` (UTF-8) in the folder, as the program spells names.
  std::string Name(const std::string& leaf) const { return dir.path().string() + "\\" + leaf; }
  std::wstring Wide(const std::string& leaf) const {
    return dir.path().wstring() + L"\\" + WideLeaf(leaf);
  }
  static std::wstring WideLeaf(const std::string& utf8) {
    wchar_t buffer[256] = {};
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), buffer, 255);
    return buffer;
  }
  void Make(const std::string& leaf, std::string_view bytes) const {
    File f;
    ASSERT_EQ(File::CreateNew(Name(leaf), f), kIoOk) << leaf;
    ASSERT_EQ(f.Write(bytes.data(), bytes.size()), kIoOk);
    ASSERT_EQ(f.Close(), kIoOk);
  }
  static std::string ReadAll(File& f) {
    char buffer[256];
    std::size_t got = 0;
    EXPECT_EQ(f.ReadAt(0, buffer, sizeof buffer, got), kIoOk);
    return std::string(buffer, got);
  }
  testing::TempFolder dir;
};

TEST_F(WindowsFiles, AccentedNamesAreTheSystemsCharacters) {
  const std::string leaf = "Parti\xc3\xa9s d'\xc3\xa9t\xc3\xa9.pgn";  // Partiés d'été.pgn
  Make(leaf, "x");
  EXPECT_NE(GetFileAttributesW(Wide(leaf).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FindFirstFile(Name(leaf)), kIoOk);
  EXPECT_EQ(FindFirstFile(Name("Parti*.pgn")), kIoOk);
  EXPECT_EQ(EraseFile(Name(leaf)), kIoOk);
  EXPECT_EQ(GetFileAttributesW(Wide(leaf).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WindowsFiles, TheLockKeepsLockersOutButNotReaders) {
  Make("Amassed.pgn", "old games");
  File first, second;
  ASSERT_EQ(File::OpenReadWrite(Name("Amassed.pgn"), first), kIoOk);
  ASSERT_EQ(File::OpenReadWrite(Name("Amassed.pgn"), second), kIoOk);
  ASSERT_EQ(first.TryLock(), kIoOk);
  EXPECT_EQ(second.TryLock(), kIoLockViolation);
  EXPECT_EQ(ReadAll(second), "old games") << "the locked range lies past the data";
  EXPECT_EQ(first.Close(), kIoOk);
  EXPECT_EQ(second.TryLock(), kIoOk) << "closing gives the lock up";
}

TEST_F(WindowsFiles, LetterCaseNamesTheSameFile) {
  Make("Amassed.pgn", "a");
  Make("Other.pgn", "b");
  File one, two, other;
  ASSERT_EQ(File::OpenReadRegular(Name("Amassed.pgn"), one), kIoOk);
  ASSERT_EQ(File::OpenReadRegular(Name("AMASSED.PGN"), two), kIoOk);
  ASSERT_EQ(File::OpenReadRegular(Name("Other.pgn"), other), kIoOk);
  FileIdentity a, b, c;
  ASSERT_EQ(one.Identity(a), kIoOk);
  ASSERT_EQ(two.Identity(b), kIoOk);
  ASSERT_EQ(other.Identity(c), kIoOk);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  FileIdentity byName;
  ASSERT_EQ(NameIdentity(Name("amassed.pgn"), byName), kIoOk);
  EXPECT_EQ(byName, a);
}

TEST_F(WindowsFiles, AFileHeldOpenIsReplacedWholeOrNotAtAllAndCanBeErased) {
  Make("Amassor.INI", "old");
  Make("new.tmp", "new");
  File reader;
  ASSERT_EQ(File::OpenReadRegular(Name("Amassor.INI"), reader), kIoOk);
  // Windows may refuse to replace a file that is open (Wine does, after the retries): then
  // both files are as they were.
  const IoResult replaced = RenameReplace(Name("new.tmp"), Name("Amassor.INI"));
  EXPECT_TRUE(replaced == kIoOk || replaced == kIoAccessDenied) << replaced;
  EXPECT_EQ(ReadAll(reader), "old") << "the reader keeps the file it opened";
  File now;
  ASSERT_EQ(File::OpenReadRegular(Name("Amassor.INI"), now), kIoOk);
  EXPECT_EQ(ReadAll(now), replaced == kIoOk ? "new" : "old");
  EXPECT_EQ(FindFirstFile(Name("new.tmp")), replaced == kIoOk ? kIoFileNotFound : kIoOk);
  EXPECT_EQ(EraseFile(Name("Amassor.INI")), kIoOk) << "held open by two readers";
  ASSERT_EQ(reader.Close(), kIoOk);
  ASSERT_EQ(now.Close(), kIoOk);
  if (replaced != kIoOk) {
    EXPECT_EQ(RenameReplace(Name("new.tmp"), Name("Amassor.INI")), kIoOk) << "nobody holds it now";
  }
}

// A file erased while another run holds it open waits to be deleted until the last handle goes.
// Windows then refuses to open the name: it names no file, so a run closes its own handle and
// opens the name again. (Wine keeps such a file openable until it goes: the name still names
// it.) Either way no open or look-up of the name fails with an I/O error, and the file is gone
// with the last handle.
TEST_F(WindowsFiles, ANameWhoseFileWaitsToBeDeletedNamesNoFileOrStillItsFile) {
  Make("Amassed.pgn", "old");
  File holder;
  ASSERT_EQ(File::OpenReadWrite(Name("Amassed.pgn"), holder), kIoOk);
  FileIdentity held;
  ASSERT_EQ(holder.Identity(held), kIoOk);
  ASSERT_EQ(EraseFile(Name("Amassed.pgn")), kIoOk);
  FileIdentity named;
  const IoResult looked = NameIdentity(Name("Amassed.pgn"), named);
  EXPECT_TRUE(looked == kIoFileNotFound || (looked == kIoOk && named == held)) << looked;
  {
    File other;
    const IoResult opened = File::OpenReadWriteRegular(Name("Amassed.pgn"), other);
    EXPECT_TRUE(opened == kIoFileNotFound || opened == kIoOk) << opened;
  }
  ASSERT_EQ(holder.Close(), kIoOk);
  File fresh;
  EXPECT_EQ(File::CreateNewReadWrite(Name("Amassed.pgn"), fresh), kIoOk)
      << "gone with the last handle";
}

TEST_F(WindowsFiles, PositionalCallsLeaveThePointerAlone) {
  File f;
  ASSERT_EQ(File::CreateNewReadWrite(Name("d.pgn"), f), kIoOk);
  ASSERT_EQ(f.Write("abcdef", 6), kIoOk);
  ASSERT_EQ(f.WriteAt(1, "XY", 2), kIoOk);
  char c[3] = {};
  std::size_t got = 0;
  ASSERT_EQ(f.ReadAt(4, c, 2, got), kIoOk);
  EXPECT_EQ(std::string(c, got), "ef");
  ASSERT_EQ(f.Write("g", 1), kIoOk);  // goes on at 6, where the pointer was
  ASSERT_EQ(f.Truncate(7), kIoOk);
  std::uint64_t end = 0;
  ASSERT_EQ(f.SeekEnd(end), kIoOk);
  EXPECT_EQ(end, 7u);
  EXPECT_EQ(ReadAll(f), "aXYdefg");
  ASSERT_EQ(f.Truncate(3), kIoOk);
  std::uint64_t size = 0;
  ASSERT_EQ(f.Size(size), kIoOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(f.Sync(), kIoOk);
}

TEST_F(WindowsFiles, ErrorsArriveAsResultCodes) {
  Make("there.pgn", "");
  File f;
  EXPECT_EQ(File::OpenReadWrite(Name("missing.pgn"), f), kIoFileNotFound);
  EXPECT_EQ(File::OpenReadWrite(Name("no folder\\x.pgn"), f), kIoPathNotFound);
  EXPECT_EQ(File::CreateNew(Name("there.pgn"), f), kIoFileExists);
  EXPECT_EQ(File::OpenReadRegular(dir.path().string(), f), kIoAccessDenied) << "a folder";
  EXPECT_EQ(EraseFile(Name("missing.pgn")), kIoFileNotFound);
  EXPECT_EQ(File::OpenReadWrite(std::string("a\0b", 3), f), kIoFileNotFound);
}

TEST_F(WindowsFiles, TheSearchFindsOrdinaryAndReadOnlyFilesOnly) {
  for (const char* leaf : {"plain.pgn", "readonly.pgn", "hidden.pgn", "system.pgn"}) Make(leaf, "");
  ASSERT_TRUE(SetFileAttributesW(Wide("readonly.pgn").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(Wide("hidden.pgn").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(Wide("system.pgn").c_str(), FILE_ATTRIBUTE_SYSTEM));
  CreateDirectoryW(Wide("folder.pgn").c_str(), nullptr);
  EXPECT_EQ(FindFirstFile(Name("plain.pgn")), kIoOk);
  EXPECT_EQ(FindFirstFile(Name("readonly.pgn")), kIoOk);
  EXPECT_EQ(FindFirstFile(Name("hidden.pgn")), kIoFileNotFound);
  EXPECT_EQ(FindFirstFile(Name("system.pgn")), kIoFileNotFound);
  EXPECT_EQ(FindFirstFile(Name("folder.pgn")), kIoFileNotFound);
  EXPECT_EQ(FindFirstFile(Name("h*.pgn")), kIoFileNotFound);
  EXPECT_EQ(FindFirstFile(Name("PLAIN.PGN")), kIoOk);
  EXPECT_EQ(FindFirstFile(Name("no folder\\*.pgn")), kIoPathNotFound);
  SetFileAttributesW(Wide("readonly.pgn").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The folder listing, the directory search and the real folder go through the call table: a
// failure gives its code, and no listing or search cut short passes for a whole one.
TEST_F(WindowsFiles, FolderAndSearchCallsFailWithTheirCodes) {
  Make("a.pgn", "ab");
  const std::string folder = dir.path().string() + "\\";
  File f;
  ASSERT_EQ(File::OpenReadRegular(Name("a.pgn"), f), kIoOk);
  std::vector<std::string> names;
  std::string real;
  {
    testing::SystemCallFaults faults(
        {.failAt = 1, .failLater = true, .error = testing::CallError::accessDenied});
    EXPECT_EQ(ListFolder(folder, names), kIoAccessDenied);
    EXPECT_EQ(FindFirstFile(Name("a.pgn")), kIoAccessDenied);
    EXPECT_EQ(FindFirstFile(Name("*.pgn")), kIoAccessDenied);
    EXPECT_EQ(f.RealFolder(real), kIoAccessDenied);
    EXPECT_EQ(faults.calls(),
              (std::vector<std::string>{"FindFirstFileExW", "FindFirstFileExW", "FindFirstFileExW",
                                        "GetFinalPathNameByHandleW"}));
  }
  {
    testing::SystemCallFaults faults({.failAt = 2, .error = testing::CallError::accessDenied});
    EXPECT_EQ(ListFolder(folder, names), kIoAccessDenied);
    EXPECT_TRUE(names.empty());
    ASSERT_GE(faults.calls().size(), 2u);
    EXPECT_EQ(faults.calls()[1], "FindNextFileW");
  }
  {
    // The first entry of "*" is the folder itself ("."): the search goes on, and fails.
    testing::SystemCallFaults faults({.failAt = 2, .error = testing::CallError::accessDenied});
    EXPECT_EQ(FindFirstFile(Name("*")), kIoAccessDenied);
  }
  {
    testing::SystemCallFaults clean;
    ASSERT_EQ(ListFolder(folder, names), kIoOk);
    EXPECT_EQ(names, std::vector<std::string>{"a.pgn"});
    EXPECT_EQ(clean.calls().back(), "FindClose");
    const int calls = static_cast<int>(clean.calls().size());
    // A failed FindClose still ends the search, and loses nothing.
    testing::SystemCallFaults faults({.failAt = calls, .error = testing::CallError::accessDenied});
    EXPECT_EQ(ListFolder(folder, names), kIoOk);
    EXPECT_EQ(names, std::vector<std::string>{"a.pgn"});
  }
  EXPECT_EQ(f.RealFolder(real), kIoOk);
}

}  // namespace
}  // namespace amassor
