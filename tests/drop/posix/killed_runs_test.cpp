// Killed runs: a drop killed (SIGKILL in place of a system call of the file layer) at each of
// its calls in turn (its settings save included), then a second drop; a recovering run killed at each of its calls, then
// another drop; and the built program killed at random points of a large copy. After the last
// drop the collection is the old bytes and the last drops' files, each whole: a killed drop's
// part is never left in it, and no undo record or temporary settings file stays behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "platform/files.h"
#include "platform/window_kit.h"
#include "app/startup.h"
#include "drop/undo_record.h"
#include "drop/kept_beside.h"
#include "settings/run_rec.h"
#include "support/fake_clock.h"
#include "support/posix/child_process.h"
#include "support/call_faults.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::AppendBytes;
using testing::ReadWhole;
using testing::SettingsBytes;
using testing::SetUpRecord;
using testing::WriteWhole;

namespace fs = std::filesystem;

// A game file of `games` games with Unix line ends, and what it becomes after the separator.
std::string Games(const std::string& name, int games) {
  std::string text;
  for (int g = 0; g < games; ++g) {
    text += "[Event \"" + name + " " + std::to_string(g) + "\"]\n\n";
    for (int l = 0; l < 5; ++l) text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7\n";
    text += "\n";
  }
  return text;
}
std::string Appended(const std::string& unixText) {
  std::string out = "\r\n";
  for (char c : unixText) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The folder of one test: tools/ holds the settings (set-up done, bypass, no flash) and the
// collection, games/ the dropped files.
class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::SetDialogDisplay(kit::DialogDisplay::stream);
    fs::create_directory(dir_.path() / "tools");
    fs::create_directory(dir_.path() / "games");
    // The collection named by its full path, as an older version stored it: each drop's start
    // stores it by its bare name, so kills fall inside a settings save too.
    settings_ = SettingsBytes(SetUpRecord(dir_ / "tools/Amassed.pgn", true, 0));
    keptSettings_ = SettingsBytes(SetUpRecord(kDefaultDestination, true, 0));
    // Two writes of the copy's output buffer and more, so kills fall inside the copy too.
    WriteWhole(dir_ / "games/a.pgn", Games("A", 2400));
    WriteWhole(dir_ / "games/b.pgn", Games("B", 3));
  }
  void TearDown() override { kit::SetDialogDisplay(kit::DialogDisplay::automatic); }

  // The collection and the settings as each sweep starts: an existing collection with an end
  // mark and bytes after it, or none.
  void Reset(bool existing) {
    for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) fs::remove(e.path());
    if (existing) WriteWhole(dir_ / "tools/Amassed.pgn", kOld);
    WriteWhole(dir_ / "tools/Amassor.INI", settings_);
  }
  // What the collection holds before the append: the old bytes up to the end mark.
  std::string Kept(bool existing) const { return existing ? kOld.substr(0, kOld.find('\x1A')) : ""; }

  // One drop run in this process, its system calls counted (and failed as planned); the
  // console's output.
  std::string Drop(const std::string& dropped, const testing::CallFaults& plan = {},
                   int* calls = nullptr, std::vector<std::string>* names = nullptr) {
    // Each drop is the first of its file: an earlier drop's log line would keep a bypassed drop
    // of the same file from being appended again (the log has tests of its own).
    std::error_code ignored;
    for (const char* log : {"tools/Amassed.pgn.log", "shared/Amassed.pgn.log", "real/All.pgn.log"}) {
      fs::remove(dir_.path() / log, ignored);
    }
    testing::ScriptedConsole sc(keys_, dir_ / "tools/amassor");
    testing::FakeClock clock;
    {
      testing::SystemCallFaults faults(plan);
      sc.Run([&](Console& c) { MainRoutine(c, {dir_ / "tools/amassor", dir_ / dropped}, clock); });
      if (calls != nullptr) *calls = static_cast<int>(faults.calls().size());
      if (names != nullptr) *names = faults.calls();
    }
    return sc.backend.output;
  }
  // The drop in a child process, killed at its nth system call; true when it was killed
  // (false when it made fewer calls and ended).
  bool KilledDrop(const std::string& dropped, int n) {
    const int status = testing::ChildStatus([&] {
      Drop(dropped, {.failAt = n, .killInstead = true});
      return 0;
    });
    EXPECT_NE(status, -1);
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The call of a drop of a.pgn that is the copy's second write, after the end mark's cut
  // (the record is out by then, and the copy's first write): a kill there leaves a record and
  // part of the append. 0 when there is none. Without `reset` in the files as they are (the
  // caller puts them back afterwards).
  int MidCopyCall(bool reset = true) {
    if (reset) Reset(true);
    int calls = 0;
    std::vector<std::string> names;
    Drop("games/a.pgn", {}, &calls, &names);
    bool cut = false;
    for (int i = 0, writes = 0; i < calls; ++i) {
      const std::string& name = names[static_cast<std::size_t>(i)];
      cut = cut || name == "ftruncate";
      if (cut && name == "write" && ++writes == 2) return i + 1;
    }
    return 0;
  }

  // After a clean last drop: the collection is one of the expected texts, and nothing of the
  // runs is left beside it.
  void ExpectWhole(const std::vector<std::string>& allowed, const std::string& what) {
    const std::string now = ReadWhole(dir_ / "tools/Amassed.pgn");
    bool matched = false;
    for (const std::string& a : allowed) matched = matched || now == a;
    EXPECT_TRUE(matched) << what << ": " << now.size() << " bytes";
    for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "Amassed.pgn" || name == "Amassed.pgn.log" || name == "Amassor.INI")
          << what << ": " << name;
    }
    EXPECT_EQ(ReadWhole(dir_ / "tools/Amassor.INI"), keptSettings_) << what;
  }

  testing::TempFolder dir_;
  std::string settings_;
  std::string keptSettings_;
  std::string keys_;  // the answers of Drop's run (none under bypass)
  const std::string kOld = "[Event \"Old\"]\r\n1. e4 *\r\n\x1A" "after the mark";
};

