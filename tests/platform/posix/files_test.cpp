// The POSIX file layer: opening modes, reading and writing, identity, locks, erasing, atomic
// replacing, temporary files, the result codes, and failed, interrupted and short system calls.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/dir_search.h"
#include "support/call_faults.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using amassor::testing::CallFaults;
using amassor::testing::ReadWhole;
using amassor::testing::SystemCallFaults;
using amassor::testing::TempFolder;
using amassor::testing::WriteWhole;

class FilesTest : public ::testing::Test {
 protected:
  TempFolder dir;
};

std::string ReadAll(File& f) {
  std::string out(4096, '\0');
  std::size_t got = 0;
  EXPECT_EQ(f.Read(out.data(), out.size(), got), kIoOk);
  out.resize(got);
  return out;
}

TEST_F(FilesTest, OpeningModesCreateOrKeepAsDeclared) {
  File f;
  ASSERT_EQ(File::CreateNew(dir / "a", f), kIoOk);
  ASSERT_EQ(f.Write("hello", 5), kIoOk);
  ASSERT_EQ(f.Close(), kIoOk);

  // CreateNew never touches an existing file.
  EXPECT_EQ(File::CreateNew(dir / "a", f), kIoFileExists);
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(ReadWhole(dir / "a"), "hello");

  // OpenOrCreate keeps the content and creates a missing file empty.
  ASSERT_EQ(File::OpenOrCreate(dir / "a", f), kIoOk);
  EXPECT_EQ(ReadAll(f), "hello");
  ASSERT_EQ(f.Close(), kIoOk);
  ASSERT_EQ(File::OpenOrCreate(dir / "b", f), kIoOk);
  std::uint64_t size = 99;
  ASSERT_EQ(f.Size(size), kIoOk);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(f.Close(), kIoOk);

  // OpenReadWrite needs the file and keeps its bytes: a write goes where the position is.
  EXPECT_EQ(File::OpenReadWrite(dir / "missing", f), kIoFileNotFound);
  EXPECT_FALSE(dir.Exists("missing"));
  ASSERT_EQ(File::OpenReadWrite(dir / "a", f), kIoOk);
  ASSERT_EQ(f.Write("J", 1), kIoOk);
  ASSERT_EQ(f.Close(), kIoOk);
  EXPECT_EQ(ReadWhole(dir / "a"), "Jello");
}

