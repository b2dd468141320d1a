// Dropping archives, compressed files, UTF-16 text and other binaries through the scripted
// console: the screen and the collection's bytes for each, and on every failure the collection
// exactly as it was. The archives are made here (Python's zipfile, gzip, bz2 and lzma; zstd,
// 7z and tar through bsdtar).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "console/program_end.h"
#include "content/archive_memory.h"
#include "dialogue/prompts.h"
#include "drop/drop_run.h"
#include "run/run_state.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/call_faults.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::DropFolderTest;
using testing::kReturnedNormally;
using testing::ReadWhole;
using testing::ScriptedConsole;
using testing::WriteWhole;

const std::string kOld =
    "[Event \"Old\"]\r\n1. e4 *\r\n\x1A"
    "kept after the mark";
const std::string kOldKept = "[Event \"Old\"]\r\n1. e4 *\r\n";
const std::string kGame1 = "[Event \"One\"]\n1. e4 e5\n";
const std::string kGame1Copied = "[Event \"One\"]\r\n1. e4 e5\r\n";
const std::string kGame2 = "[Event \"Two\"]\r\n1. d4 d5";
const std::string kGame2Copied = "[Event \"Two\"]\r\n1. d4 d5\r\n";

class DropArchiveTest : public DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    fs::create_directory(dir_ / "games");
    destination_ = Path("Amassed.pgn");
    DefaultSettings(record_);
    record_.setupDone = 1;
    record_.destination = destination_;
    WriteWhole(Path("games/one.pgn"), kGame1);
    WriteWhole(Path("games/two.pgn"), kGame2);
    WriteWhole(Path("games/readme.txt"), "Read me\n");
    WriteWhole(Path("games/logo.png"), std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    // The archives: each kind, and the faults.
    Shell(
        "python3 - <<'EOF'\n"
        "import zipfile, gzip, bz2, lzma\n"
        "one = open('one.pgn', 'rb').read()\n"
        "two = open('two.pgn', 'rb').read()\n"
        "png = open('logo.png', 'rb').read()\n"
        "with zipfile.ZipFile('one.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "  z.writestr('one.pgn', one)\n"
        "with zipfile.ZipFile('rounds.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "  z.writestr('readme.txt', b'Read me\\n')\n"
        "  z.writestr('r2.pgn', two)\n"
        "  z.writestr('r1.PGN', one)\n"
        "with zipfile.ZipFile('texts.zip', 'w') as z:\n"
        "  z.writestr('logo.png', png)\n"
        "  z.writestr('notes.txt', b'a\\nb')\n"
        "with zipfile.ZipFile('names.zip', 'w') as z:\n"
        "  z.writestr('Caf\\u00e9.pgn', one)\n"
        "  z.writestr('\\u0444.pgn', two)\n"
        "with zipfile.ZipFile('pictures.zip', 'w') as z:\n"
        "  z.writestr('logo.png', png)\n"
        "open('one.pgn.gz', 'wb').write(gzip.compress(one))\n"
        "open('one.pgn.bz2', 'wb').write(bz2.compress(one))\n"
        "open('one.pgn.xz', 'wb').write(lzma.compress(one))\n"
        "open('le.pgn', 'wb').write('\\ufeff[Event \"Caf\\u00e9\"]\\n'.encode('utf-16-le'))\n"
        "open('be.pgn', 'wb').write('\\ufeff[Event \"Caf\\u00e9\"]\\n'.encode('utf-16-be'))\n"
        "open('bad16.pgn', 'wb').write('\\ufeffab'.encode('utf-16-le') + b'\\x00\\xdc')\n"
        "big = b''.join(b'[Event \"%d\"]\\n1. e4\\n' % (i * 7919) for i in range(5000))\n"
        "with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "  z.writestr('big.pgn', big)\n"
        "b = bytearray(open('big.zip', 'rb').read())\n"
        "b[300] ^= 0x55\n"
        "open('corrupt.zip', 'wb').write(b)\n"
        "g = gzip.compress(big)\n"
        "open('cut.pgn.gz', 'wb').write(g[:len(g) // 2])\n"
        "open('head.pgn.gz', 'wb').write(g[:10])\n"
        "open('empty.pgn.gz', 'wb').write(gzip.compress(b''))\n"
        "open('empty.pgn.xz', 'wb').write(lzma.compress(b''))\n"
        // A stored member whose CRC no longer matches; a stream damaged past the question's
        // look at its first bytes; a window over the limit.
        "with zipfile.ZipFile('badcrc.zip', 'w') as z:\n"
        "  z.writestr('big.pgn', big)\n"
        "b = bytearray(open('badcrc.zip', 'rb').read())\n"
        "b[14] ^= 1\n"
        "b[b.rindex(b'PK\\x01\\x02') + 16] ^= 1\n"
        "open('badcrc.zip', 'wb').write(b)\n"
        "open('big.pgn', 'wb').write(big)\n"
        "g = gzip.compress(big * 40)\n"
        "open('late.pgn.gz', 'wb').write(g[:len(g) * 3 // 4])\n"
        "open('window.xz', 'wb').write(lzma.compress(one, filters=[{'id': lzma.FILTER_LZMA2, "
        "'dict_size': 192 << 20}]))\n"
        // One solid 7z block of two members, damaged where the second one's first read finds
        // it (no decoder is set up for it, as for a method libarchive does not know).
        "import random, subprocess\n"
        "r = random.Random(1)\n"
        "open('a1.pgn', 'w').write(''.join('[Event \"%d\"]\\n1. e4 %d\\n' % (i, r.randint(0, "
        "10**9)) for i in range(6000)))\n"
        "open('b1.pgn', 'w').write(''.join('[Event \"B%d\"]\\n1. d4 %d\\n' % (i, r.randint(0, "
        "10**9)) for i in range(6000)))\n"
        "subprocess.run(['7zz', 'a', '-bso0', '-bsp0', '-ms=on', 'solid.7z', 'a1.pgn', 'b1.pgn'], "
        "check=True)\n"
        "b = bytearray(open('solid.7z', 'rb').read())\n"
        "b[32 + (len(b) - 232) * 60 // 100] ^= 0x55\n"
        "open('corrupt-solid.7z', 'wb').write(b)\n"
        "EOF\n"
        // Deflate64 (Windows' own zip for large files) and 7-Zip's ARM64 filter.
        "7zz a -bso0 -bsp0 -tzip -mm=Deflate64 d64.zip big.pgn && "
        "7zz a -bso0 -bsp0 -mf=ARM64 arm.7z one.pgn && "
        "zstd -q one.pgn -o one.pgn.zst && bsdtar --format 7zip -cf one.7z readme.txt one.pgn && "
        "bsdtar -czf games.tar.gz readme.txt two.pgn one.pgn && "
        "bsdtar --zstd -cf pictures.tar.zst logo.png && "
        "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw -cf enc.zip "
        "one.pgn && mkdir names && cp one.pgn 'names/Caf\xC3\xA9.pgn' && cd names && "
        "LC_ALL=C.UTF-8 bsdtar --format 7zip -cf ../names.7z 'Caf\xC3\xA9.pgn' && "
        "LC_ALL=C.UTF-8 bsdtar --format pax -cf ../names.tar 'Caf\xC3\xA9.pgn' && cd .. && "
        // 7z with an encrypted member, and with its header (the member names) encrypted too.
        "7zz a -bso0 -bsp0 -ppw enc.7z one.pgn && 7zz a -bso0 -bsp0 -ppw -mhe=on hidden.7z "
        "one.pgn && "
        // A 7z split into two pieces by bytes, as archivers split an archive into volumes.
        "bsdtar --format 7zip -cf split.7z readme.txt one.pgn two.pgn && "
        "head -c 100 split.7z > split.7z.001 && tail -c +101 split.7z > split.7z.002");
  }

  void Shell(const std::string& command) {
    const std::string line = "cd '" + Path("games") + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0);
  }

  int Drop(const std::string& keys, const std::string& name) {
    console_ = std::make_unique<ScriptedConsole>(keys);
    state_ = RunState{};
    state_.droppedName = Path("games/" + name);
    return console_->Run([&](Console& c) {
      SetupConsole(c);
      DropRun(c, state_, record_, clock_);
      c.WriteLn();
      ReportAppended(c, state_, record_.destination);
    });
  }
  std::vector<std::string> Rows() const { return console_->Rows(); }
  // The screen's rows joined: a long message wraps.
  std::string Screen() const {
    std::string all;
    for (const std::string& row : Rows()) all += row;
    return all;
  }
  std::string Copying(const std::string& name) const {
    return " " + Path("games/" + name) + " to " + destination_;
  }

  std::string destination_;
  RunRec record_{};
  RunState state_;
  testing::FakeClock clock_;
  std::unique_ptr<ScriptedConsole> console_;
};