// Killed at each call in turn, then a second drop: the old bytes and the second file, or,
// where the first had already removed its record, the old bytes and both files.
TEST_F(KilledRuns, ADropKilledAtEachCallLeavesNothingOfItsPart) {
  const std::string a = Appended(Games("A", 2400));
  const std::string b = Appended(Games("B", 3));
  for (const bool existing : {true, false}) {
    Reset(existing);
    int calls = 0;
    Drop("games/a.pgn", {}, &calls);
    ASSERT_TRUE(ReadWhole(dir_ / "tools/Amassed.pgn") == Kept(existing) + a);
    ASSERT_GT(calls, 20);
    for (int n = 1; n <= calls; ++n) {
      const std::string what = std::string(existing ? "existing" : "absent") + ", killed at call " +
                               std::to_string(n);
      Reset(existing);
      ASSERT_TRUE(KilledDrop("games/a.pgn", n)) << what;
      const std::string output = Drop("games/b.pgn");
      ExpectWhole({Kept(existing) + b, Kept(existing) + a + b}, what);
      // Where the record was found, the recovery says so.
      if (ReadWhole(dir_ / "tools/Amassed.pgn") == Kept(existing) + b && output.find("was cut short") != std::string::npos) {
        EXPECT_NE(output.find(" The last drop into " + (dir_ / "tools/Amassed.pgn") +
                              " was cut short; it has been undone."),
                  std::string::npos)
            << what;
      }
    }
  }
}

// A drop with its question, then taken back from the options menu, killed at each call in
// turn (the drop's, the take-back's and the settings' store), then a drop under bypass: the old
// bytes and the second file, or the old bytes and both. Right after the kill the collection is
// as the drop left it or as it was before the drop, or the take-back's record is there and the
// next drop finishes the take-back.
TEST_F(KilledRuns, ATakeBackKilledAtEachCallEndsAsTheDropLeftItOrAsBefore) {
  const std::string a = Appended(Games("A", 2400));
  const std::string b = Appended(Games("B", 3));
  const std::string asked = SettingsBytes(SetUpRecord(kDefaultDestination, false, 0));
  const std::string undone = " The last drop into " + (dir_ / "tools/Amassed.pgn") +
                             " was cut short; it has been undone.";
  for (const bool existing : {true, false}) {
    Reset(existing);
    WriteWhole(dir_ / "tools/Amassor.INI", asked);
    keys_ = "y\nu\n\n";
    int calls = 0;
    const std::string said = Drop("games/a.pgn", {}, &calls);
    ASSERT_NE(said.find(" The drop was taken out again; Amassed.pgn is as it was."),
              std::string::npos)
        << said;
    ASSERT_TRUE(ReadWhole(dir_ / "tools/Amassed.pgn") == (existing ? kOld : ""));
    for (int n = 1; n <= calls; ++n) {
      const std::string what = std::string(existing ? "existing" : "absent") +
                               ", killed at call " + std::to_string(n);
      Reset(existing);
      WriteWhole(dir_ / "tools/Amassor.INI", asked);
      keys_ = "y\nu\n\n";
      ASSERT_TRUE(KilledDrop("games/a.pgn", n)) << what;
      const std::string killed = ReadWhole(dir_ / "tools/Amassed.pgn");
      keys_.clear();
      WriteWhole(dir_ / "tools/Amassor.INI", settings_);
      std::string output = Drop("games/b.pgn");
      output.erase(std::remove(output.begin(), output.end(), '\n'), output.end());
      ExpectWhole({Kept(existing) + b, Kept(existing) + a + b}, what);
      const bool asTheDropLeftIt = killed == Kept(existing) + a;
      const bool asBefore = killed == (existing ? kOld : "");
      const bool recordActedOn = output.find(undone) != std::string::npos;
      EXPECT_TRUE(asTheDropLeftIt || asBefore || recordActedOn) << what << ": " << killed.size();
    }
  }
  keys_.clear();
}

