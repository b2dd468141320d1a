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
        "EOF\n"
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
  } cases[] = {
      {"one.zip", " Inside: one.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"rounds.zip", " Inside: r2.pgn, r1.PGN", kGame2Copied + kGame1Copied,
       " 2 games appended to Amassed.pgn"},
      {"texts.zip", " Inside: notes.txt", "a\r\nb\r\n", " 3 lines appended to Amassed.pgn"},
      {"one.7z", " Inside: one.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      // Names beyond ASCII, as each format stores them (UTF-8 flag, UTF-16, a pax header).
      {"names.zip", " Inside: Caf\xC3\xA9.pgn, \xD1\x84.pgn", kGame1Copied + kGame2Copied,
       " 2 games appended to Amassed.pgn"},
      {"names.7z", " Inside: Caf\xC3\xA9.pgn", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"names.tar", " Inside: a tar archive", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.gz", " Inside: a gzip stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.bz2", " Inside: a bzip2 stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.xz", " Inside: an xz stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"one.pgn.zst", " Inside: a zstd stream", kGame1Copied, " 1 games appended to Amassed.pgn"},
      {"games.tar.gz", " Inside: a tar archive", kGame2Copied + kGame1Copied,
       " 2 games appended to Amassed.pgn"},
      {"le.pgn", "", "[Event \"Caf\xC3\xA9\"]\r\n", " 1 games appended to Amassed.pgn"},
      {"be.pgn", "", "[Event \"Caf\xC3\xA9\"]\r\n", " 1 games appended to Amassed.pgn"},
  };
  for (const auto& c : cases) {
    WriteWhole(destination_, kOld);
    EXPECT_EQ(Drop("y\n", c.name), kReturnedNormally) << c.name;
    std::vector<std::string> rows = {"", " Amassor is copying,", "", Copying(c.name)};
    if (!c.inside.empty()) rows.push_back(c.inside);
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
      // Found only while reading the stream: the separator written meanwhile goes again.
      {"pictures.tar.zst",
       " " + games + "pictures.tar.zst holds no PGN or text file; nothing was appended"},
      // A whole stream of nothing is no read fault.
      {"empty.pgn.gz",
       " " + games + "empty.pgn.gz holds no PGN or text file; nothing was appended"},
      {"empty.pgn.xz",
       " " + games + "empty.pgn.xz holds no PGN or text file; nothing was appended"},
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

TEST_F(DropArchiveTest, CorruptTruncatedAndBadUtf16AreReadFaultsUndone) {
  for (const char* name : {"corrupt.zip", "cut.pgn.gz", "head.pgn.gz", "bad16.pgn"}) {
    WriteWhole(destination_, kOld);
    record_.bypassPrompts = 1;
    ::testing::internal::CaptureStderr();
    const int code = Drop("", name);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitFatalBox) << name;
    EXPECT_EQ(err, "An I/O error has occurred at 349. The result code is 100\n") << name;
    EXPECT_EQ(ReadWhole(destination_), kOld) << name;
  }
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