TEST_F(DropArchiveTest, EachKindAppendsItsChosenMembersUnderOneSeparator) {
  const struct {
    std::string name;
    std::string inside;  // the line under the copying line; empty: none
    std::string appended;
    std::string summary;
    std::string leftOut = {};  // the line under it; empty: none
  } cases[] = {
      {"one.zip", " Inside: one.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"rounds.zip", " Inside: r2.pgn, r1.PGN", kGame2Copied + kGame1Copied,
       " 2 games appended to Amassed.pgn"},
      {"texts.zip", " Inside: notes.txt", "a\r\nb\r\n", " 3 lines appended to Amassed.pgn",
       " Left out: logo.png (not text)"},
      {"one.7z", " Inside: one.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      // Names beyond ASCII, as each format stores them (UTF-8 flag, UTF-16, a pax header).
      {"names.zip", " Inside: Caf\xC3\xA9.pgn, \xD1\x84.pgn", kGame1Copied + kGame2Copied,
       " 2 games appended to Amassed.pgn"},
      {"names.7z", " Inside: Caf\xC3\xA9.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"names.tar", " Inside: Caf\xC3\xA9.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.gz", " Inside: a gzip stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.bz2", " Inside: a bzip2 stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.xz", " Inside: an xz stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.zst", " Inside: a zstd stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"games.tar.gz", " Inside: two.pgn, one.pgn", kGame2Copied + kGame1Copied,
       " 2 games appended to Amassed.pgn"},
      // A compressed stream of nothing is an empty file: one empty line.
      {"empty.pgn.gz", " Inside: a gzip stream", "\r\n", " 2 lines appended to Amassed.pgn"},
      {"empty.pgn.xz", " Inside: an xz stream", "\r\n", " 2 lines appended to Amassed.pgn"},
      {"le.pgn", "", "[Event \"Caf\xC3\xA9\"]\r\n", " 1 games appended to Amassed.pgn"},
      {"be.pgn", "", "[Event \"Caf\xC3\xA9\"]\r\n", " 1 games appended to Amassed.pgn"},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    EXPECT_EQ(Drop("y\n", c.name), kReturnedNormally) << c.name;
    std::vector<std::string> rows = {"", " Amassor is copying,", "", Copying(c.name)};
    if (!c.inside.empty()) rows.push_back(c.inside);
    if (!c.leftOut.empty()) rows.push_back(c.leftOut);
    for (const std::string& row :
         {std::string(), std::string(" Is this correct? y/n > y"), std::string(), std::string(),
          std::string(), c.summary, std::string()}) {
      rows.push_back(row);
    }
    EXPECT_EQ(Rows(), rows) << c.name;
    EXPECT_EQ(ReadWhole(destination_), kOldKept + "\r\n" + c.appended) << c.name;
  }
}

// A quarter of a million empty members, each one empty line after the separator, the
// collection whole.
TEST_F(DropArchiveTest, AQuarterMillionEmptyMembersAppendWhole) {
  Shell("python3 '" AMASSOR_SOURCE_DIR
        "/tests/support/hostile_archives.py' empty-members 7z 262144 .pgn empty.7z");
  WriteWhole(destination_, kOld);
  record_.bypassPrompts = 1;
  EXPECT_EQ(Drop("", "empty.7z"), kReturnedNormally);
  EXPECT_NE(Screen().find(" 262145 lines appended to Amassed.pgn"), std::string::npos) << Screen();
  std::string appended;
  for (int i = 0; i < 262144; ++i) appended += "\r\n";
  EXPECT_TRUE(ReadWhole(destination_) == kOldKept + "\r\n" + appended);
}

// More memory than the budget allows, found in the index (a 7z header listing 20 million
// files) or only while copying (a tar member whose name is a megabyte long, after a member that
// went in): a fatal error that says so, the collection as it was.
TEST_F(DropArchiveTest, AnArchiveNeedingMoreMemoryThanAllowedEndsWithTheCollectionAsItWas) {
  if (!kArchiveAllocationsCounted) {
    GTEST_SKIP() << "needs the counting allocator of the static archive libraries; a build with "
                    "the system's libarchive holds the budget by a limit on the process's data";
  }
  Shell("python3 '" AMASSOR_SOURCE_DIR
        "/tests/support/hostile_archives.py' 7z-entries 20000000 entries.7z && "
        "python3 - <<'EOF'\n"
        "import tarfile, io, gzip\n"
        "out = io.BytesIO()\n"
        "with tarfile.open(fileobj=out, mode='w', format=tarfile.GNU_FORMAT) as t:\n"
        "  for name, data in (('a.pgn', open('one.pgn', 'rb').read()),\n"
        "                     ('b' * 1000000 + '.pgn', open('two.pgn', 'rb').read())):\n"
        "    info = tarfile.TarInfo(name)\n"
        "    info.size = len(data)\n"
        "    t.addfile(info, io.BytesIO(data))\n"
        "open('long-name.tar.gz', 'wb').write(gzip.compress(out.getvalue()))\n"
        "EOF");
  const struct {
    std::string name;
    std::uint64_t budget;  // 0: the program's own
  } cases[] = {{"entries.7z", 0}, {"long-name.tar.gz", 3 * 1024 * 1024}};
  for (const auto& c : cases) {
    ArchiveMemory::SetBudgetForTesting(c.budget);
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = 1;
    EXPECT_EQ(Drop("\n", c.name), 0) << c.name;
    ArchiveMemory::SetBudgetForTesting(0);
    EXPECT_NE(Screen().find("Terminating Error:  " + Path("games/" + c.name) +
                            " needs more memory than Amassor allows to read it; nothing was "
                            "appendedPress Enter"),
              std::string::npos)
        << c.name << "\n"
        << Screen();
    EXPECT_EQ(ReadWhole(destination_), kOld) << c.name;
  }
}

TEST_F(DropArchiveTest, ArchivesThatCannotBeAppendedEndAsFatalErrorsWithTheCollectionAsItWas) {
  const std::string games = Path("games/");
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"pictures.zip",
       " " + games + "pictures.zip holds no PGN or text file; nothing was appended"},
      {"enc.zip", " one.pgn in " + games + "enc.zip is encrypted; nothing was appended"},
      {"enc.7z", " one.pgn in " + games + "enc.7z is encrypted; nothing was appended"},
      // No member name can be read.
      {"hidden.7z", " " + games + "hidden.7z is encrypted; nothing was appended"},
      {"split.7z.001",
       " " + games + "split.7z.001 is one part of a multi-volume archive; nothing was appended"},
      // A later piece holds no archive's signature: another binary.
      {"split.7z.002",
       " " + games + "split.7z.002 does not look like a text file; nothing was appended"},
      {"pictures.tar.zst",
       " " + games + "pictures.tar.zst holds no PGN or text file; nothing was appended"},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = 1;
    EXPECT_EQ(Drop("\n", c.name), 0) << c.name;
    EXPECT_NE(Screen().find("Terminating Error: " + c.message + "Press Enter"), std::string::npos)
        << c.name << "\n"
        << Screen();
    EXPECT_EQ(ReadWhole(destination_), kOld) << c.name;
  }
}