// A drop killed in the middle of its copy leaves its record; the run that recovers is killed
// at each of its calls in turn; then a third drop. The killed copy's part never stays.
TEST_F(KilledRuns, ARecoveryKilledAtEachCallCanRunAgain) {
  const std::string b = Appended(Games("B", 3));
  Reset(true);
  const int midCopy = MidCopyCall();
  ASSERT_GT(midCopy, 0);
  Reset(true);
  int recoveryCalls = 0;
  ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
  const std::string cutShort = ReadWhole(dir_ / "tools/Amassed.pgn");
  ASSERT_GT(cutShort.size(), Kept(true).size());  // the kill left a part of the append
  const std::string said = Drop("games/b.pgn", {}, &recoveryCalls);
  ASSERT_NE(said.find(" was cut short; it has been undone."), std::string::npos) << said;
  ASSERT_TRUE(ReadWhole(dir_ / "tools/Amassed.pgn") == Kept(true) + b);

  for (int n = 1; n <= recoveryCalls; ++n) {
    const std::string what = "recovery killed at call " + std::to_string(n);
    Reset(true);
    ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy)) << what;
    ASSERT_TRUE(KilledDrop("games/b.pgn", n)) << what;
    (void)Drop("games/b.pgn");
    ExpectWhole({Kept(true) + b, Kept(true) + b + b}, what);
  }
}

// A drop killed while it appended through a link: the next drop, naming the file itself,
// finds the record beside the real file and puts the file back.
TEST_F(KilledRuns, TheRecordIsFoundThroughAnotherNameOfTheFile) {
  Reset(false);
  fs::create_directory(dir_.path() / "real");
  WriteWhole(dir_ / "real/All.pgn", kOld);
  fs::create_symlink(dir_.path() / "real/All.pgn", dir_.path() / "tools/Amassed.pgn");
  // Counted through the link: looking at the link takes calls of its own.
  const int midCopy = MidCopyCall(false);
  ASSERT_GT(midCopy, 0);
  WriteWhole(dir_ / "real/All.pgn", kOld);
  WriteWhole(dir_ / "tools/Amassor.INI", settings_);
  ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
  ASSERT_GT(ReadWhole(dir_ / "real/All.pgn").size(), Kept(true).size());

  WriteWhole(dir_ / "tools/Amassor.INI",
             SettingsBytes(SetUpRecord(dir_ / "real/All.pgn", true, 0)));
  const std::string said = Drop("games/b.pgn");
  EXPECT_NE(said.find(" The last drop into " + (dir_ / "real/All.pgn") +
                      " was cut short; it has been undone."),
            std::string::npos)
      << said;
  EXPECT_TRUE(ReadWhole(dir_ / "real/All.pgn") == Kept(true) + Appended(Games("B", 3)));
  for (const auto& e : fs::directory_iterator(dir_.path() / "real")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "All.pgn" || name == "All.pgn.log") << name;
  }
}

// A drop killed in its copy, then another program's append that brings the collection to the
// next page boundary, within what the killed write could have added: the next drop sees that
// the page is not the killed drop's own and leaves every byte, the other program's included.
TEST_F(KilledRuns, AnotherProgramsAppendEndingOnAPageIsNeverCut) {
  const std::string b = Appended(Games("B", 3));
  const int midCopy = MidCopyCall();
  ASSERT_GT(midCopy, 0);
  for (const std::size_t pages : {std::size_t{1}, std::size_t{3}}) {
    Reset(true);
    ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
    const std::string killed = ReadWhole(dir_ / "tools/Amassed.pgn");
    ASSERT_EQ(killed.size() % 4096, 0u);  // the copy writes whole pages
    std::string other;
    while (other.size() < pages * 4096) other += "[Event \"Other program\"]\r\n1. c4 *\r\n\r\n";
    other.resize(pages * 4096);
    ASSERT_TRUE(AppendBytes(dir_ / "tools/Amassed.pgn", other));
    std::string said = Drop("games/b.pgn");
    said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
    EXPECT_NE(said.find(" The last drop into " + (dir_ / "tools/Amassed.pgn") +
                        " was cut short, and the file has changed since; it was left as it is."),
              std::string::npos)
        << said;
    ExpectWhole({killed + other + b}, std::to_string(pages) + " pages");
  }
}

// Where no secret can be kept (the configuration folder cannot be made), drops go on without
// a record: a drop killed in its copy leaves nothing beside the collection, and the next drop
// cannot take its part out; under a secret it can again.
TEST_F(KilledRuns, WithoutASecretDropsGoOnWithoutARecord) {
  const std::string b = Appended(Games("B", 3));
  const int midCopy = MidCopyCall();
  ASSERT_GT(midCopy, 0);
  const char* const saved = std::getenv("XDG_CONFIG_HOME");
  const std::string previous = saved != nullptr ? saved : "";
  WriteWhole(dir_ / "not-a-folder", "");
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (dir_ / "not-a-folder").c_str(), 1), 0);
  Reset(true);
  const bool killed = KilledDrop("games/a.pgn", midCopy);
  const std::string part = ReadWhole(dir_ / "tools/Amassed.pgn");
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) {
    // The drop log may hold the killed drop's line or not, as the kill fell.
    if (e.path().filename() != "Amassed.pgn.log") beside.push_back(e.path().filename().string());
  }
  const std::string said = Drop("games/b.pgn");
  const std::string after = ReadWhole(dir_ / "tools/Amassed.pgn");
  if (saved != nullptr) {
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_TRUE(killed);
  EXPECT_GT(part.size(), Kept(true).size());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"Amassed.pgn", "Amassor.INI"}));
  EXPECT_EQ(said.find("cut short"), std::string::npos) << said;
  EXPECT_TRUE(after == part + b);
}

