// Another user on the same machine, in the folders users share: a link to the user's file that
// a second user plants and removes in a tight loop while the user drops or sets up, a second
// user's link earlier in the collection's path, and a settings file a second user put in a
// shared program folder. None of them gets a byte of the user's own files changed. The runs are
// the ordinary user's; the second user is another uid, in a child that takes its ids. Needs root
// to hand files and links to other users.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/program_end.h"
#include "settings/run_rec.h"
#include "support/files.h"
#include "support/posix/child_process.h"
#include "support/posix/program_copy.h"
#include "support/program_run.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

using testing::ProgramFolder;
using testing::ReadWhole;
using testing::WriteWhole;

constexpr uid_t kUser = testing::kOrdinaryUser;  // the user of the runs
constexpr uid_t kOther = 65533;                  // the second user
constexpr const char* kQuestion = " Is this correct? y/n > ";

ino_t Inode(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool IsRegular(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The second user planting a link under `name` to `target` and removing it again, as fast as
// it can, until the object goes.
class LinkPlanter {
 public:
  LinkPlanter(const std::string& target, const std::string& name) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!testing::BecomeUser(kOther, kOther)) ::_exit(1);
      for (;;) {
        (void)::symlink(target.c_str(), name.c_str());
        (void)::unlink(name.c_str());
      }
    }
  }
  ~LinkPlanter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class OtherUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files and links to other users";
    testing::AsOrdinaryUser(home.path());
    ASSERT_EQ(::chmod(home.path().c_str(), 0700), 0);
    WriteWhole(home / "private.pgn", kPrivate);
    ASSERT_EQ(::chown((home / "private.pgn").c_str(), kUser, kUser), 0);
    WriteWhole(p.folder / "a.pgn", "[Event \"A\"]\r\n");
  }

  // Runs the program as the user, its input `keys`, the program's folder handed over first
  // only when `handOver`.
  testing::ProgramResult RunAsUser(const std::vector<std::string>& parameters,
                                   const std::string& keys) {
    testing::Launch launch;
    launch.program = p.program();
    launch.parameters = parameters;
    launch.cwd = p.folder.path().string();
    launch.inputBytes = keys;
    launch.ordinaryUser = true;
    return testing::RunProgram(launch);
  }

  const std::string kPrivate = "the user's own\r\n";
  ProgramFolder p;
  testing::TempFolder home;    // the user's private folder
  testing::TempFolder shared;  // a folder everyone shares (sticky), owned by root
};