// Each class of failure the archive reader meets ends as a terminating error that names the file
// and the cause (libarchive's reason in the parenthesis), the collection as it was; where the
// copy had begun, after the line that says so. Only the disk's own read fault keeps the I/O
// error, as a plain file's does.
TEST_F(DropArchiveTest, EachFailureOfAnArchiveNamesTheFileAndItsCause) {
  const std::string games = Path("games/");
  const std::string damaged = " is damaged or incomplete (";
  const std::string method = " uses a compression method Amassor cannot read (";
  const struct {
    const char* name;
    std::string message;  // up to the reason
    bool copyBegun;
  } cases[] = {
      {"cut.pgn.gz", damaged, false},        // truncated
      {"head.pgn.gz", damaged, false},       // cut inside its header
      {"badcrc.zip", damaged, true},         // a CRC that does not match (known at its end)
      {"corrupt.zip", damaged, false},       // deflate data that does not decode
      {"late.pgn.gz", damaged, true},        // truncated past its first 64 KiB
      {"d64.zip", method, false},            // Deflate64
      {"arm.7z", method, false},             // 7-Zip's ARM64 filter
      {"corrupt-solid.7z", damaged, false},  // a later member of a solid block
      {"window.xz", " needs more than 128 MiB of memory to unpack; nothing was appended", false},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = 1;
    EXPECT_EQ(Drop("\n", c.name), 0) << c.name;
    const std::string screen = Screen();
    EXPECT_NE(screen.find("Terminating Error:  " + games + c.name + c.message), std::string::npos)
        << c.name << "\n"
        << screen;
    const std::string undo = " Nothing was appended: " + destination_ + " is as it was.";
    EXPECT_EQ(screen.find(undo + "Terminating Error: ") != std::string::npos, c.copyBegun)
        << c.name << "\n"
        << screen;
    // The reason is libarchive's, as outside text; the message ends as its own.
    if (c.message.back() == '(') {
      EXPECT_NE(screen.find("); nothing was appendedPress Enter"), std::string::npos) << screen;
    }
    EXPECT_EQ(ReadWhole(destination_), kOld) << c.name;
  }
  // A read of the dropped file itself that fails (the disk): the I/O error of the copy's reads.
  WriteWhole(destination_, kOld);
  ::testing::internal::CaptureStderr();
  int code;
  {
    testing::SystemCallFaults faults({.failAt = 2, .failLater = true, .only = "pread"});
    code = Drop("", "one.pgn.gz");
  }
  EXPECT_EQ(code, kExitFatalBox);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "An I/O error has occurred at 349. The result code is 100\n");
  EXPECT_EQ(ReadWhole(destination_), kOld);
  // A UTF-16 file that is no valid UTF-16 is a plain file's read fault.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Drop("", "bad16.pgn"), kExitFatalBox);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "An I/O error has occurred at 349. The result code is 100\n");
  EXPECT_EQ(ReadWhole(destination_), kOld);
}

