// Names walked from a folder descriptor: every link on the path judged by the shared-folder rule
// before it is followed, whoever owns it and wherever it stands; the open that follows the walk
// follows no link, also while another user plants and removes one in a tight loop; the owner
// rules of a walked file; and the temporary file, rename and erase relative to the walked folder.
// The walks are an ordinary user's (a child that takes that user's ids); links and files are
// handed to a second user. Needs root to hand them over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/files.h"
#include "support/posix/child_process.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ChildStatus;
using testing::ReadWhole;
using testing::TempFolder;
using testing::WriteWhole;

constexpr uid_t kUser = 65534;   // who walks
constexpr uid_t kOther = 65533;  // another user, who plants links and files

ino_t Inode(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The child's exit code for a body that gives true or false.
bool InChildAs(uid_t uid, const std::function<bool()>& body) {
  const int status = ChildStatus([&] { return testing::BecomeUser(uid, uid) && body() ? 0 : 1; });
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WalkedNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand links and files to other users";
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    for (const auto& [name, mode] : {std::pair{"sticky", 01777}, {"open", 0777}, {"group", 01775}}) {
      std::filesystem::create_directory(base / name);
      ASSERT_EQ(::chmod((base / name).c_str(), static_cast<mode_t>(mode)), 0);
    }
    std::filesystem::create_directories(base / "home/private");
    WriteWhole(base / "home/private/All.pgn", "mine\r\n");
    for (const char* name : {"home", "home/private", "home/private/All.pgn"}) {
      ASSERT_EQ(::chown((base / name).c_str(), kUser, kUser), 0);
    }
    ASSERT_EQ(::chmod((base / "home").c_str(), 0700), 0);
  }

  // A link of that owner.
  void Link(const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), (base / name).c_str()), 0) << name;
    ASSERT_EQ(::lchown((base / name).c_str(), owner, owner), 0) << name;
  }

  TempFolder base;
};

// Where a link stands, whose it is and where it is met decide whether it is followed: refused
// (code 5, and the walk says a link was refused) only for another user's link in a sticky folder
// that everyone may write to, on the way or as the last component, also at the end of a link of
// the user's own; followed otherwise, and the walk ends in the folder the links lead to.
TEST_F(WalkedNameTest, EveryLinkOnThePathIsJudgedBeforeItIsFollowed) {
  const std::string priv = base / "home/private";
  Link(priv, "sticky/theirs", kOther);
  Link(priv, "sticky/mine", kUser);
  Link(priv, "sticky/roots", 0);
  Link(priv, "open/theirs", kOther);
  Link(priv, "group/theirs", kOther);
  Link(base / "sticky/theirs", "sticky/chain", kUser);
  Link("../home/private", "sticky/relative", kUser);
  Link(priv + "/All.pgn", "sticky/theirs.pgn", kOther);
  Link(priv + "/All.pgn", "sticky/mine.pgn", kUser);
  Link("loop", "sticky/loop", kUser);
  const struct {
    const char* what;
    std::string name;
    bool followLast;
    IoResult code;
    std::string folder;  // the folder the walk ends in (on success)
    std::string entry;
    bool exists;
    bool regular;
  } cases[] = {
      {"another user's link on the way, sticky shared folder", base / "sticky/theirs/All.pgn", true,
       kIoAccessDenied, "", "", false, false},
      {"the user's own link on the way there", base / "sticky/mine/All.pgn", true, kIoOk,
       priv + "/", "All.pgn", true, true},
      {"the folder owner's link there", base / "sticky/roots/All.pgn", true, kIoOk, priv + "/",
       "All.pgn", true, true},
      {"another user's link in a shared folder without the sticky bit",
       base / "open/theirs/All.pgn", true, kIoOk, priv + "/", "All.pgn", true, true},
      {"another user's link in a sticky folder only its group may write to",
       base / "group/theirs/All.pgn", true, kIoOk, priv + "/", "All.pgn", true, true},
      {"the user's link to another user's link", base / "sticky/chain/All.pgn", true,
       kIoAccessDenied, "", "", false, false},
      {"a relative link, taken from its own folder", base / "sticky/relative/new.pgn", true, kIoOk,
       base / "sticky/../home/private/", "new.pgn", false, false},
      {"another user's link as the last component", base / "sticky/theirs.pgn", true,
       kIoAccessDenied, "", "", false, false},
      {"the same, the last link not followed", base / "sticky/theirs.pgn", false, kIoOk,
       base / "sticky/", "theirs.pgn", true, false},
      {"the user's own link as the last component", base / "sticky/mine.pgn", true, kIoOk,
       priv + "/", "All.pgn", true, true},
      {"links in a loop", base / "sticky/loop/x", true, kIoPathNotFound, "", "", false, false},
      {"a missing folder", base / "none/x.pgn", true, kIoPathNotFound, "", "", false, false},
      {"a file as a folder", priv + "/All.pgn/x", true, kIoPathNotFound, "", "", false, false},
      {"the root, no entry", "/", true, kIoAccessDenied, "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(InChildAs(kUser, [&] {
      WalkedName walked;
      const IoResult code = WalkName(c.name, c.followLast, walked);
      if (code != c.code) return false;
      if (code != kIoOk) return walked.linkRefused() == (code == kIoAccessDenied && c.name != "/");
      return walked.folderPath() == c.folder && walked.entry() == c.entry &&
             walked.exists() == c.exists && walked.regular() == c.regular &&
             !walked.linkRefused();
    }));
  }
}