TEST_F(FilesTest, OpenReadRegularRefusesWhatIsNoRegularFile) {
  WriteWhole(dir / "one", "1");
  ASSERT_EQ(::symlink((dir / "one").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  File f;
  ASSERT_EQ(File::OpenReadRegular(dir / "link", f), kIoOk);  // a link to a regular file
  EXPECT_EQ(ReadAll(f), "1");
  File other;
  EXPECT_EQ(File::OpenReadRegular(dir.path().string(), other), kIoAccessDenied);
  EXPECT_EQ(File::OpenReadRegular("/dev/null", other), kIoAccessDenied);
  EXPECT_EQ(File::OpenReadRegular(dir / "fifo", other), kIoAccessDenied);  // no writer: no wait
  EXPECT_FALSE(other.isOpen());
}

TEST_F(FilesTest, ResultCodesFollowTheDosNumbering) {
  File f;
  WriteWhole(dir / "plain", "p");
  EXPECT_EQ(File::OpenReadRegular(dir / "missing", f), kIoFileNotFound);
  EXPECT_EQ(File::OpenReadRegular(dir / "plain/below", f), kIoPathNotFound);  // a file as a folder
  EXPECT_EQ(File::CreateNew(dir.path().string(), f), kIoFileExists);
  EXPECT_EQ(File::OpenOrCreate(dir.path().string(), f), kIoAccessDenied);  // a folder
  EXPECT_EQ(File::OpenReadRegular(dir / std::string(300, 'n'), f), kIoNameTooLong);
  // A name with a zero byte in it names no file; the part before the zero is not opened.
  EXPECT_EQ(File::OpenReadRegular(std::string(dir / "plain") + std::string("\0x", 2), f),
            kIoFileNotFound);
  EXPECT_FALSE(f.isOpen());

  // /dev/full takes no byte: the disk is full.
  ASSERT_EQ(File::OpenReadWrite("/dev/full", f), kIoOk);
  EXPECT_EQ(f.Write("abc", 3), kIoDiskFull);
  EXPECT_EQ(f.Close(), kIoOk);

  // Operations on a closed file.
  std::size_t got = 0;
  char c;
  EXPECT_EQ(f.Read(&c, 1, got), kIoInvalidHandle);
  EXPECT_EQ(f.Write("a", 1), kIoInvalidHandle);
  EXPECT_EQ(f.Close(), kIoInvalidHandle);
}

TEST_F(FilesTest, ReadWriteSeekAndTruncate) {
  File f;
  ASSERT_EQ(File::OpenOrCreate(dir / "f", f), kIoOk);
  // A block larger than one pipe or page buffer is written and read whole.
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 1);
  ASSERT_EQ(f.Write(big.data(), big.size()), kIoOk);
  std::uint64_t end = 0;
  ASSERT_EQ(f.SeekEnd(end), kIoOk);
  EXPECT_EQ(end, big.size());

  // ReadAt reads at its offset and leaves the current position (the end) alone.
  std::string part(10, '\0');
  std::size_t got = 0;
  ASSERT_EQ(f.ReadAt(5, part.data(), part.size(), got), kIoOk);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(part, big.substr(5, 10));
  ASSERT_EQ(f.Read(part.data(), part.size(), got), kIoOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f.ReadAt(big.size() - 3, part.data(), part.size(), got), kIoOk);
  EXPECT_EQ(got, 3u);

  ASSERT_EQ(f.Truncate(4), kIoOk);
  std::uint64_t size = 0;
  ASSERT_EQ(f.Size(size), kIoOk);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(f.Sync(), kIoOk);
  ASSERT_EQ(f.Close(), kIoOk);
  EXPECT_EQ(ReadWhole(dir / "f"), big.substr(0, 4));

  File r;
  ASSERT_EQ(File::OpenReadRegular(dir / "f", r), kIoOk);
  std::string all(100, '\0');
  ASSERT_EQ(r.Read(all.data(), all.size(), got), kIoOk);
  EXPECT_EQ(got, 4u);
  EXPECT_NE(r.Write("z", 1), kIoOk);  // opened for reading only
}

TEST_F(FilesTest, IdentityIsTheFileNotTheName) {
  WriteWhole(dir / "one", "1");
  WriteWhole(dir / "two", "2");
  ASSERT_EQ(::link((dir / "one").c_str(), (dir / "alias").c_str()), 0);

  File one, two, alias;
  ASSERT_EQ(File::OpenReadRegular(dir / "one", one), kIoOk);
  ASSERT_EQ(File::OpenReadRegular(dir / "two", two), kIoOk);
  ASSERT_EQ(File::OpenReadWrite(dir / "alias", alias), kIoOk);

  FileIdentity a, b, c;
  ASSERT_EQ(one.Identity(a), kIoOk);
  ASSERT_EQ(two.Identity(b), kIoOk);
  ASSERT_EQ(alias.Identity(c), kIoOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);  // two names, one file
}

TEST_F(FilesTest, LockIsExclusiveBetweenOpensUntilClosed) {
  WriteWhole(dir / "locked", "");
  File first, second;
  ASSERT_EQ(File::OpenReadWrite(dir / "locked", first), kIoOk);
  ASSERT_EQ(File::OpenReadWrite(dir / "locked", second), kIoOk);
  ASSERT_EQ(first.Lock(), kIoOk);
  EXPECT_EQ(second.TryLock(), kIoLockViolation);
  {
    // Another descriptor of the same file closing does not release the lock.
    File third;
    ASSERT_EQ(File::OpenReadRegular(dir / "locked", third), kIoOk);
  }
  EXPECT_EQ(second.TryLock(), kIoLockViolation);
  ASSERT_EQ(first.Close(), kIoOk);
  EXPECT_EQ(second.TryLock(), kIoOk);
}

TEST_F(FilesTest, MovingTransfersTheOpenFile) {
  WriteWhole(dir / "m", "moved");
  File a;
  ASSERT_EQ(File::OpenReadRegular(dir / "m", a), kIoOk);
  File b(std::move(a));
  EXPECT_FALSE(a.isOpen());  // NOLINT: the moved-from state is part of the contract
  ASSERT_TRUE(b.isOpen());
  EXPECT_EQ(ReadAll(b), "moved");
  File c;
  ASSERT_EQ(File::OpenReadRegular(dir / "m", c), kIoOk);
  c = std::move(b);  // c's own file is closed, b's taken over
  EXPECT_TRUE(c.isOpen());
  EXPECT_FALSE(b.isOpen());  // NOLINT
}

TEST_F(FilesTest, EraseAndRenameReplace) {
  WriteWhole(dir / "old", "old");
  WriteWhole(dir / "new", "new");
  EXPECT_EQ(EraseFile(dir / "missing"), kIoFileNotFound);
  EXPECT_EQ(EraseFile(dir.path().string()), kIoAccessDenied);

  ASSERT_EQ(RenameReplace(dir / "new", dir / "old"), kIoOk);
  EXPECT_EQ(ReadWhole(dir / "old"), "new");
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_EQ(RenameReplace(dir / "new", dir / "old"), kIoFileNotFound);
  EXPECT_EQ(ReadWhole(dir / "old"), "new");

  ASSERT_EQ(EraseFile(dir / "old"), kIoOk);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(FilesTest, TempBesideIsNewUniqueAndInTheSameFolder) {
  WriteWhole(dir / "Amassor.INI", "keep");
  File t1, t2;
  std::string n1, n2;
  ASSERT_EQ(CreateTempBeside(dir / "Amassor.INI", t1, n1), kIoOk);
  ASSERT_EQ(CreateTempBeside(dir / "Amassor.INI", t2, n2), kIoOk);
  EXPECT_NE(n1, n2);
  EXPECT_EQ(n1, dir / ("Amassor.INI." + std::to_string(::getpid()) + ".tmp"));
  EXPECT_EQ(n2.rfind(dir / "Amassor.INI.", 0), 0u);
  EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), "keep");

  File t3;
  std::string n3;
  EXPECT_EQ(CreateTempBeside(dir / "no-such-folder/Amassor.INI", t3, n3), kIoFileNotFound);
  EXPECT_TRUE(n3.empty());
}