// A binary in a format known by its signature but not read is said so, in place of the binary
// question: one of each, made by bsdtar and lz4 where they write it, by hand where none does.
TEST_F(DropArchiveTest, AFormatKnownButNotReadIsNamedInPlaceOfTheQuestion) {
  Shell(
      "bsdtar --format iso9660 -cf games.iso one.pgn && bsdtar --format xar -cf games.xar one.pgn "
      "&& bsdtar --format newc -cf games.cpio one.pgn && bsdtar --format ar -cf games.a logo.png "
      "&& lz4 -q one.pgn one.pgn.lz4 && python3 - <<'EOF'\n"
      "import struct\n"
      "open('games.cab', 'wb').write(b'MSCF' + bytes(4) + struct.pack('<I', 60) + bytes(48))\n"
      "open('games.lzh', 'wb').write(b'\\x22\\x00-lh5-' + struct.pack('<II', 10, 20) + bytes(20))\n"
      "open('games.rpm', 'wb').write(b'\\xed\\xab\\xee\\xdb\\x03\\x00' + bytes(90))\n"
      "EOF");
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {
      {"one.pgn.lz4", "LZ4"}, {"games.iso", "ISO 9660"}, {"games.cab", "CAB"}, {"games.lzh", "LHA"},
      {"games.xar", "XAR"},   {"games.cpio", "cpio"},    {"games.a", "ar"},    {"games.rpm", "RPM"},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = 0;
    EXPECT_EQ(Drop("\n", c.name), 0) << c.name;
    const std::string message = " " + Path("games/") + c.name + " is a " + c.kind +
                                " file, which Amassor cannot read; nothing was appended";
    EXPECT_NE(Screen().find("Terminating Error: " + message + "Press Enter"), std::string::npos)
        << c.name << "\n"
        << Screen();
    EXPECT_EQ(Screen().find("y/n"), std::string::npos) << c.name;
    EXPECT_EQ(ReadWhole(destination_), kOld) << c.name;
  }
}

