// The settings file: loading the known good, outdated, damaged and oversized files with their
// notices, the fatal short read, and saving byte for byte, atomically, without touching the
// caller's record, and leaving no temporary file behind when it fails.
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/call_faults.h"
#ifndef _WIN32
#include "support/posix/program_copy.h"
#endif
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using amassor::testing::Defaults;
using amassor::testing::Image;
using amassor::testing::kDefaultLine;
using amassor::testing::kReturnedNormally;
using amassor::testing::LineCutAt;
using amassor::testing::LineOfImage;
using amassor::testing::LineWithVersionMark;
using amassor::testing::ReadWhole;
using amassor::testing::ScriptedConsole;
using amassor::testing::TempFolder;
using amassor::testing::WriteWhole;

const std::string kCrLf = "\r\n";

// A record that is not the defaults, to see that a failed load leaves it alone.
RunRec Marked() {
  RunRec r = Defaults();
  r.destination = "/games/marked.pgn";
  r.flashTime = 55;
  r.escapes[2] = 9;
  return r;
}

// Every field a run may change.
constexpr unsigned kEveryField = kSetUpFields | kFieldFlashTime;

// Saves the record as a run that decides every field does (over no usable file the record is
// written whole); true when the file now holds it.
bool SaveWhole(std::string_view settingsPath, const RunRec& record) {
  return SaveSettings(settingsPath, record, record, kEveryField, true) != StoreOutcome::failed;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  std::string Ini() const { return dir / "Amassor.INI"; }

  // Loads through a scripted console that answers every pause with Enter.
  struct Loaded {
    bool result = false;
    int exit = kReturnedNormally;
    std::string output;
    std::vector<std::string> rows;
    int bells = 0;
  };
  Loaded Load(RunRec& record) {
    ScriptedConsole sc("\n\n\n");
    Loaded out;
    out.exit = sc.Run([&](Console& con) { out.result = LoadSettings(con, Ini(), record); });
    out.output = sc.backend.output;
    out.rows = sc.Rows();
    out.bells = sc.backend.bells;
    return out;
  }

  TempFolder dir;
};

TEST_F(SettingsFileTest, UnusableFilesGiveTheirNoticeAndLeaveTheRecord) {
  const std::string otherVersion = LineWithVersionMark("@1.6") + kCrLf;
  // The line ends inside the destination: it has the mark, but is short.
  const std::string zeroCut = LineCutAt(20) + kCrLf;
  struct Case {
    const char* what;
    std::string content;
    const char* notice;
  };
  const Case cases[] = {
      {"empty", "", " defaults will be set (new version)"},
      {"one byte", "@", " defaults will be set (new version)"},
      {"CR LF only", kCrLf, " defaults will be set (new version)"},
      {"the mark in the dropped line end", "xx@1", " defaults will be set (new version)"},
      {"another version", otherVersion, " defaults will be set (new version)"},
      {"the mark after a zero byte", std::string("ab\0@1.5xyz\r\n", 12), " defaults will be set (new version)"},
      {"35 bytes, no line end", kDefaultLine, " defaults will be set (bad .INI)"},
      {"39 bytes, two line ends", kDefaultLine + kCrLf + kCrLf, " defaults will be set (bad .INI)"},
      {"a zero byte cuts the line", zeroCut, " defaults will be set (bad .INI)"},
      {"150 bytes", kDefaultLine + kCrLf + std::string(113, 'x'), " defaults will be set (bad .INI)"},
      {"much too long", std::string(100000, '@') + kDefaultLine + kCrLf, " defaults will be set (bad .INI)"},
  };
  for (const Case& c : cases) {
    WriteWhole(dir / "Amassor.INI", c.content);
    RunRec record = Marked();
    const Loaded got = Load(record);
    EXPECT_FALSE(got.result) << c.what;
    EXPECT_EQ(got.exit, kReturnedNormally) << c.what;
    EXPECT_EQ(Image(record), Image(Marked())) << c.what;
    // Beep, end the line, the notice, end the line, then the pause for Enter.
    EXPECT_EQ(got.output, "\a\n" + std::string(c.notice) + "\n\n Press Enter to continue... \n") << c.what;
    EXPECT_EQ(got.bells, 1) << c.what;
    EXPECT_EQ(got.rows, (std::vector<std::string>{"", c.notice, "", " Press Enter to continue... ", ""})) << c.what;
  }
}