TEST_F(FilesTest, FailedCallsGiveTheirCodes) {
  File f;
  ASSERT_EQ(File::CreateNew(dir / "w", f), kIoOk);
  {
    SystemCallFaults faults({.failAt = 2, .failLater = true});
    EXPECT_EQ(f.Write("ab", 2), kIoOk);
    EXPECT_EQ(f.Write("cd", 2), kIoDiskFull);  // ENOSPC
    EXPECT_EQ(f.WriteAt(0, "ef", 2), kIoDiskFull);
    std::uint64_t at = 0;
    EXPECT_EQ(f.SeekEnd(at), kIoReadFault);  // EIO
    EXPECT_EQ(f.Truncate(0), kIoWriteFault);
    EXPECT_EQ(f.Sync(), kIoWriteFault);
    EXPECT_EQ(f.TryLock(), kIoAccessDenied);  // an I/O error is no other program's lock
    EXPECT_EQ(f.Lock(), kIoAccessDenied);
    FileIdentity id;
    EXPECT_EQ(f.Identity(id), kIoReadFault);
    EXPECT_EQ(EraseFile(dir / "w"), kIoAccessDenied);
    EXPECT_EQ(RenameReplace(dir / "w", dir / "v"), kIoAccessDenied);
    File other;
    EXPECT_EQ(File::OpenOrCreate(dir / "x", other), kIoAccessDenied);
    EXPECT_FALSE(other.isOpen());
  }
  EXPECT_EQ(f.Write("gh", 2), kIoOk);
  // A failed close still releases the file.
  {
    SystemCallFaults faults({.failAt = 1});
    EXPECT_EQ(f.Close(), kIoWriteFault);
  }
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(ReadWhole(dir / "w"), "abgh");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"w"});
}