// A copy that stops at an end mark with text after it says so under the summary, for a
// dropped file and for each member so stopped, under bypass too (before the flash).
TEST_F(DropArchiveTest, AnEndMarkWithTextAfterItIsSaidUnderTheSummary) {
  const std::string dos = "[Event \"A\"]\r\n1. e4 *\r\n\x1A";
  WriteWhole(Path("games/joined.pgn"), dos + dos);
  Shell(
      "python3 - <<'EOF'\n"
      "import zipfile\n"
      "dos = b'[Event \"A\"]\\r\\n1. e4 *\\r\\n\\x1a'\n"
      "with zipfile.ZipFile('marks.zip', 'w') as z:\n"
      "  z.writestr('r1.pgn', dos + b'more')\n"
      "  z.writestr('r2.pgn', dos + b'\\x1a\\x1a  \\r\\n')\n"
      "  z.writestr('r3.pgn', b'x\\r\\ny\\r\\nz\\x1a' + dos)\n"
      "EOF");
  const std::string note = " The copy stopped at an end-of-file mark (0x1A) in line ";
  const struct {
    const char* name;
    std::string said;  // what follows the summary (the rows joined)
  } cases[] = {
      {"joined.pgn", note + "3 of " + Path("games/joined.pgn") + "; the 23 bytes after it were " +
                         "not appended."},
      // Padding after the mark says nothing (r2.pgn).
      {"marks.zip", note + "3 of r1.pgn; the 4 bytes after it were not appended." + note +
                        "3 of r3.pgn; the 23 bytes after it were not appended."},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = 1;
    EXPECT_EQ(Drop("", c.name), kReturnedNormally) << c.name;
    const std::string summary = " games appended to Amassed.pgn";
    const std::string screen = Screen();
    ASSERT_NE(screen.find(summary), std::string::npos) << screen;
    EXPECT_EQ(screen.substr(screen.find(summary) + summary.size()), c.said) << c.name;
    EXPECT_EQ(Rows().back(), "");
  }
}