TEST_F(SettingsFileTest, NoFileOrNoRegularFileIsSilentlyFalse) {
  RunRec record = Marked();
  Loaded got = Load(record);
  EXPECT_FALSE(got.result);
  EXPECT_EQ(got.output, "");
  ASSERT_TRUE(std::filesystem::create_directory(Ini()));  // a folder of that name
  got = Load(record);
  EXPECT_FALSE(got.result);
  EXPECT_EQ(got.output, "");
  EXPECT_EQ(Image(record), Image(Marked()));
}

TEST_F(SettingsFileTest, TheDefaultFileLoadsAsTheDefaultRecord) {
  WriteWhole(dir / "Amassor.INI", kDefaultLine + kCrLf);
  RunRec record = Marked();
  const Loaded got = Load(record);
  EXPECT_TRUE(got.result);
  EXPECT_EQ(got.output, "");
  EXPECT_EQ(Image(record), Image(Defaults()));
}

TEST_F(SettingsFileTest, TheLastTwoBytesAreDroppedUnseen) {
  WriteWhole(dir / "Amassor.INI", kDefaultLine + "zz");
  RunRec record = Marked();
  EXPECT_TRUE(Load(record).result);
  EXPECT_EQ(Image(record), Image(Defaults()));
}

TEST_F(SettingsFileTest, AnOverlongStoredLengthIsCutOnLoad) {
  // A hand-made line whose destination length byte is 200: decoded as stored, then cleaned.
  std::vector<std::uint8_t> bytes = Image(Defaults());
  bytes[14] = 200;
  const std::string line = LineOfImage(bytes);
  WriteWhole(dir / "Amassor.INI", line + kCrLf);
  RunRec record = Marked();
  ASSERT_TRUE(Load(record).result);
  EXPECT_EQ(record.destination.length, 127);
  EXPECT_EQ(record.destination.view().substr(0, 11), "Amassed.pgn");
}

TEST_F(SettingsFileTest, AFailedReadIsFatal) {
  WriteWhole(dir / "Amassor.INI", kDefaultLine + kCrLf);
  RunRec record = Marked();
  Loaded got;
  {
    testing::SystemCallFaults faults({.failAt = 1, .onlyKind = testing::CallKind::read});
    got = Load(record);
  }
  EXPECT_EQ(got.exit, 0);  // answered with Enter: the program ends, the window stays
  EXPECT_NE(std::find(got.rows.begin(), got.rows.end(), "Terminating Error: INI logic #7489"), got.rows.end());
  EXPECT_EQ(Image(record), Image(Marked()));
}

TEST_F(SettingsFileTest, SavingTheDefaultsWritesTheKnown37Bytes) {
  ASSERT_TRUE(SaveWhole(Ini(), Defaults()));
  EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), kDefaultLine + kCrLf);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Amassor.INI"});

  // Replacing a longer earlier file leaves nothing of it.
  WriteWhole(dir / "Amassor.INI", std::string(500, 'q'));
  ASSERT_TRUE(SaveWhole(Ini(), Defaults()));
  EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), kDefaultLine + kCrLf);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Amassor.INI"});
}

TEST_F(SettingsFileTest, LineEndBytesInsideTheRecordSurviveSaveAndLoad) {
  for (const std::int16_t flash : {std::int16_t{13}, std::int16_t{10}}) {
    RunRec record = Defaults();
    record.flashTime = flash;
    ASSERT_TRUE(SaveWhole(Ini(), record));
    const std::string first = ReadWhole(dir / "Amassor.INI");
    EXPECT_NE(first.substr(0, first.size() - 2).find(static_cast<char>(flash)), std::string::npos);

    RunRec loaded = Marked();
    ASSERT_TRUE(Load(loaded).result) << flash;
    EXPECT_EQ(Image(loaded), Image(record)) << flash;
    ASSERT_TRUE(SaveWhole(Ini(), loaded));
    EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), first) << flash;
  }
}

TEST_F(SettingsFileTest, ARecordWithoutZeroBytesMakesTheLongestFileAndLoadsBack) {
  RunRec r = Defaults();
  r.version.Assign("@1.5xyz");
  r.destination.Assign(std::string(127, 'd'));
  r.destinationExists = 1;
  r.bypassPrompts = 1;
  r.setupDone = 1;
  r.flashTime = 0x0101;
  ASSERT_TRUE(SaveWhole(Ini(), r));
  EXPECT_EQ(ReadWhole(dir / "Amassor.INI").size(), 150u);  // 148 characters and CR LF
  RunRec loaded = Marked();
  const Loaded got = Load(loaded);
  EXPECT_TRUE(got.result);
  EXPECT_EQ(Image(loaded), Image(r));
}