// The owner rules of a walked file, for every owner and kind of folder: another user's file in
// a sticky folder everyone may write to is refused; a file another user could have placed (owned
// by another user, not root, where others may write) is told apart.
TEST_F(WalkedNameTest, TheOwnerRulesJudgeTheOpenFileAndItsFolder) {
  const struct {
    mode_t folderMode;
    uid_t owner;
    bool ownerAllowed;     // CheckWalkedOwner
    bool placedByAnother;  // PlacedByAnotherUser
  } cases[] = {
      {01777, kUser, true, false},   {01777, 0, true, false},       {01777, kOther, false, true},
      {0777, kOther, true, true},    {0775, kOther, true, true},     {01755, kOther, true, true},
      {0755, kOther, true, false},   {0755, kUser, true, false},     {0777, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.folderMode) + " " + std::to_string(c.owner));
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
    const std::string name = folder / "Amassor.INI";
    WriteWhole(name, "x");
    ASSERT_EQ(::chown(name.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    EXPECT_TRUE(InChildAs(kUser, [&] {
      WalkedName where;
      File file;
      bool created = false;
      return OpenWalkedRegular(name, WalkedAccess::read, where, file, created) == kIoOk &&
             (CheckWalkedOwner(where, file) == kIoOk) == c.ownerAllowed &&
             PlacedByAnotherUser(where, file) == c.placedByAnother;
    }));
  }
}

// While another user plants and removes a link to the user's file under the name in a sticky
// shared folder, as fast as it can (under a free name, and renamed over a file of its own), an
// open that may create never reaches the user's file: it opens or makes a regular file under
// the name itself, or refuses the link.
TEST_F(WalkedNameTest, ALinkPlantedAndRemovedInALoopIsNeverFollowed) {
  const std::string priv = base / "home/private/All.pgn";
  const std::string name = base / "sticky/games.pgn";
  const ino_t privInode = Inode(priv);
  const pid_t planter = ::fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (!testing::BecomeUser(kOther, kOther)) ::_exit(1);
    // A file of its own first, then the link renamed over it: both a name that is no link when
    // walked and a link made under a free name.
    const std::string spare = name + ".link";
    for (;;) {
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) ::close(fd);
      (void)::symlink(priv.c_str(), spare.c_str());
      (void)::rename(spare.c_str(), name.c_str());
      (void)::unlink(name.c_str());
    }
  }
  for (int round = 0; round < 400; ++round) {
    const bool ok = InChildAs(kUser, [&] {
      WalkedName where;
      File file;
      bool created = false;
      const IoResult code =
          OpenWalkedRegular(name, WalkedAccess::readWriteOrCreate, where, file, created);
      if (code != kIoOk) return code == kIoAccessDenied;
      FileIdentity identity;
      return file.Identity(identity) == kIoOk && identity.file != privInode &&
             file.Write("x", 1) == kIoOk;
    });
    EXPECT_TRUE(ok) << round;
    // A file the user made there is taken away, so that the next round races again.
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && st.st_uid == kUser) (void)::unlink(name.c_str());
  }
  ::kill(planter, SIGKILL);
  int status = 0;
  ::waitpid(planter, &status, 0);
  EXPECT_EQ(ReadWhole(priv), "mine\r\n");
  EXPECT_EQ(Inode(priv), privInode);
}

// The temporary file and the rename are made in the walked folder: through the user's own link
// the file it leads to is replaced and the link stays a link; the erase of a walk that ends at a
// link erases the link, never what it leads to.
TEST_F(WalkedNameTest, TemporaryFileRenameAndEraseStayInTheWalkedFolder) {
  Link(base / "home/private/All.pgn", "sticky/Amassor.INI", kUser);
  const std::string link = base / "sticky/Amassor.INI";
  EXPECT_TRUE(InChildAs(kUser, [&] {
    WalkedName where;
    if (WalkName(link, true, where) != kIoOk) return false;
    File temp;
    std::string tempEntry;
    if (CreateTempIn(where, temp, tempEntry) != kIoOk || temp.Write("new\r\n", 5) != kIoOk ||
        temp.Close() != kIoOk) {
      return false;
    }
    return tempEntry.rfind("All.pgn.", 0) == 0 && RenameInto(where, tempEntry) == kIoOk;
  }));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadWhole(base / "home/private/All.pgn"), "new\r\n");
  // Nothing left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base / "home/private"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(InChildAs(kUser, [&] {
    WalkedName where;
    return WalkName(link, false, where) == kIoOk && EraseIn(where, where.entry()) == kIoOk;
  }));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_EQ(ReadWhole(base / "home/private/All.pgn"), "new\r\n");
}

}  // namespace
}  // namespace amassor
