// The drop log beside a collection, through whole drop runs (bypass, no flash): the line a drop
// leaves, its name's control and stray bytes escaped; a log started anew where it is missing,
// kept aside where it is damaged, left alone where it is another user's (and then not used to
// notice a download); the set-up's overwrite starting it anew; the hashes a line holds, of
// either kind; and the fingerprint and content hashes on their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>

#include "app/startup.h"
#include "common/text_scan.h"
#include "copy/stream_hash.h"
#include "drop/drop_log.h"
#include "platform/hashing.h"
#include "platform/xxh3_hash.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/posix/child_process.h"
#include "support/posix/program_copy.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::ReadWhole;
using testing::WriteWhole;

class DropLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "tools");
    fs::create_directory(dir_.path() / "games");
    WriteWhole(dir_ / "tools/Amassor.INI",
               testing::SettingsBytes(testing::SetUpRecord("Amassed.pgn", true, 0)));
  }
  // A drop of games/<name> in this process; the console's output.
  std::string Drop(const std::string& name) {
    testing::ScriptedConsole sc("", dir_ / "tools/amassor");
    testing::FakeClock clock;
    sc.Run([&](Console& c) {
      MainRoutine(c, {dir_ / "tools/amassor", dir_ / ("games/" + name)}, clock);
    });
    return sc.backend.output;
  }
  std::string Log() const { return ReadWhole(dir_ / "tools/Amassed.pgn.log"); }
  std::string LogName() const { return dir_ / "tools/Amassed.pgn.log"; }

  testing::TempFolder dir_;
};

// The line's fields, in their order; the name last, as given, control and stray bytes escaped.
std::string LinePattern(const std::string& at, const std::string& bytes, const std::string& games,
                        const std::string& lines, const std::string& size,
                        const std::string& name) {
  return "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC drop at=" + at + " bytes=" + bytes +
         " games=" + games + " lines=" + lines + " size=" + size +
         " fingerprint=[0-9a-f]{32} hash=[0-9a-f]{16} file=[0-9a-f]{16} name=" + name + "\n";
}