// Something of this user's under the record's name that does not verify under the user's
// secret (made elsewhere, or junk) is left as it is and named, and the drop goes on without a
// record of its own: it appends, and a kill in its copy leaves no record beside the collection.
TEST_F(KilledRuns, ARecordThatDoesNotVerifyIsNamedAndLeft) {
  const std::string b = Appended(Games("B", 3));
  const std::string record = dir_ / "tools/Amassed.pgn.undo";
  const std::string named = " An undo record beside " + (dir_ / "tools/Amassed.pgn") +
                            " was not made by this user's Amassor; it was left as it is.";
  Reset(true);
  WriteWhole(record, "made elsewhere");
  std::string said = Drop("games/b.pgn");
  said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
  EXPECT_NE(said.find(named), std::string::npos) << said;
  EXPECT_EQ(ReadWhole(record), "made elsewhere");
  EXPECT_TRUE(ReadWhole(dir_ / "tools/Amassed.pgn") == Kept(true) + b);
  // Its own record would have the same name: it makes none.
  const int midCopy = MidCopyCall();
  ASSERT_GT(midCopy, 0);
  Reset(true);
  WriteWhole(record, "made elsewhere");
  ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
  EXPECT_EQ(ReadWhole(record), "made elsewhere");
}

// ---- A collection on a file system that is mounted again ----------------------------------

// Runs a shell command quietly; true when it succeeded.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system in an image file, attached to a loop device and mounted over a folder (tools/),
// unmounted and detached again when it goes. exFAT goes through FUSE (the image on a loop
// device: the FUSE driver wants a block device), mounted so that every user may create files.
class LoopMount {
 public:
  LoopMount(std::string image, std::string folder, std::string type)
      : image_(std::move(image)), folder_(std::move(folder)), type_(std::move(type)) {}
  ~LoopMount() { Unmount(); }

  // Makes the file system; false with `why` set where this machine cannot.
  bool Make(std::string& why) {
    if (::geteuid() != 0) return why = "needs root to attach a loop device", false;
    if (!fs::exists("/dev/loop-control")) return why = "no loop devices", false;
    if (type_ == "exfat" && !fs::exists("/dev/fuse")) return why = "no /dev/fuse", false;
    const std::string mkfs = type_ == "exfat" ? "mkfs.exfat" : "mkfs.ext4 -q -F";
    if (!Shell("truncate -s 32M '" + image_ + "'") || !Shell(mkfs + " '" + image_ + "'")) {
      return why = "cannot make the " + type_ + " file system (" + mkfs + ")", false;
    }
    return Mount(why);
  }

  // Attaches the image to a free loop device and mounts it.
  bool Mount(std::string& why) {
    device_ = Attach(image_);
    if (device_.empty()) return why = "cannot attach a loop device", false;
    const std::string mount = type_ == "exfat"
                                  ? "mount.exfat-fuse -o allow_other,umask=0000 " + device_ + " '" +
                                        folder_ + "'"
                                  : "mount " + device_ + " '" + folder_ + "'";
    if (!Shell(mount)) return why = "cannot mount " + type_ + " (" + mount + ")", false;
    mounted_ = true;
    return true;
  }

  // Unmounts the image; with `keepDevice` its loop device stays attached (and so taken) until
  // the end, so that the next Mount gets another device number whatever other tests attach
  // and give back meanwhile.
  void Unmount(bool keepDevice = false) {
    if (mounted_) Shell("umount '" + folder_ + "'");
    mounted_ = false;
    if (keepDevice) {
      if (!keptDevice_.empty()) Shell("losetup -d " + keptDevice_);
      keptDevice_ = std::exchange(device_, {});
      return;
    }
    for (std::string* device : {&device_, &keptDevice_}) {
      if (!device->empty()) Shell("losetup -d " + *device);
      device->clear();
    }
  }

 private:
  static std::string Attach(const std::string& image) {
    FILE* out = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return {};
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    std::string device = read ? line : "";
    while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
    return device;
  }

  std::string image_, folder_, type_;
  std::string device_, keptDevice_;
  bool mounted_ = false;
};