// A drop whose collection is to be made in a sticky shared folder, while the second user plants
// and removes a link to the user's file under the collection's name: every drop either makes
// and appends to a file of its own there or refuses the link before anything is asked (the
// open's site, code 5); the user's file is never appended to.
TEST_F(OtherUsers, ALinkPlantedDuringADropNeverTakesTheAppend) {
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  const std::string collection = shared / "games.pgn";
  testing::AsOrdinaryUser(p.folder.path());
  p.StoreSettings(ProgramFolder::SetUp(collection, true));
  testing::AsOrdinaryUser(p.folder.path());
  const ino_t privateInode = Inode(home / "private.pgn");
  LinkPlanter planter(home / "private.pgn", collection);
  ASSERT_TRUE(planter.started());
  int appended = 0;
  for (int round = 0; round < 300; ++round) {
    const testing::ProgramResult run = RunAsUser({p.folder / "a.pgn"}, "");
    if (run.exitCode == 0) {
      ++appended;
      EXPECT_NE(run.output.find(" 1 games appended to games.pgn"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.exitCode, kExitFatalBox & 0xFF) << run.output;
      EXPECT_NE(run.output.find("An I/O error has occurred at 34"), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find(". The result code is 5"), std::string::npos) << run.output;
    }
    ASSERT_EQ(ReadWhole(home / "private.pgn"), kPrivate) << round << run.output;
    // The collection the drop made is taken away, so that the next round races again.
    if (IsRegular(collection)) {
      EXPECT_EQ(ReadWhole(collection), "\r\n[Event \"A\"]\r\n") << round;
      std::filesystem::remove(collection);
    }
  }
  EXPECT_EQ(Inode(home / "private.pgn"), privateInode);
  EXPECT_GT(appended, 0);
}

// A set-up in a sticky shared program folder, while the second user plants and removes a link
// to the user's file as Amassor.INI: the settings are stored in a file of the user's own there
// or not at all (the run says it could not store them); the user's file is never replaced.
TEST_F(OtherUsers, ALinkPlantedDuringASetUpNeverTakesTheSettings) {
  testing::AsOrdinaryUser(p.folder.path());
  ASSERT_EQ(::chmod(p.folder.path().c_str(), 01777), 0);
  const std::string settings = p.folder / "Amassor.INI";
  const ino_t privateInode = Inode(home / "private.pgn");
  LinkPlanter planter(home / "private.pgn", settings);
  ASSERT_TRUE(planter.started());
  for (int round = 0; round < 300; ++round) {
    // Enter takes the offered name, Enter ends the run.
    const testing::ProgramResult run = RunAsUser({}, "\n\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const bool done = run.output.find(" Done. Press Enter to exit") != std::string::npos;
    const bool notStored =
        run.output.find(" The set-up could not be stored in " + settings) != std::string::npos;
    EXPECT_TRUE(done != notStored) << run.output;
    ASSERT_EQ(ReadWhole(home / "private.pgn"), kPrivate) << round << run.output;
    ASSERT_EQ(Inode(home / "private.pgn"), privateInode) << round;
    if (IsRegular(settings)) std::filesystem::remove(settings);
  }
}

// In a sticky shared folder, whose a link earlier in the collection's path is (a folder of the
// shared folder leading into the user's private folder), and whose a file under the
// collection's name is, decide: the second user's is refused before anything is asked, at the
// open's site with code 5, and keeps its bytes; the user's own (and root's file) is appended to.
TEST_F(OtherUsers, AnotherUsersLinkOnThePathOrFileThereIsNoCollection) {
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  std::filesystem::create_directory(home / "games");
  testing::AsOrdinaryUser(home.path());
  ASSERT_EQ(::chmod(home.path().c_str(), 0700), 0);
  const struct {
    const char* what;
    bool linkOnThePath;  // else a file of the owner's in the shared folder
    uid_t owner;
  } cases[] = {
      {"the second user's link on the path", true, kOther},
      {"the user's own link on the path", true, kUser},
      {"the second user's file", false, kOther},
      {"the user's own file", false, kUser},
      {"root's file", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = shared / "games";
    std::filesystem::remove(link);
    std::string file = shared / "games.pgn";
    uid_t fileOwner = c.owner;
    if (c.linkOnThePath) {
      ASSERT_EQ(::symlink((home / "games").c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
      file = home / "games/All.pgn";
      fileOwner = kUser;
    }
    WriteWhole(file, kPrivate);
    ASSERT_EQ(::chown(file.c_str(), fileOwner, fileOwner), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    p.StoreSettings(ProgramFolder::SetUp(c.linkOnThePath ? link + "/All.pgn" : file, false));
    testing::RunningProgram drop =
        p.Start({p.folder / "a.pgn"}, testing::Input::fifo, "", false, true);
    if (c.owner != kOther) {
      ASSERT_TRUE(drop.WaitForOutput(kQuestion)) << drop.Output();
      drop.Type("y\n\n");
      EXPECT_EQ(drop.Wait(), 0) << drop.Output();
      EXPECT_EQ(ReadWhole(file), kPrivate + "\r\n[Event \"A\"]\r\n");
    } else {
      EXPECT_EQ(drop.Wait(), kExitFatalBox & 0xFF) << drop.Output();
      EXPECT_NE(drop.Output().find("An I/O error has occurred at 345. The result code is 5"),
                std::string::npos)
          << drop.Output();
      EXPECT_EQ(drop.Output().find(kQuestion), std::string::npos) << drop.Output();
      EXPECT_EQ(ReadWhole(file), kPrivate);
    }
  }
}

// A set-up given a name whose path leads through the second user's link in a sticky shared
// folder into the user's private folder: its overwrite erases nothing there (the set-up says
// the file could not be deleted and keeps append), and its trial file is never made there (a
// path a drop would refuse is a bad path).
TEST_F(OtherUsers, ASetUpThroughAnotherUsersLinkTouchesNothingBehindIt) {
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  std::filesystem::create_directory(home / "games");
  testing::AsOrdinaryUser(home.path());
  ASSERT_EQ(::chmod(home.path().c_str(), 0700), 0);
  const std::string link = shared / "games";
  ASSERT_EQ(::symlink((home / "games").c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
  const std::string typed = link + "/All.pgn";
  const std::string behind = home / "games/All.pgn";
  testing::AsOrdinaryUser(p.folder.path());
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "an existing file, overwritten" : "no file there");
    std::filesystem::remove(behind);
    if (existing) {
      WriteWhole(behind, kPrivate);
      ASSERT_EQ(::chown(behind.c_str(), kUser, kUser), 0);
    }
    // The typed name, Enter to end the field; then overwrite and Enter at "Done", or no to
    // trying again and no to excluding the name (the run ends).
    const testing::ProgramResult run =
        RunAsUser({}, typed + "\n\n" + (existing ? "o\n\n" : "n\nn\n"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    if (existing) {
      EXPECT_NE(run.output.find(" could not be deleted; files will be appended to it."),
                std::string::npos)
          << run.output;
      EXPECT_EQ(ReadWhole(behind), kPrivate);
    } else {
      EXPECT_NE(run.output.find(" has bad path. Try again? y/n > "), std::string::npos)
          << run.output;
      EXPECT_FALSE(std::filesystem::exists(behind)) << run.output;
    }
  }
}

// A set-up cancelled with another user's settings file in a folder everyone may write to (where
// the user could erase it) leaves that file as it is.
TEST_F(OtherUsers, ACancelledSetUpKeepsAnotherUsersSettingsFile) {
  testing::AsOrdinaryUser(p.folder.path());
  ASSERT_EQ(::chmod(p.folder.path().c_str(), 0777), 0);
  const std::string settings = p.folder / "Amassor.INI";
  const std::string planted = testing::SettingsBytes(ProgramFolder::SetUp("Amassed.pgn", true));
  WriteWhole(settings, planted);
  ASSERT_EQ(::chown(settings.c_str(), kOther, kOther), 0);
  WriteWhole(p.folder / "Amassed.pgn", "games\r\n");
  ASSERT_EQ(::chown((p.folder / "Amassed.pgn").c_str(), kUser, kUser), 0);
  // Enter after the notice, Enter takes the offered name of an existing file, c cancels.
  const testing::ProgramResult run = RunAsUser({}, "\n\nc\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(" Cancel requested. Erasing Amassor.INI"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadWhole(settings), planted);
  EXPECT_EQ(ReadWhole(p.folder / "Amassed.pgn"), "games\r\n");
}

// A plain Amassor.INI that the second user put in a program folder others may write to is
// neither obeyed nor written: the run says so where the settings notices show (beep, the line,
// the pause for Enter) and goes on as without a settings file; the file keeps its bytes and
// stays the same file. The same file owned by root, or in a folder only its owner may write to,
// is obeyed.
TEST_F(OtherUsers, ASettingsFileAnotherUserPlacedIsNotObeyed) {
  // The second user's settings: the user's own file as the collection, under bypass.
  const std::string planted =
      testing::SettingsBytes(ProgramFolder::SetUp(home / "private.pgn", true));
  const std::string settings = p.folder / "Amassor.INI";
  const std::string folderShown = p.folder.path().string() + "/";
  const std::string notice = "\a\n Amassor.INI in " + folderShown +
                             " belongs to another user; it was not used. Move Amassor to a folder "
                             "of your own.\n\n Press Enter to continue... ";
  const struct {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner;
    gid_t folderGroup;
    uid_t fileOwner;
    bool obeyed;
  } cases[] = {
      {"sticky folder everyone may write to", 01777, 0, 0, kOther, false},
      {"folder the user's group may write to", 0775, 0, kUser, kOther, false},
      {"folder everyone may write to", 0777, 0, 0, kOther, false},
      {"sticky folder, file of root's", 01777, 0, 0, 0, true},
      {"the second user's own folder", 0755, kOther, kOther, kOther, true},
  };
  for (const auto& c : cases) {
    for (const bool drop : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (drop ? ", a drop" : ", a set-up"));
      testing::AsOrdinaryUser(p.folder.path());
      WriteWhole(home / "private.pgn", kPrivate);
      ASSERT_EQ(::chown((home / "private.pgn").c_str(), kUser, kUser), 0);
      WriteWhole(settings, planted);
      ASSERT_EQ(::chown(settings.c_str(), c.fileOwner, c.fileOwner), 0);
      ASSERT_EQ(::chmod(settings.c_str(), 0666), 0);
      ASSERT_EQ(::chown(p.folder.path().c_str(), c.folderOwner, c.folderGroup), 0);
      ASSERT_EQ(::chmod(p.folder.path().c_str(), c.folderMode), 0);
      const ino_t inode = Inode(settings);
      const testing::ProgramResult run =
          RunAsUser(drop ? std::vector<std::string>{p.folder / "a.pgn"} : std::vector<std::string>{},
                    "\n\n\n");
      if (c.obeyed) {
        EXPECT_EQ(run.output.find("belongs to another user"), std::string::npos) << run.output;
        if (drop) {
          EXPECT_EQ(ReadWhole(home / "private.pgn"), kPrivate + "\r\n[Event \"A\"]\r\n");
        }
        continue;
      }
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(run.output.rfind(notice, 0), 0u) << run.output;
      EXPECT_NE(run.output.find(drop ? std::string(" Before you can begin drag/drop operations")
                                     : " The set-up could not be stored in " + settings),
                std::string::npos)
          << run.output;
      EXPECT_EQ(ReadWhole(home / "private.pgn"), kPrivate);
      EXPECT_EQ(ReadWhole(settings), planted);
      EXPECT_EQ(Inode(settings), inode);
      // Nothing else was written in the folder either (no temporary file).
      EXPECT_EQ(p.folder.Entries().size(), 3u) << run.output;  // amassor, a.pgn, Amassor.INI
    }
  }
}

}  // namespace
}  // namespace amassor