TEST_F(DropLogTest, EachDropLeavesOneLineWithItsFigures) {
  const std::string game = "[Event \"A\"]\r\n1. e4 *\r\n";
  WriteWhole(dir_ / "games/a.pgn", game);
  // A bell, an escape and a stray byte in the name; an accent stays as it is.
  const std::string odd = "b\a\x1b\xff\xc3\xa9.pgn";
  WriteWhole(dir_ / ("games/" + odd), "[Event \"B\"]\n[Event \"C\"]\n");
  Drop("a.pgn");
  Drop(odd);
  const std::string name =
      std::regex_replace(dir_ / "games/", std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&");
  EXPECT_TRUE(std::regex_match(
      Log(), std::regex(LinePattern("0", "24", "1", "3", "22", name + "a\\.pgn") +
                        LinePattern("24", "28", "2", "3", "24",
                                    name + "b\\\\x07\\\\x1B\\\\xFF\xc3\xa9\\.pgn"))))
      << Log();
}

// Whatever the log is, the drop goes on: a missing log is made, a damaged one of this user's
// (a line it cannot read, a last line cut short) is kept as .log.bad and the log started
// anew, what is no regular file there is left as it is.
TEST_F(DropLogTest, ADamagedLogIsKeptAsideAndStartedAnew) {
  WriteWhole(dir_ / "games/a.pgn", "[Event \"A\"]\r\n");
  for (const std::string& damaged :
       {std::string("not a line of ours\n"), std::string("2027-01-01 00:00:00 UTC drop at=0")}) {
    SCOPED_TRACE(damaged);
    fs::remove(dir_ / "tools/Amassed.pgn");
    WriteWhole(LogName(), damaged);
    EXPECT_NE(Drop("a.pgn").find(" 1 games appended"), std::string::npos);
    EXPECT_EQ(ReadWhole(LogName() + ".bad"), damaged);
    EXPECT_TRUE(std::regex_match(Log(), std::regex(LinePattern("0", "15", "1", "2", "13", ".*"))))
        << Log();
  }
  fs::remove(LogName());
  fs::create_directory(LogName());
  EXPECT_NE(Drop("a.pgn").find(" 1 games appended"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(LogName()));
}

// A log of this user's that cannot be read (its mode shuts the user out, or it is past the most
// a log may hold) is kept aside as .log.bad with its bytes and the log started anew; as an
// ordinary user, for whom the mode counts.
TEST_F(DropLogTest, AnUnreadableLogOfThisUsersIsKeptAsideAndStartedAnew) {
  WriteWhole(dir_ / "games/a.pgn", "[Event \"A\"]\r\n");
  const std::string old = LinePattern("0", "15", "1", "2", "13", ".*");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::uintmax_t size;
  };
  const Case cases[] = {
      {"no permissions", [](const std::string& log) { ::chmod(log.c_str(), 0); }, 0},
      {"past the most a log holds",
       [](const std::string& log) { fs::resize_file(log, std::uintmax_t{65} << 20); },
       std::uintmax_t{65} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "tools/Amassed.pgn");
    fs::remove(LogName() + ".bad");
    WriteWhole(LogName(), "");
    c.make(LogName());
    const std::uintmax_t size = fs::file_size(LogName());
    EXPECT_TRUE(testing::InChildAsOrdinaryUser(dir_.path(), [&] {
      ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      return Drop("a.pgn").find(" 1 games appended") != std::string::npos;
    }));
    EXPECT_EQ(size, c.size);
    ASSERT_TRUE(fs::exists(LogName() + ".bad"));
    EXPECT_EQ(fs::file_size(LogName() + ".bad"), c.size);
    EXPECT_TRUE(std::regex_match(Log(), std::regex(old))) << Log();
  }
}

// Another user's log is neither read nor written: a line it holds of this very file is not
// taken as this user's drop (under bypass the file is appended), and it keeps its bytes.
TEST_F(DropLogTest, AnotherUsersLogIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log to another user";
  WriteWhole(dir_ / "games/a.pgn", "[Event \"A\"]\r\n");
  Drop("a.pgn");
  const std::string theirs = Log();
  ASSERT_EQ(::chown(LogName().c_str(), 65533, 65533), 0);
  const std::string out = Drop("a.pgn");
  EXPECT_NE(out.find(" 1 games appended"), std::string::npos) << out;
  EXPECT_EQ(Log(), theirs);
  EXPECT_EQ(ReadWhole(dir_ / "tools/Amassed.pgn"), "\r\n[Event \"A\"]\r\n\r\n[Event \"A\"]\r\n");
  // This user's own, the same file is known again.
  ASSERT_EQ(::chown(LogName().c_str(), 0, 0), 0);
  std::string again = Drop("a.pgn");
  again.erase(std::remove(again.begin(), again.end(), '\n'), again.end());  // as wrapped
  EXPECT_NE(again.find("already; it was not appended again."), std::string::npos) << again;
}

// A drop the collection can no longer hold (it was cut back), or a drop into another file of
// its name (erased and made again), is not taken for one it holds: the same file is appended
// again.
TEST_F(DropLogTest, ADropTheCollectionNoLongerHoldsIsNotNoticed) {
  WriteWhole(dir_ / "games/a.pgn", "[Event \"A\"]\r\n");
  WriteWhole(dir_ / "tools/Amassed.pgn", "old\r\n");
  Drop("a.pgn");
  WriteWhole(dir_ / "tools/Amassed.pgn", "old\r\n\r\n[Event \"A\"]\r");  // one byte short
  EXPECT_NE(Drop("a.pgn").find(" 1 games appended"), std::string::npos);
  WriteWhole(dir_ / "tools/Amassed.pgn", "old\r\n\r\n[Event \"A\"]\r\n");
  EXPECT_EQ(Drop("a.pgn").find(" 1 games appended"), std::string::npos);  // held whole again
  // Erased and made again with the same bytes: another collection, whose drops are not known.
  fs::remove(dir_ / "tools/Amassed.pgn");
  WriteWhole(dir_ / "tools/other", "old\r\n\r\n[Event \"A\"]\r\n");  // not the inode freed
  WriteWhole(dir_ / "tools/Amassed.pgn", "old\r\n\r\n[Event \"A\"]\r\n");
  EXPECT_NE(Drop("a.pgn").find(" 1 games appended"), std::string::npos);
}

// The set-up's overwrite makes a new collection: its log goes with it.
TEST_F(DropLogTest, TheSetUpsOverwriteStartsTheLogAnew) {
  WriteWhole(dir_ / "games/a.pgn", "[Event \"A\"]\r\n");
  Drop("a.pgn");
  ASSERT_TRUE(fs::exists(LogName()));
  testing::ScriptedConsole sc("\no\n\n", dir_ / "tools/amassor");
  testing::FakeClock clock;
  EXPECT_EQ(sc.Run([&](Console& c) { MainRoutine(c, {dir_ / "tools/amassor"}, clock); }), 0);
  EXPECT_FALSE(fs::exists(dir_ / "tools/Amassed.pgn"));
  EXPECT_FALSE(fs::exists(LogName()));
}

// As an ordinary user: the overwrite erases a log of this user's that its mode keeps the user
// from reading, and leaves another user's log as it is.
TEST_F(DropLogTest, TheSetUpsOverwriteErasesOnlyThisUsersLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log to another user";
  for (const uid_t owner : {testing::kOrdinaryUser, uid_t{65533}}) {
    SCOPED_TRACE(owner);
    WriteWhole(dir_ / "tools/Amassed.pgn", "[Event \"A\"]\r\n");
    WriteWhole(LogName(), "theirs\n");
    testing::AsOrdinaryUser(dir_.path());
    ASSERT_EQ(::chown(LogName().c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(LogName().c_str(), 0), 0);
    const int status = testing::ChildStatus([&] {
      if (!testing::BecomeUser(testing::kOrdinaryUser, testing::kOrdinaryUser)) return 2;
      ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      testing::ScriptedConsole sc("\no\n\n", dir_ / "tools/amassor");
      testing::FakeClock clock;
      return sc.Run([&](Console& c) { MainRoutine(c, {dir_ / "tools/amassor"}, clock); });
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(dir_ / "tools/Amassed.pgn"));
    EXPECT_EQ(fs::exists(LogName()), owner != testing::kOrdinaryUser);
    if (fs::exists(LogName())) {
      EXPECT_EQ(ReadWhole(LogName()), "theirs\n");
    }
  }
}

// A drop's line holds the dropped file's fingerprint and the hash of all its bytes, whether
// the copy took them from what it read (a text file, over two MiB too, a UTF-16 file) or they
// were read after it (a compressed file, whose bytes libarchive reads).
TEST_F(DropLogTest, ALineHoldsTheDroppedFilesHashes) {
  std::string big;
  while (big.size() < (3u << 20) + 17) big += "[Event \"Big\"]\r\n1. d4 d5 *\r\n\r\n";
  // "[Event \"G\"]\r\n1. e4 *\r\n" as gzip.compress(..., mtime=0) gives it.
  const std::string gzip(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x8b\x76\x2d\x4b\xcd\x2b\x51\x50\x72\x57\x8a"
      "\xe5\xe5\x32\xd4\x53\x48\x35\x51\xd0\xe2\xe5\x02\x00\xb0\x4c\x9c\xad\x16\x00\x00\x00",
      42);
  const std::string utf16("\xFF\xFE[\0E\0v\0e\0n\0t\0 \0\"\0U\0\"\0]\0\r\0\n\0", 28);
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"small.pgn", "[Event \"A\"]\n"},
        {"big.pgn", big},
        {"utf16.pgn", utf16},
        {"g.pgn.gz", gzip}}) {
    SCOPED_TRACE(name);
    WriteWhole(dir_ / ("games/" + name), bytes);
    EXPECT_NE(Drop(name).find(" games appended"), std::string::npos);
    const DropLogContents log = ReadDropLog(dir_ / "tools/Amassed.pgn");
    ASSERT_FALSE(log.drops.empty());
    File file;
    ASSERT_EQ(File::OpenReadRegular(dir_ / ("games/" + name), file), kIoOk);
    DropFingerprint fingerprint;
    std::uint64_t content = 0;
    ASSERT_EQ(FingerprintOf(file, fingerprint), kIoOk);
    ASSERT_EQ(ContentHashOf(file, bytes.size(), HashKind::current, content), kIoOk);
    EXPECT_EQ(log.drops.back().fingerprint, fingerprint);
    EXPECT_EQ(log.drops.back().content, content);
    EXPECT_EQ(content, StreamHashOf(bytes.data(), bytes.size()));
  }
}

