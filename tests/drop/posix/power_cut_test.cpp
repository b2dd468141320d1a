// A power cut on a real file system, right after the program said it was done: the drop and the
// set-up run in a FUSE file system that keeps only what was synced (support/fuse), the power is
// cut when the summary or " Done. " has been shown, and what the file system then holds is what
// a disk would hold after the cut. Skipped where the machine has no /dev/fuse or may not mount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/startup.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::ReadWhole;
using testing::WriteWhole;

#ifdef AMASSOR_SYNCED_ONLY_FS

class PowerCutTest : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    mount_ = fs::canonical(dir_).string() + "/disk";
    fs::create_directory(mount_);
    struct stat folder {};
    ASSERT_EQ(::stat(mount_.c_str(), &folder), 0);
    fs_ = ::fork();
    ASSERT_GE(fs_, 0);
    if (fs_ == 0) {
      ::execl(AMASSOR_SYNCED_ONLY_FS, AMASSOR_SYNCED_ONLY_FS, mount_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Mounted once the folder is another device's.
    for (int i = 0; i < 250; ++i) {
      struct stat now {};
      if (::stat(mount_.c_str(), &now) == 0 && now.st_dev != folder.st_dev) {
        mounted_ = true;
        break;
      }
      if (::waitpid(fs_, nullptr, WNOHANG) == fs_) {
        fs_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!mounted_) GTEST_SKIP() << "the FUSE file system could not be mounted here";
    fs::create_directory(mount_ + "/tools");
    program_ = mount_ + "/tools/amassor";
  }
  void TearDown() override {
    if (mounted_) {
      const std::string unmount =
          "fusermount3 -u '" + mount_ + "' 2>/dev/null || umount '" + mount_ + "' 2>/dev/null";
      (void)std::system(unmount.c_str());
    }
    if (fs_ > 0) {
      ::kill(fs_, SIGTERM);
      ::waitpid(fs_, nullptr, 0);
    }
    DropFolderTest::TearDown();
  }

  // A file put on the disk for good: its bytes and its name synced.
  void PutSynced(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteWhole(name, bytes));
    for (const std::string& each : {name, name.substr(0, name.rfind('/'))}) {
      const int fd = ::open(each.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0) << each;
      EXPECT_EQ(::fsync(fd), 0) << each;
      ::close(fd);
    }
  }

  std::string Run(const std::string& keys, const std::string& dropped) {
    testing::ScriptedConsole sc(keys, program_);
    testing::FakeClock clock;
    std::vector<std::string> parameters = {program_};
    if (!dropped.empty()) parameters.push_back(dropped);
    sc.Run([&](Console& c) { MainRoutine(c, parameters, clock); });
    return sc.backend.output;
  }

  // The power goes: the file system keeps only what was synced.
  void CutThePower() {
    ASSERT_EQ(::kill(fs_, SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::string mount_, program_;
  pid_t fs_ = -1;
  bool mounted_ = false;
};

TEST_F(PowerCutTest, AfterTheSummaryTheWholeAppendIsKept) {
  const std::string collection = mount_ + "/tools/Amassed.pgn";
  const std::string before =
      "[Event \"Old\"]\r\n1. e4 *\r\n\x1A"
      "kept after the mark";
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += i % 2000 == 0 ? "[Event \"Cut\"]\n" : "1. d4 d5 2. c4 e6\n";
  const std::string dropped = dir_.string() + "/NEW.PGN";
  ASSERT_TRUE(WriteWhole(dropped, text));
  PutSynced(mount_ + "/tools/Amassor.INI",
            testing::SettingsBytes(testing::SetUpRecord(collection, true, 0)));
  PutSynced(collection, before);
  const std::string shown = Run("", dropped);
  ASSERT_NE(shown.find(" 10 games appended to Amassed.pgn"), std::string::npos) << shown;
  CutThePower();
  EXPECT_EQ(ReadWhole(collection),
            before.substr(0, before.find('\x1A')) + "\r\n" + testing::ReferenceCopy(text).bytes);
  // No undo record came back to take the append out again.
  for (const auto& e : fs::directory_iterator(mount_ + "/tools")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "Amassed.pgn" || name == "Amassor.INI") << name;
  }
}

TEST_F(PowerCutTest, AfterDoneTheSetUpIsKept) {
  const std::string shown = Run("\n\n", "");
  ASSERT_NE(shown.find(" Done. "), std::string::npos) << shown;
  CutThePower();
  const std::string file = ReadWhole(mount_ + "/tools/Amassor.INI");
  ASSERT_GE(file.size(), 2u);
  const std::string line = file.substr(0, file.size() - 2);  // without its line end
  RunRec stored;
  ASSERT_TRUE(DecodeRecordLine(line.c_str(), RecordBytes(stored), kRunRecSize));
  EXPECT_EQ(stored.setupDone, 1);
}

#endif

}  // namespace
}  // namespace amassor