// A drop that ends without appending takes away the collection it created: every refusal
// before the question, and a read fault found there. An answer of no keeps the empty file.
TEST_F(DropArchiveTest, ARefusalIntoANewCollectionLeavesNothingBehind) {
  const struct {
    const char* name;
    bool bypass;
    const char* keys;
  } cases[] = {
      {"pictures.zip", false, "\n"},
      {"enc.zip", false, "\n"},
      {"split.7z.001", false, "\n"},
      {"logo.png", true, "\n"},
      // Its first gzip header cut short: a read fault before the question.
      {"head.pgn.gz", false, ""},
  };
  for (const auto& c : cases) {
    std::remove(destination_.c_str());
    record_.bypassPrompts = c.bypass ? 1 : 0;
    ::testing::internal::CaptureStderr();
    Drop(c.keys, c.name);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(destination_)) << c.name << "\n" << Screen();
  }
  std::remove(destination_.c_str());
  record_.bypassPrompts = 0;
  Drop("n\n\n", "one.zip");
  EXPECT_TRUE(fs::exists(destination_));
  EXPECT_EQ(ReadWhole(destination_), "");
}

TEST_F(DropArchiveTest, AnotherBinaryIsAppendedOnlyWhenTheUserSaysSo) {
  const std::string question =
      " " + Path("games/logo.png") + " does not look like a text file. Append it anyway? y/n > ";
  // No: the run ends as a declined drop does, nothing written.
  WriteWhole(destination_, kOld);
  EXPECT_NE(Drop("n\n\n", "logo.png"), kReturnedNormally);
  std::vector<std::string> rows = Rows();
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], question + "n");
  EXPECT_EQ(ReadWhole(destination_), kOld);
  // Yes, then yes to the usual question: its bytes go in as a plain file's do.
  EXPECT_EQ(Drop("y\ny\n", "logo.png"), kReturnedNormally);
  rows = Rows();
  ASSERT_GE(rows.size(), 8u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[5], question + "y");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], " Is this correct? y/n > y");
  EXPECT_EQ(ReadWhole(destination_),
            kOldKept + "\r\n\x89PNG\r\n");  // 0x1A ends the data
  // Bypassed: a fatal error, nothing written.
  WriteWhole(destination_, kOld);
  record_.bypassPrompts = 1;
  EXPECT_EQ(Drop("\n", "logo.png"), 0);
  EXPECT_NE(Screen().find("Terminating Error:  " + Path("games/logo.png") +
                          " does not look like a text file; nothing was appendedPress Enter"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(ReadWhole(destination_), kOld);
}

TEST_F(DropArchiveTest, NamesTooLongForAMessageAreCutAndItsOwnWordsStay) {
  // A message holds 255 bytes: a name too long for that keeps its end (the file's own name,
  // after its folders) behind "...", the longest name first, and the message its words.
  const std::string folder(200, 'f');
  const std::string member = std::string(150, 'm') + ".pgn";
  Shell(
      "mkdir " + folder + " d && cp logo.png " + folder + "/ && cp one.pgn d/" + member +
      " && cd d && bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw -cf ../" +
      folder + "/enc.zip " + member);
  const struct {
    std::string name;
    bool bypass;
    std::string keys;
    std::string message;  // how it begins and ends; the name's end fills the rest
    std::string words;
  } cases[] = {
      {"logo.png", false, "n\n\n", " ...",
       "/logo.png does not look like a text file. Append it anyway? y/n > "},
      {"logo.png", true, "\n", " ...",
       "/logo.png does not look like a text file; nothing was appended"},
      // The archive's path is the longer name: the member's stays whole.
      {"enc.zip", true, "\n", " " + member + " in ...",
       "/enc.zip is encrypted; nothing was appended"},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = c.bypass ? 1 : 0;
    Drop(c.keys, folder + "/" + c.name);
    const std::string screen = Screen();
    const std::size_t end = screen.find(c.words);
    ASSERT_NE(end, std::string::npos) << c.name << "\n" << screen;
    const std::string head = c.bypass ? "Terminating Error: " : "Amassed.pgn";
    const std::size_t start = screen.find(head) + head.size();
    const std::string message = screen.substr(start, end + c.words.size() - start);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_LE(message.size(), 255u) << message;
    EXPECT_GE(message.size(), 253u) << message;  // as much of the name as fits
    if (c.bypass) {
      EXPECT_NE(screen.find(message + "Press Enter"), std::string::npos) << screen;
    }
    EXPECT_EQ(ReadWhole(destination_), kOld) << c.name;
  }
}

}  // namespace
}  // namespace amassor