// A line of the log's first hashes (a BLAKE2b fingerprint, the four-lane content hash), as the
// program wrote them before, is read, not taken for damage, and still notices its download.
TEST_F(DropLogTest, ALineOfTheFirstHashesStillNoticesItsDownload) {
  const std::string game = "[Event \"A\"]\r\n";
  WriteWhole(dir_ / "games/a.pgn", game);
  WriteWhole(dir_ / "tools/Amassed.pgn", "\r\n" + game);
  File dropped;
  File collection;
  ASSERT_EQ(File::OpenReadRegular(dir_ / "games/a.pgn", dropped), kIoOk);
  ASSERT_EQ(File::OpenReadRegular(dir_ / "tools/Amassed.pgn", collection), kIoOk);
  DropFingerprint fingerprint;
  std::uint64_t content = 0;
  ASSERT_EQ(FingerprintOf(dropped, fingerprint, HashKind::first), kIoOk);
  ASSERT_EQ(ContentHashOf(dropped, game.size(), HashKind::first, content), kIoOk);
  const auto hex64 = [](std::uint64_t v) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    return HexDigits(bytes, 8);
  };
  const std::string line =
      "2027-01-01 10:00:00 UTC drop at=0 bytes=15 games=1 lines=2 size=13"
      " fingerprint=" +
      HexDigits(fingerprint.hash.data(), 32) + " hash=" + hex64(content) +
      " file=" + hex64(CollectionKey(collection)) + " name=a.pgn\n";
  WriteWhole(LogName(), line);
  std::string out = Drop("a.pgn");
  out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());  // as wrapped
  EXPECT_NE(out.find("already; it was not appended again."), std::string::npos) << out;
  EXPECT_EQ(ReadWhole(dir_ / "tools/Amassed.pgn"), "\r\n" + game);
  EXPECT_EQ(Log(), line);
  EXPECT_FALSE(fs::exists(LogName() + ".bad"));
}