TEST_F(SettingsFileTest, SavingLeavesTheCallersRecordAlone) {
  RunRec record = Defaults();
  std::memset(record.escapes, 0x11, sizeof record.escapes);
  record.terminator = 0x22;
  record.destination = "A much longer destination name";
  record.destination = "short.pgn";  // the slack still holds the longer name
  const std::vector<std::uint8_t> before = Image(record);
  ASSERT_TRUE(SaveWhole(Ini(), record));
  EXPECT_EQ(Image(record), before);
}

// Each system call of a save fails in turn: only that call (a), or that call and every later
// one (b, the disk gone). The settings file is the old one or the new one, whole, and the
// result says which, except that a save whose rename is not known to be on the disk (its
// folder's sync failed) is not stored, though the new file stands; where only one call failed,
// no temporary file stays behind unless the call that failed was the one removing it.
// Interrupted calls and short writes change nothing.
TEST_F(SettingsFileTest, EveryFailedCallOfASaveLeavesTheOldFileOrTheNewOneWhole) {
  const std::string fresh = kDefaultLine + kCrLf;
  for (const bool existed : {true, false}) {
    const auto prepare = [&] {
      for (const std::string& name : dir.Entries()) std::filesystem::remove(dir / name);
      if (existed) WriteWhole(dir / "Amassor.INI", "old content");
    };
    int calls = 0;
    int renameAt = 0;  // the rename's call, counted from 1
    {
      prepare();
      testing::SystemCallFaults counting;
      ASSERT_TRUE(SaveWhole(Ini(), Defaults()));
      calls = static_cast<int>(counting.calls().size());
      const auto& kinds = counting.kinds();
      renameAt = static_cast<int>(
          std::find(kinds.begin(), kinds.end(), testing::CallKind::rename) - kinds.begin() + 1);
    }
    ASSERT_LE(renameAt, calls);
    ASSERT_GE(calls, 5);
    for (const bool later : {false, true}) {
      for (int n = 1; n <= calls; ++n) {
        prepare();
        bool saved;
        std::string failed;
        bool failedRemoval;
        {
          testing::SystemCallFaults faults({.failAt = n, .failLater = later});
          saved = SaveWhole(Ini(), Defaults());
          failed = faults.calls()[static_cast<std::size_t>(n - 1)];
          failedRemoval = faults.kinds()[static_cast<std::size_t>(n - 1)] == testing::CallKind::remove;
        }
        const std::string what = std::string(existed ? "existing, " : "absent, ") +
                                 (later ? "from call " : "call ") + std::to_string(n) + " " +
                                 failed;
        const bool renamed = n > renameAt;
        if (saved || renamed) {
          EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), fresh) << what;
        } else if (existed) {
          EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), "old content") << what;
        } else {
          EXPECT_FALSE(dir.Exists("Amassor.INI")) << what;
        }
        if (!later && !failedRemoval) {
          EXPECT_EQ(dir.Entries().size(), saved || existed || renamed ? 1u : 0u) << what;
        }
      }
    }
    {
      prepare();
      testing::SystemCallFaults faults(
          {.shortTransfers = true, .interruptEach = testing::kInjectorCan.interrupt});
      EXPECT_TRUE(SaveWhole(Ini(), Defaults()));
      EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), fresh);
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Amassor.INI"});
    }
  }
}

TEST_F(SettingsFileTest, AnUnwritablePlaceIsSilentlyFalse) {
  EXPECT_FALSE(SaveWhole(dir / "no-such-folder/Amassor.INI", Defaults()));
  ASSERT_TRUE(std::filesystem::create_directory(Ini()));  // a folder where the file should be
  EXPECT_FALSE(SaveWhole(Ini(), Defaults()));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Amassor.INI"});
}