// The folder listing, the real folder, the regular open's flags and the directory search go
// through the call table too: each failure gives its code, and no listing or search cut short
// passes for a whole one.
TEST_F(FilesTest, FolderAndSearchCallsFailWithTheirCodes) {
  using testing::CallError;
  WriteWhole(dir / "w", "ab");
  const std::string wild = dir / "w*";
  struct Case {
    const char* call;
    CallError error;
    IoResult list;    // ListFolder
    IoResult real;    // RealFolder of an open file
    IoResult open;    // OpenReadRegular
    IoResult named;   // FindFirstFile of the plain name
    IoResult search;  // FindFirstFile of a pattern
  };
  const Case cases[] = {
      {"opendir", CallError::accessDenied, kIoAccessDenied, kIoOk, kIoOk, kIoOk, kIoAccessDenied},
      {"readdir", CallError::deviceFault, kIoReadFault, kIoOk, kIoOk, kIoOk, kIoPathNotFound},
      {"closedir", CallError::deviceFault, kIoOk, kIoOk, kIoOk, kIoOk, kIoOk},
      {"readlink", CallError::deviceFault, kIoOk, kIoPathNotFound, kIoOk, kIoOk, kIoOk},
      {"fcntl", CallError::deviceFault, kIoOk, kIoOk, kIoOk, kIoOk,
       kIoOk},  // O_NONBLOCK means nothing there
      {"stat", CallError::accessDenied, kIoOk, kIoOk, kIoOk, kIoAccessDenied, kIoOk},
      {"fstatat", CallError::deviceFault, kIoOk, kIoOk, kIoOk, kIoOk, kIoFileNotFound},
  };
  for (const Case& c : cases) {
    const auto plan = CallFaults{.failAt = 1, .failLater = true, .only = c.call, .error = c.error};
    int failed = 0;  // calls failed, so that each case is seen to reach its call
    std::vector<std::string> names;
    {
      SystemCallFaults faults(plan);
      EXPECT_EQ(ListFolder(dir.path().string(), names), c.list) << c.call;
      failed += faults.failures();
    }
    EXPECT_EQ(names, c.list == kIoOk ? std::vector<std::string>{"w"} : std::vector<std::string>{})
        << c.call;
    File f;
    ASSERT_EQ(File::OpenReadRegular(dir / "w", f), kIoOk);
    std::string folder;
    {
      SystemCallFaults faults(plan);
      EXPECT_EQ(f.RealFolder(folder), c.real) << c.call;
      failed += faults.failures();
    }
    File r;
    {
      SystemCallFaults faults(plan);
      EXPECT_EQ(File::OpenReadRegular(dir / "w", r), c.open) << c.call;
      EXPECT_EQ(FindFirstFile(dir / "w"), c.named) << c.call;
      EXPECT_EQ(FindFirstFile(wild), c.search) << c.call;
      failed += faults.failures();
    }
    EXPECT_GE(failed, 1) << c.call << " was not made";
    EXPECT_EQ(ReadAll(r), "ab") << c.call;
  }
  // Interrupted, each is made again.
  SystemCallFaults faults({.interruptEach = true});
  std::vector<std::string> names;
  EXPECT_EQ(ListFolder(dir.path().string(), names), kIoOk);
  EXPECT_EQ(names, std::vector<std::string>{"w"});
  EXPECT_EQ(FindFirstFile(dir / "w"), kIoOk);
  EXPECT_EQ(FindFirstFile(wild), kIoOk);
  EXPECT_EQ(FindFirstFile(dir / "v*"), kIoFileNotFound);
  File f;
  ASSERT_EQ(File::OpenReadRegular(dir / "w", f), kIoOk);
  std::string folder;
  EXPECT_EQ(f.RealFolder(folder), kIoOk);
}

// Every call interrupted once, and reads and writes that move half of what they are asked for:
// the same bytes and results as without.
TEST_F(FilesTest, InterruptedCallsAndShortTransfersAreCompleted) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + 5);
  const CallFaults plans[] = {{.interruptEach = true},
                              {.shortTransfers = true},
                              {.shortTransfers = true, .interruptEach = true}};
  for (const CallFaults& plan : plans) {
    SystemCallFaults faults(plan);
    File f;
    ASSERT_EQ(File::CreateNew(dir / "f", f), kIoOk);
    ASSERT_EQ(f.TryLock(), kIoOk);
    ASSERT_EQ(f.Write(big.data(), big.size()), kIoOk);
    ASSERT_EQ(f.WriteAt(10, "XY", 2), kIoOk);
    std::uint64_t end = 0;
    ASSERT_EQ(f.SeekEnd(end), kIoOk);
    EXPECT_EQ(end, big.size());
    ASSERT_EQ(f.Truncate(big.size() - 1), kIoOk);
    ASSERT_EQ(f.Sync(), kIoOk);
    FileIdentity id;
    ASSERT_EQ(f.Identity(id), kIoOk);
    ASSERT_EQ(f.Close(), kIoOk);

    File r;
    ASSERT_EQ(File::OpenReadRegular(dir / "f", r), kIoOk);
    std::string back(big.size(), '\0');
    std::size_t got = 0;
    ASSERT_EQ(r.Read(back.data(), back.size(), got), kIoOk);
    EXPECT_EQ(got, big.size() - 1);
    std::string expected = big.substr(0, big.size() - 1);
    expected.replace(10, 2, "XY");
    back.resize(got);
    EXPECT_TRUE(back == expected);
    ASSERT_EQ(r.ReadAt(5, back.data(), 10, got), kIoOk);
    EXPECT_EQ(back.substr(0, got), expected.substr(5, 10));
    ASSERT_EQ(r.Close(), kIoOk);

    ASSERT_EQ(RenameReplace(dir / "f", dir / "g"), kIoOk);
    ASSERT_EQ(EraseFile(dir / "g"), kIoOk);
    EXPECT_TRUE(dir.Entries().empty());
  }
}

}  // namespace
}  // namespace amassor