// The fingerprint covers the size and the first and last MiB (all of a file of at most two),
// of either kind; the first kind's is BLAKE2b over the size (8 bytes, least significant first)
// and those bytes, as the lines written before hold it.
TEST(Fingerprint, SizeAndTheFirstAndLastMiBTellFilesApart) {
  for (const HashKind kind : {HashKind::current, HashKind::first}) {
    SCOPED_TRACE(kind == HashKind::current ? "current" : "first");
    testing::TempFolder dir;
    const std::string big(3 << 20, 'x');
    const auto fingerprint = [&](const std::string& bytes) {
      WriteWhole(dir / "f", bytes);
      File file;
      EXPECT_EQ(File::OpenReadRegular(dir / "f", file), kIoOk);
      DropFingerprint f;
      EXPECT_EQ(FingerprintOf(file, f, kind), kIoOk);
      return f;
    };
    const DropFingerprint base = fingerprint(big);
    EXPECT_EQ(base.size, big.size());
    EXPECT_EQ(base.kind, kind);
    std::string middle = big;
    middle[big.size() / 2] = 'y';
    EXPECT_EQ(fingerprint(middle), base);  // the middle is the content hash's to tell
    for (const std::size_t at :
         {std::size_t{0}, (std::size_t{1} << 20) - 1, big.size() - (1 << 20), big.size() - 1}) {
      std::string changed = big;
      changed[at] = 'y';
      EXPECT_NE(fingerprint(changed), base) << at;
    }
    EXPECT_NE(fingerprint(big + "x"), base);
    std::string small(2 << 20, 's');
    const DropFingerprint smallBase = fingerprint(small);
    small[1 << 20] = 't';  // the middle of a file of two MiB counts
    EXPECT_NE(fingerprint(small), smallBase);
    std::string bytes("\x00\x00\x30\x00\x00\x00\x00\x00", 8);  // 3 MiB
    bytes.append(big, 0, 1 << 20);
    bytes.append(big, big.size() - (1 << 20), 1 << 20);
    if (kind == HashKind::first) {
      EXPECT_EQ(base.hash, Blake2bHash(bytes.data(), bytes.size()));
    } else {
      HashValue expected{};  // XXH3's 16 bytes, then zeros
      const Xxh3HashValue xxh3 = Xxh3Hash128Of(bytes.data(), bytes.size());
      std::copy(xxh3.begin(), xxh3.end(), expected.begin());
      EXPECT_EQ(base.hash, expected);
      // As the log's lines hold it: XXH3-128 of 05 00 00 00 00 00 00 00 "12345".
      EXPECT_EQ(HexDigits(fingerprint("12345").hash.data(), base.hashBytes()),
                "bc8c71d72888ee0fcd5ae13c33569f51");
    }
  }
}