// A drop killed in its copy on a stick (ext4, or exFAT, which numbers its files anew at every
// mount); the stick comes back under another device number; the next drop finds the record by
// the collection's name and takes the part out.
TEST_F(KilledRuns, ARecordIsFoundAfterAMountUnderAnotherDevice) {
  const std::string b = Appended(Games("B", 3));
  for (const char* type : {"ext4", "exfat"}) {
    SCOPED_TRACE(type);
    LoopMount stick(dir_ / (std::string(type) + ".img"), dir_ / "tools", type);
    std::string why;
    if (!stick.Make(why)) {
      std::printf("skipped on %s: %s\n", type, why.c_str());
      continue;
    }
    const int midCopy = MidCopyCall();
    ASSERT_GT(midCopy, 0);
    Reset(true);
    ASSERT_TRUE(KilledDrop("games/a.pgn", midCopy));
    ASSERT_GT(ReadWhole(dir_ / "tools/Amassed.pgn").size(), Kept(true).size());
    struct stat before {};
    ASSERT_EQ(::stat((dir_ / "tools/Amassed.pgn").c_str(), &before), 0);
    stick.Unmount(/*keepDevice=*/true);
    ASSERT_TRUE(stick.Mount(why)) << why;
    struct stat after {};
    ASSERT_EQ(::stat((dir_ / "tools/Amassed.pgn").c_str(), &after), 0);
    EXPECT_NE(before.st_dev, after.st_dev);
    std::string said = Drop("games/b.pgn");
    said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
    EXPECT_NE(said.find(" The last drop into " + (dir_ / "tools/Amassed.pgn") +
                        " was cut short; it has been undone."),
              std::string::npos)
        << said;
    ExpectWhole({Kept(true) + b}, type);
  }
}

// exFAT mounted so that every user may create files shows every file as the mounting user's: a
// second user forges a record that would cut the collection to nothing from what it can read.
// It does not verify under the user's secret: the drop names it, leaves it and appends.
TEST_F(KilledRuns, AForgedRecordOnAStickWithNoOwnersIsLeftAlone) {
  const std::string b = Appended(Games("B", 3));
  LoopMount stick(dir_ / "exfat.img", dir_ / "tools", "exfat");
  std::string why;
  if (!stick.Make(why)) GTEST_SKIP() << why;
  Reset(true);
  ::chmod(dir_.path().c_str(), 0755);  // the second user reaches the stick's folder
  const std::string collection = dir_ / "tools/Amassed.pgn";
  const std::string recordName = collection + ".undo";
  const int status = testing::ChildStatus([&] {
    if (!testing::BecomeUser(65534, 65534)) return 2;
    File file;
    if (File::OpenReadRegular(collection, file) != kIoOk) return 3;
    UndoRecord record;  // kept length 0: the whole collection would go
    if (file.Origin(record.origin) != kIoOk) return 4;
    UndoRecordFile forged;
    if (!forged.Create(recordName, record, HashKey{})) return 5;
    return forged.BeforeWrite(0, kOld.size(), kOld.data(), kOld.size()) == kIoOk ? 0 : 6;
  });
  ASSERT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(recordName.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());  // no owners: it shows as this user's
  const std::string forged = ReadWhole(recordName);
  std::string said = Drop("games/b.pgn");
  said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
  EXPECT_NE(said.find(" An undo record beside " + collection +
                      " was not made by this user's Amassor; it was left as it is."),
            std::string::npos)
      << said;
  EXPECT_TRUE(ReadWhole(collection) == Kept(true) + b);
  EXPECT_EQ(ReadWhole(recordName), forged);
}

// ---- Records that are not the dead run's own, and collections changed since a kill -------

// Two ordinary users, Ann and Bob, who share a group.
constexpr uid_t kAnn = 4201;
constexpr uid_t kBob = 4202;
constexpr gid_t kSharedGroup = 4200;