#ifndef _WIN32  // symbolic links
// A settings file that is a link to settings kept elsewhere is saved through the link: the file
// it leads to gets the new bytes (its temporary file beside it, none left), and the link stays
// the same link. A dangling link's file is made; one into a folder that does not exist fails
// and leaves the link as it was, and so does one to what is no regular file (a pipe, a folder:
// as a link to the null device, it is never replaced by a file).
TEST_F(SettingsFileTest, ALinkedSettingsFileIsSavedThroughTheLink) {
  namespace fs = std::filesystem;
  const fs::path shared = dir / "shared";
  enum class Target { none, file, pipe, folder };  // what shared/Settings.INI is beforehand
  struct Case {
    const char* what;
    std::string link;             // what Amassor.INI points to
    const char* chained;          // a second link on the way ("" for none): shared/<name> -> link's target
    Target before;
    const char* target;           // the file that must hold the settings ("" where none can)
  };
  const Case cases[] = {
      {"relative link", "shared/Settings.INI", "", Target::file, "shared/Settings.INI"},
      {"absolute link", (shared / "Settings.INI").string(), "", Target::file,
       "shared/Settings.INI"},
      {"two links", "shared/Step.INI", "Settings.INI", Target::file, "shared/Settings.INI"},
      {"dangling link", "shared/Settings.INI", "", Target::none, "shared/Settings.INI"},
      {"link into no folder", "gone/Settings.INI", "", Target::none, ""},
      {"link to a pipe", "shared/Settings.INI", "", Target::pipe, ""},
      {"two links to a pipe", "shared/Step.INI", "Settings.INI", Target::pipe, ""},
      {"link to a folder", "shared/Settings.INI", "", Target::folder, ""},
  };
  for (const bool store : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (store ? " (store)" : " (save)");
      fs::remove_all(shared);
      fs::remove(Ini());
      fs::create_directory(shared);
      const std::string targetPath = dir / "shared/Settings.INI";
      if (c.before == Target::file) WriteWhole(targetPath, "old settings\r\n");
      if (c.before == Target::pipe) {
        ASSERT_EQ(::mkfifo(targetPath.c_str(), 0600), 0) << what;
      } else if (c.before == Target::folder) {
        ASSERT_TRUE(fs::create_directory(targetPath)) << what;
      }
      if (c.chained[0] != '\0') fs::create_symlink(c.chained, shared / "Step.INI");
      fs::create_symlink(c.link, Ini());

      RunRec record = Defaults();
      record.destination = "Linked.pgn";
      const bool saved = store ? SaveSettings(Ini(), Defaults(), record, kSetUpFields, true) ==
                                     StoreOutcome::written
                               : SaveWhole(Ini(), record);
      EXPECT_EQ(saved, c.target[0] != '\0') << what;
      EXPECT_TRUE(fs::is_symlink(Ini())) << what;
      EXPECT_EQ(fs::read_symlink(Ini()).string(), c.link) << what;
      if (c.before == Target::pipe) {
        EXPECT_TRUE(fs::is_fifo(targetPath)) << what;
      } else if (c.before == Target::folder) {
        EXPECT_TRUE(fs::is_directory(targetPath)) << what;
      }
      if (c.target[0] != '\0') {
        EXPECT_NE(ReadWhole(dir / c.target).find("Linked.pgn"), std::string::npos) << what;
        RunRec loaded = Marked();
        EXPECT_TRUE(Load(loaded).result) << what;
        EXPECT_EQ(loaded.destination.view(), "Linked.pgn") << what;
      }
      std::vector<std::string> sharedEntries;
      for (const auto& e : fs::directory_iterator(shared)) {
        sharedEntries.push_back(e.path().filename().string());
      }
      std::sort(sharedEntries.begin(), sharedEntries.end());
      std::vector<std::string> expected;
      if (c.target[0] != '\0' || c.before != Target::none) expected.push_back("Settings.INI");
      if (c.chained[0] != '\0') expected.push_back("Step.INI");
      EXPECT_EQ(sharedEntries, expected) << what;
      std::vector<std::string> own = dir.Entries();
      std::sort(own.begin(), own.end());
      EXPECT_EQ(own, (std::vector<std::string>{"Amassor.INI", "shared"})) << what;
    }
  }
}
#endif

#ifndef _WIN32  // POSIX permission modes, in a child without root
// As a user without the superuser's override of permissions.
TEST_F(SettingsFileTest, AReadOnlyFolderOrFileIsSilentlyFalse) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  EXPECT_TRUE(testing::InChildAsOrdinaryUser(dir.path(), [&] {
    return !SaveWhole(Ini(), Defaults()) && dir.Entries().empty();
  }));

  // A read-only settings file in a writable folder is not replaced either.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteWhole(dir / "Amassor.INI", "kept");
  ASSERT_EQ(::chmod(Ini().c_str(), 0444), 0);
  EXPECT_TRUE(testing::InChildAsOrdinaryUser(dir.path(), [&] {
    return !SaveWhole(Ini(), Defaults()) && ReadWhole(dir / "Amassor.INI") == "kept" &&
           dir.Entries() == std::vector<std::string>{"Amassor.INI"};
  }));
}
#endif

}  // namespace
}  // namespace amassor