// The hashes the copy takes from the bytes it reads, piece by piece with their offsets, are
// those read from the file itself, on both sides of two MiB.
TEST(Fingerprint, TheCopysHashesAreThoseOfTheFile) {
  testing::TempFolder dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{2} << 20,
                                 (std::size_t{2} << 20) + 1, (std::size_t{3} << 20) + 17}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
    WriteWhole(dir / "f", bytes);
    File file;
    ASSERT_EQ(File::OpenReadRegular(dir / "f", file), kIoOk);
    DropFingerprint read;
    std::uint64_t content = 0;
    ASSERT_EQ(FingerprintOf(file, read), kIoOk);
    ASSERT_EQ(ContentHashOf(file, size, HashKind::current, content), kIoOk);
    for (const std::size_t piece : {std::size_t{16384}, std::size_t{1000003}}) {
      DroppedFileHashes taken(size);
      for (std::size_t at = 0; at < size; at += piece) {
        taken.Take(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                   std::min(piece, size - at));
      }
      EXPECT_TRUE(taken.complete()) << size;
      EXPECT_EQ(taken.Fingerprint(), read) << size << " in pieces of " << piece;
      EXPECT_EQ(taken.Content(), content) << size << " in pieces of " << piece;
    }
    DroppedFileHashes shorter(size + 1);
    shorter.Take(reinterpret_cast<const unsigned char*>(bytes.data()), size);
    EXPECT_FALSE(shorter.complete()) << size;
  }
}

TEST(ContentHashTest, EveryByteCountsHoweverTheyAreGiven) {
  std::string bytes(1000, 'a');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ContentHash whole;
  whole.Update(bytes.data(), bytes.size());
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{32}, std::size_t{33}}) {
    ContentHash pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      pieces.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(pieces.Value(), whole.Value()) << piece;
  }
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{31}, std::size_t{500}, std::size_t{999}}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    ContentHash other;
    other.Update(changed.data(), changed.size());
    EXPECT_NE(other.Value(), whole.Value()) << at;
  }
  ContentHash shorter;
  shorter.Update(bytes.data(), bytes.size() - 1);
  EXPECT_NE(shorter.Value(), whole.Value());
}

}  // namespace
}  // namespace amassor