// Runs `body` in a child process as `uid` (group `uid`, and the shared group besides); as the
// test's own user when that is not root. True when the body returned true.
bool AsUser(uid_t uid, const std::function<bool()>& body) {
  const bool root = ::geteuid() == 0;
  const int status = testing::ChildStatus([&] {
    const gid_t groups[] = {kSharedGroup};
    if (root && !testing::BecomeUser(uid, uid, groups, 1)) return 2;
    return body() ? 0 : 1;
  });
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ForeignRecords : public KilledRuns {
 protected:
  // The call of a drop of a.pgn that is the nth write of its copy, just after the record's
  // update that bounds it: a kill there leaves the record so and n - 1 writes. 0 for n: the
  // last write.
  int RecordUpdateCall(bool existing, int n) {
    Reset(existing);
    int calls = 0;
    std::vector<std::string> names;
    Drop("games/a.pgn", {}, &calls, &names);
    if (n == 0) n = static_cast<int>(std::count(names.begin(), names.end(), "pwrite"));
    for (int i = 0, updates = 0; i < calls; ++i) {
      if (names[static_cast<std::size_t>(i)] == "pwrite" && ++updates == n) return i + 2;
    }
    return 0;
  }

  // Ann's drop of `dropped`, as Ann; its console output.
  std::string DropAsAnn(const std::string& dropped) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeEnds[0]);
      const gid_t groups[] = {kSharedGroup};
      if (::geteuid() == 0 && !testing::BecomeUser(kAnn, kAnn, groups, 1)) ::_exit(2);
      const std::string output = Drop(dropped);
      const ssize_t written = ::write(pipeEnds[1], output.data(), output.size());
      ::_exit(written == static_cast<ssize_t>(output.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return output;
  }

  // Ann's collection shared/Amassed.pgn (mode 600) in a folder of the given mode that Bob may
  // write to, her program folder tools/ with settings that name it.
  std::string ShareCollection(mode_t folderMode) {
    const fs::path shared = dir_.path() / "shared";
    fs::create_directory(shared);
    EXPECT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    EXPECT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
    EXPECT_EQ(::chmod(shared.c_str(), folderMode), 0);
    const std::string collection = (shared / "Amassed.pgn").string();
    WriteWhole(dir_ / "shared/Amassed.pgn", kOld);
    EXPECT_EQ(::chown(collection.c_str(), kAnn, kAnn), 0);
    EXPECT_EQ(::chmod(collection.c_str(), 0600), 0);
    WriteWhole(dir_ / "tools/Amassor.INI", SettingsBytes(SetUpRecord(collection, true, 0)));
    for (const char* name : {"tools", "tools/Amassor.INI"}) {
      EXPECT_EQ(::chown((dir_.path() / name).c_str(), kAnn, kAnn), 0);
    }
    return collection;
  }

  // A record of the collection as it stands that would cut it to nothing: kept length 0, the
  // file's identity and origin, its first and last bytes as the write under way's.
  std::string ForgedRecord(const std::string& collection, std::string& recordName) {
    File file;
    EXPECT_EQ(File::OpenReadRegular(collection, file), kIoOk);
    UndoRecord record;
    EXPECT_EQ(file.Identity(record.identity), kIoOk);
    EXPECT_EQ(file.Origin(record.origin), kIoOk);
    recordName = UndoRecordName(file);
    const std::string scratch = dir_ / "forged";
    {
      UndoRecordFile forged;
      EXPECT_TRUE(forged.Create(scratch, record, HashKey{}));
      EXPECT_EQ(forged.BeforeWrite(0, kOld.size(), kOld.data(), kOld.size()), kIoOk);
    }
    const std::string bytes = ReadWhole(dir_ / "forged");
    fs::remove(scratch);
    return bytes;
  }
};

// Bob, who may write to the folder of Ann's collection but not read the collection, puts
// something with its record's name there: a record that would cut it to nothing, five bytes of
// junk, a folder, a link to a whole record. Ann's drops never act on it, never remove it and
// are never refused for it: each appends, and nothing says a drop was undone.
TEST_F(ForeignRecords, ASecondUsersFileWithTheRecordsNameIsNeverActedOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need root to make them (CI runs as root)";
  const std::string b = Appended(Games("B", 3));
  const struct {
    const char* what;
    mode_t folderMode;
    const char* plant;  // "record", "junk", "folder", "link"
  } cases[] = {
      {"forged record, sticky folder", 01777, "record"},
      {"forged record, group folder", 02775, "record"},
      {"five bytes, sticky folder", 01777, "junk"},
      {"a folder, sticky folder", 01777, "folder"},
      {"a link to a whole record, group folder", 02775, "link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.path() / "shared");
    Reset(true);
    const std::string collection = ShareCollection(c.folderMode);
    std::string recordName;
    const std::string forged = ForgedRecord(collection, recordName);
    ASSERT_FALSE(recordName.empty());
    const std::string plant = c.plant;
    if (plant == "link") {
      WriteWhole(dir_ / "tools/whole-record", forged);
      ASSERT_EQ(::chown((dir_ / "tools/whole-record").c_str(), kAnn, kAnn), 0);
    }
    ASSERT_TRUE(AsUser(kBob, [&] {
      if (plant == "folder") return ::mkdir(recordName.c_str(), 0777) == 0;
      if (plant == "link") return ::symlink((dir_ / "tools/whole-record").c_str(), recordName.c_str()) == 0;
      return WriteWhole(recordName, plant == "junk" ? std::string("junk\n") : forged);
    }));
    std::string expected = Kept(true);
    for (int drop = 1; drop <= 2; ++drop) {
      const std::string output = DropAsAnn("games/b.pgn");
      expected += b;
      EXPECT_TRUE(ReadWhole(dir_ / "shared/Amassed.pgn") == expected) << "drop " << drop;
      EXPECT_EQ(output.find("was cut short"), std::string::npos) << output;
      EXPECT_NE(output.find(" 3 games appended to Amassed.pgn"), std::string::npos) << output;
    }
    struct stat st {};
    EXPECT_EQ(::lstat(recordName.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kBob);
  }
}

// A killed drop's record, and a collection that another program changed before the next drop:
// games appended to it (after a kill before a write of the copy, or after one in the middle of
// its copy), or a backup copied in its place once it was erased (the same inode when the file
// system gives it again; the test tries until it does). The collection keeps every byte that was
// not the killed drop's; a record that does not fit says so in one line, and no drop says it
// undid anything.
TEST_F(ForeignRecords, ACollectionChangedSinceAKillKeepsEveryByte) {
  const std::string a = Appended(Games("A", 2400));
  const std::string b = Appended(Games("B", 3));
  const std::string later = "[Event \"Appended by another program\"]\r\n1. c4 *\r\n";
  const std::string changed = " The last drop into " + (dir_ / "tools/Amassed.pgn") +
                              " was cut short, and the file has changed since; it was left as it is.";
  const struct {
    const char* what;
    bool existing;
    int update;           // the write of the copy that the kill comes at, after the record's
                          // update for it (0: the last, which bounds it at the whole append)
    const char* change;   // "append" or "backup"
    bool noOrigin;        // the file system keeps neither birth times nor generations
  } cases[] = {
      {"appended to after a kill before the first write", true, 1, "append", false},
      {"appended to after a kill before the second write", true, 2, "append", false},
      {"appended to, new collection", false, 2, "append", false},
      {"a backup (an earlier drop of the same file) on the reused inode", false, 0, "backup", false},
      {"an older backup on the reused inode, no birth time or generation", false, 2, "backup",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int kill = RecordUpdateCall(c.existing, c.update);
    ASSERT_GT(kill, 0);
    Reset(c.existing);
    const int status = testing::ChildStatus([&] {
      Drop("games/a.pgn", {.failAt = kill, .killInstead = true, .noFileOrigin = c.noOrigin});
      return 0;
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string name = dir_ / "tools/Amassed.pgn";
    std::string before;  // what the collection holds when the next drop comes
    if (std::string(c.change) == "append") {
      before = ReadWhole(dir_ / "tools/Amassed.pgn") + later;
      ASSERT_TRUE(AppendBytes(name, later));
    } else {
      // With an origin, the strongest backup: a whole earlier drop of the very file; without
      // one, the record can tell only by the first bytes, and an older collection has others.
      before = c.noOrigin ? Kept(true) : a;
      struct stat killed {};
      ASSERT_EQ(::stat(name.c_str(), &killed), 0);
      bool reused = false;
      for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
        fs::remove(name);
        WriteWhole(dir_ / "tools/Amassed.pgn", before);
        struct stat now {};
        ASSERT_EQ(::stat(name.c_str(), &now), 0);
        reused = now.st_ino == killed.st_ino;
      }
      RecordProperty(c.noOrigin ? "inode_reused_no_origin" : "inode_reused", reused ? 1 : 0);
    }
    // The record is found by the collection's name, whatever inode it has now.
    const std::string output = Drop("games/b.pgn", {.noFileOrigin = c.noOrigin});
    EXPECT_TRUE(ReadWhole(dir_ / "tools/Amassed.pgn") == before + b)
        << ReadWhole(dir_ / "tools/Amassed.pgn").size() << " bytes, expected " << (before + b).size();
    // Without an origin, a backup of exactly the bytes the killed drop kept is that drop's
    // collection put back: saying so loses nothing.
    if (!(c.noOrigin && before == Kept(true))) {
      EXPECT_EQ(output.find("it has been undone"), std::string::npos) << output;
    }
    std::string said = output;  // the lines as written, not as wrapped
    said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
    if (std::string(c.change) == "append") {
      EXPECT_NE(said.find(changed), std::string::npos) << output;
    }
    ExpectWhole({before + b}, c.what);
  }
}

// Drops killed at random calls, and between the kill and the next drop, at random: nothing,
// another program's games appended, a backup copied over the collection (on its inode where
// the file system gives it again), or a second user's forged record or junk put under the
// record's name when the kill left none. After the next drop the collection holds every byte
// that was not the killed drop's own, whole, with the next drop's file after them.
TEST_F(ForeignRecords, RandomKillsAmongForeignRecordsLoseNothing) {
  const std::string a = Appended(Games("A", 2400));
  const std::string b = Appended(Games("B", 3));
  // Longer than the 128 bytes where a drop looks for an end mark, and of no length that ends
  // a write cut short at a page boundary.
  std::string later;
  while (later.size() < 300) later += "[Event \"Appended by another program\"]\r\n1. c4 *\r\n\r\n";
  const std::string name = dir_ / "tools/Amassed.pgn";
  int calls[2] = {0, 0};
  for (const bool existing : {false, true}) {
    Reset(existing);
    Drop("games/a.pgn", {}, &calls[existing ? 1 : 0]);
    ASSERT_GT(calls[existing ? 1 : 0], 20);
  }
  std::mt19937 random(20261225);
  const bool root = ::geteuid() == 0;
  int seen[4] = {0, 0, 0, 0};  // the rounds of each event that took place
  for (int round = 0; round < 24; ++round) {
    const bool existing = random() % 2 == 1;
    const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(calls[existing ? 1 : 0]));
    const int event = static_cast<int>(random() % 4);  // none, append, backup, plant
    const std::string what = std::string(existing ? "existing" : "new") + " collection, killed at call " +
                             std::to_string(n) + ", event " + std::to_string(event);
    SCOPED_TRACE(what);
    Reset(existing);
    if (!KilledDrop("games/a.pgn", n)) continue;  // it ended first
    const std::string killed = ReadWhole(dir_ / "tools/Amassed.pgn");
    std::string record;  // the record the kill left, if any
    for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) {
      if (e.path().filename().string().ends_with(".undo")) record = e.path().string();
    }
    std::vector<std::string> allowed = {Kept(existing) + b, Kept(existing) + a + b};
    std::string planted;
    if (event == 1) {
      ASSERT_TRUE(AppendBytes(name, later));
      allowed = {killed + later + b};
    } else if (event == 2) {
      fs::remove(name);
      WriteWhole(dir_ / "tools/Amassed.pgn", a);  // the hardest backup: a whole earlier drop of a.pgn
      allowed = {a + b};
    } else if (event == 3 && record.empty() && root && fs::exists(name)) {
      std::string recordName;
      const std::string forged = ForgedRecord(name, recordName);
      const std::string bytes = round % 2 == 0 ? forged : std::string("junk\n");
      ASSERT_TRUE(WriteWhole(recordName, bytes));
      ASSERT_EQ(::chown(recordName.c_str(), kBob, kBob), 0);
      planted = recordName;
    }
    // A plant takes place only where the kill left no record: otherwise nothing happened.
    const int happened = event == 3 && planted.empty() ? 0 : event;
    ++seen[happened];
    const std::string output = Drop("games/b.pgn");
    const std::string now = ReadWhole(dir_ / "tools/Amassed.pgn");
    bool matched = false;
    for (const std::string& expected : allowed) matched = matched || now == expected;
    EXPECT_TRUE(matched) << now.size() << " bytes; the kill left " << killed.size();
    // Only a record that was there can have been acted on, and only without another change.
    if (record.empty() || happened != 0) {
      EXPECT_EQ(output.find("it has been undone"), std::string::npos) << output;
    }
    if (!planted.empty()) {
      EXPECT_TRUE(fs::exists(planted));
      fs::remove(planted);
    }
    // The stale record of an inode not used again names no file now.
    for (const auto& e : fs::directory_iterator(dir_.path() / "tools")) {
      if (event == 2 && e.path().filename().string().ends_with(".undo")) fs::remove(e.path());
    }
    ExpectWhole({now}, what);
  }
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  if (root) {
    EXPECT_GT(seen[3], 0);
  }
}

// The built program killed (SIGKILL from outside) at random points of a large copy, each
// point a size the collection has reached, then a second drop.
TEST(KilledProgram, KilledAtRandomPointsOfALargeCopy) {
  testing::ProgramFolder p;
  p.StoreSettings(testing::ProgramFolder::SetUp("Amassed.pgn", true));
  const std::string old = "[Event \"Old\"]\r\n1. e4 *\r\n";
  std::string big;
  while (big.size() < 24u * 1024 * 1024) big += Games("Big", 500);
  WriteWhole(p.folder / "big.pgn", big);
  WriteWhole(p.folder / "b.pgn", Games("B", 3));
  const std::string bigAppended = Appended(big);
  const std::string b = Appended(Games("B", 3));
  const std::string destination = p.folder / "Amassed.pgn";
  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::size_t> point(old.size(), old.size() + bigAppended.size());
  for (int round = 0; round < 6; ++round) {
    const std::size_t at = round == 0 ? old.size() : point(random);
    SCOPED_TRACE("killed once the collection held " + std::to_string(at) + " bytes");
    WriteWhole(p.folder / "Amassed.pgn", old);
    std::filesystem::remove(p.folder / "Amassed.pgn.log");  // each round drops b.pgn anew
    testing::RunningProgram drop = p.Start({p.folder / "big.pgn"}, testing::Input::null);
    // A bounded wait for the size, without sleeping: the copy takes a fraction of a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    while (std::chrono::steady_clock::now() < until &&
           (::stat(destination.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) < at) &&
           !drop.Ended()) {
      ::sched_yield();
    }
    ::kill(drop.pid(), SIGKILL);
    const int code = drop.Wait();
    EXPECT_TRUE(code == 128 + SIGKILL || code == 0) << code;
    std::string output;
    EXPECT_EQ(p.Run({p.folder / "b.pgn"}, "", &output), 0) << output;
    const std::string now = ReadWhole(p.folder / "Amassed.pgn");
    EXPECT_TRUE(now == old + b || now == old + bigAppended + b) << now.size() << " bytes";
    for (const std::string& name : p.folder.Entries()) {
      EXPECT_TRUE(name == "Amassed.pgn" || name == "Amassed.pgn.log" || name == "Amassor.INI" ||
                  name == "amassor" || name == "big.pgn" || name == "b.pgn")
          << name;
    }
  }
}

}  // namespace
}  // namespace amassor
