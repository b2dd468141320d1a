// What a crash at any moment of a run can leave on the disk, and what the next drop makes of
// it. A drop, a set-up and a drop with an options-menu choice are run once with their file
// operations recorded; from those, the states a crash after each operation can leave are built
// in the run's own folder, and a next drop is run on each.
//
// Two models of what a crash keeps. A (a kill, or a power cut on a disk that loses nothing): the
// operations up to the crash, all of them. B (a power cut): besides what was forced to the disk
// (a file's data by its sync, a folder's entries by the folder's), each file keeps some first
// ones of its later writes and resizes, in order, and the folder entries some first ones of the
// later creates, renames and erases, in order.
//
// The next drop after a power cut runs in a new boot of the system (another boot id), after a
// kill in the same one.
//
// In A every next drop finds the collection as it was or with the whole append, and once the
// summary was shown, with the whole append; a set-up that said " Done. " is the next drop's. In
// B no byte of before is lost, the summary and " Done. " hold the same, and a part of an append
// stays only where the undo record on the disk does not prove what the disk holds of the
// collection (the record's update before a write is not synced); such states are counted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/posix/system_calls.h"
#include "settings/run_rec.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/posix/file_operations.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::FileOperation;
using Kind = FileOperation::Kind;
using testing::ReadWhole;
using testing::WriteWhole;

bool ChangesAName(const FileOperation& op) {
  return op.kind == Kind::create || op.kind == Kind::rename || op.kind == Kind::remove;
}
bool ChangesData(const FileOperation& op) {
  return op.kind == Kind::write || op.kind == Kind::resize;
}
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The files below the run's folder as a disk holds them.
struct Disk {
  std::map<std::string, std::uint64_t> names;    // name -> inode
  std::map<std::uint64_t, std::string> content;  // inode -> bytes
  std::vector<bool> kept;                        // which of the run's operations it holds

  void Apply(const FileOperation& op) {
    switch (op.kind) {
      case Kind::create:
        names[op.path] = op.inode;
        content[op.inode].clear();
        break;
      case Kind::write: {
        std::string& bytes = content[op.inode];
        if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
        bytes.replace(op.offset, op.bytes.size(), op.bytes);
        break;
      }
      case Kind::resize:
        content[op.inode].resize(op.offset);
        break;
      case Kind::rename: {
        const auto it = names.find(op.path);
        if (it == names.end()) break;
        const std::uint64_t inode = it->second;
        names.erase(it);
        names[op.to] = inode;
        break;
      }
      case Kind::remove:
        names.erase(op.path);
        break;
      case Kind::syncFile:
      case Kind::syncFolder:
        break;
    }
  }
  // What a reader of the folder sees: the names and their bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, inode] : names) files[name] = content.at(inode);
    return files;
  }
  bool Has(const std::string& name) const { return names.count(name) != 0; }
  std::string Bytes(const std::string& name) const { return content.at(names.at(name)); }
};

// Model A: the first k operations, all kept.
Disk KilledAt(const Disk& start, const std::vector<FileOperation>& ops, std::size_t k) {
  Disk disk = start;
  disk.kept.assign(ops.size(), false);
  for (std::size_t i = 0; i < k; ++i) {
    disk.Apply(ops[i]);
    disk.kept[i] = true;
  }
  return disk;
}

// Model B: every state a power cut after the first k operations can leave.
std::vector<Disk> PowerCutAt(const Disk& start, const std::vector<FileOperation>& ops,
                             std::size_t k) {
  // The folder entries' changes in order, and how many of them the folders' syncs hold.
  std::vector<std::size_t> nameOps;
  std::size_t namesHeld = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (ChangesAName(ops[i])) nameOps.push_back(i);
    if (ops[i].kind != Kind::syncFolder) continue;
    for (std::size_t n = 0; n < nameOps.size(); ++n) {
      const FileOperation& op = ops[nameOps[n]];
      if (FolderOf(op.path) == ops[i].path ||
          (op.kind == Kind::rename && FolderOf(op.to) == ops[i].path)) {
        namesHeld = std::max(namesHeld, n + 1);
      }
    }
  }
  // Each file's writes since its last sync.
  std::map<std::uint64_t, std::size_t> syncedUpTo;  // first operation not held by a sync
  for (std::size_t i = 0; i < k; ++i) {
    if (ops[i].kind == Kind::syncFile) syncedUpTo[ops[i].inode] = i;
  }
  std::map<std::uint64_t, std::vector<std::size_t>> unsynced;
  for (std::size_t i = 0; i < k; ++i) {
    if (!ChangesData(ops[i])) continue;
    const auto synced = syncedUpTo.find(ops[i].inode);
    if (synced == syncedUpTo.end() || i > synced->second) unsynced[ops[i].inode].push_back(i);
  }
  std::vector<std::vector<std::size_t>*> files;
  for (auto& [inode, list] : unsynced) files.push_back(&list);
  std::vector<Disk> states;
  std::vector<std::size_t> keep(files.size(), 0);
  for (std::size_t names = namesHeld; names <= nameOps.size(); ++names) {
    std::fill(keep.begin(), keep.end(), 0);
    for (;;) {
      std::vector<bool> kept(ops.size(), false);
      for (std::size_t i = 0; i < k; ++i) kept[i] = !ChangesAName(ops[i]) && !ChangesData(ops[i]);
      for (std::size_t i = 0; i < k; ++i) {
        if (ChangesData(ops[i])) kept[i] = true;  // held by a sync unless listed below
      }
      for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t w = 0; w < files[f]->size(); ++w) kept[(*files[f])[w]] = w < keep[f];
      }
      for (std::size_t n = 0; n < nameOps.size(); ++n) kept[nameOps[n]] = n < names;
      Disk disk = start;
      for (std::size_t i = 0; i < k; ++i) {
        if (kept[i]) disk.Apply(ops[i]);
      }
      disk.kept = kept;
      states.push_back(std::move(disk));
      std::size_t f = 0;
      while (f < files.size() && ++keep[f] > files[f]->size()) keep[f++] = 0;
      if (f == files.size()) break;
    }
  }
  return states;
}

// The boot id the system gives after a power cut (a file of the test's), read in place of the
// system's own through the call table.
std::string otherBootId;
int OpenAfterReboot(const char* path, int flags, mode_t mode) {
  if (std::strcmp(path, "/proc/sys/kernel/random/boot_id") == 0) path = otherBootId.c_str();
  return kSystemCalls.open(path, flags, mode);
}

class CrashStatesTest : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    root_ = fs::canonical(dir_).string() + "/root";
    keep_ = fs::canonical(dir_).string() + "/keep";
    fs::create_directories(root_ + "/tools");
    fs::create_directories(root_ + "/games");
    fs::create_directories(keep_);
    // The user's secret that undo records are checked under: made once, outside the states.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr) config_ = config;
    hadConfig_ = config != nullptr;
    ::setenv("XDG_CONFIG_HOME", (fs::canonical(dir_).string() + "/config").c_str(), 1);
    program_ = root_ + "/tools/amassor";
    settings_ = root_ + "/tools/Amassor.INI";
    collection_ = root_ + "/tools/Amassed.pgn";
    dropped_ = fs::canonical(dir_).string() + "/NEW.PGN";  // outside: no state changes it
    std::string text;
    // About 1.7 MB of Unix lines: four writes through the output buffer.
    for (int i = 0; i < 28000; ++i) {
      text += i % 2800 == 0 ? "[Event \"Crash " + std::to_string(i) + "\"]\n"
                            : "1. d4 Nf6 2. c4 e6 3. Nc3 Bb4 4. e3 O-O 5. Bd3 d5 6. Nf3 c5\n";
    }
    WriteWhole(dropped_, text);
    appended_ = "\r\n" + testing::ReferenceCopy(text).bytes;
    next_ = dir_.string() + "/NEXT.PGN";
    WriteWhole(next_, "[Event \"Next\"]\r\n1. d4 *\r\n");
    nextAppended_ = "\r\n[Event \"Next\"]\r\n1. d4 *\r\n";
  }

  void TearDown() override {
    if (hadConfig_) {
      ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    DropFolderTest::TearDown();
  }

  struct Run {
    int code = 0;
    std::string output;  // what reached the console, line ends as '\n'
  };

  // A run of the program in the folder: a drop of `dropped` or, with none, a stand-alone run.
  // `record`: its file operations are recorded, and every file left at its end is kept under
  // its number (a second name outside the folder), so that a state can hold it again as the
  // very same file, its identity and origin included.
  Run RunProgram(const std::string& keys, const std::string& dropped, bool record = false) {
    testing::ScriptedConsole sc(keys, program_);
    testing::FakeClock clock;
    std::vector<std::string> parameters = {program_};
    if (!dropped.empty()) parameters.push_back(dropped);
    Run run;
    if (record) {
      testing::FileOperationRecorder recorder(root_, [&] { return sc.backend.output.size(); });
      run.code = sc.Run([&](Console& c) { MainRoutine(c, parameters, clock); });
      ops_ = recorder.operations();
      for (const auto& [name, inode] : Snapshot().names) Keep(name, recorder.FileNumber(inode));
    } else {
      run.code = sc.Run([&](Console& c) { MainRoutine(c, parameters, clock); });
    }
    run.output = sc.backend.output;
    return run;
  }

  // The regular files below the folder now, by name and inode.
  Disk Snapshot() const {
    Disk disk;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_regular_file()) continue;
      struct stat st {};
      EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
      disk.names[e.path().string()] = st.st_ino;
      disk.content[st.st_ino] = ReadWhole(e.path());
    }
    return disk;
  }

  // Records a run from the files put in place now.
  Run Record(const std::string& keys, const std::string& dropped) {
    for (const auto& e : fs::directory_iterator(keep_)) fs::remove(e.path());
    start_ = Snapshot();
    return RunProgram(keys, dropped, true);
  }
  std::string Kept(std::uint64_t number) const { return keep_ + "/" + std::to_string(number); }
  void Keep(const std::string& name, std::uint64_t number) {
    if (!fs::exists(Kept(number))) {
      ASSERT_EQ(::link(name.c_str(), Kept(number).c_str()), 0) << name;
    }
  }

  // Puts a state in the folder: each file it holds as the same file where it still exists.
  void Materialize(const Disk& disk) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    for (const fs::path& f : files) fs::remove(f);
    for (const auto& [name, number] : disk.names) {
      if (fs::exists(Kept(number))) {
        ASSERT_TRUE(WriteWhole(Kept(number), disk.content.at(number)));
        ASSERT_EQ(::link(Kept(number).c_str(), name.c_str()), 0) << name;
        fs::remove(Kept(number));  // one link while the next run looks at it
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        relink_.push_back({name, number, static_cast<std::uint64_t>(st.st_ino)});
      } else {
        ASSERT_TRUE(WriteWhole(name, disk.content.at(number)));
      }
    }
  }
  // After the next run: each kept file gets its second name back. The collection must still be
  // the file it was (a drop appends in place); the settings file is replaced whole by a run
  // that stores them, and a later state then holds a new file of the same bytes.
  void Rekeep() {
    for (const Relink& r : relink_) {
      struct stat st {};
      const bool same = ::stat(r.name.c_str(), &st) == 0 && st.st_ino == r.inode;
      if (r.name == collection_) {
        ASSERT_TRUE(same) << r.name << " is no longer the file it was";
      }
      if (same) Keep(r.name, r.number);
    }
    relink_.clear();
  }

  // What the console had shown when a crash after the first k operations came.
  std::string ShownAt(std::size_t k, const Run& run) const {
    return k < ops_.size() ? run.output.substr(0, ops_[k].shown) : run.output;
  }

  // The next drop on a state: what the collection holds afterwards, and what it showed.
  struct Next {
    bool present = false;
    std::string collection;
    Run run;
  };
  // After a power cut the system has started again: the next drop reads another boot id.
  Next NextDrop(const Disk& disk, const std::string& keys, bool rebooted = false) {
    Materialize(disk);
    Next next;
    if (rebooted) {
      otherBootId = dir_.string() + "/boot_id";
      WriteWhole(otherBootId, "0f2e4d6c-8b0a-4c1e-9f3d-5a7b9c1d3e5f\n");
      systemCalls.open = OpenAfterReboot;
    }
    next.run = RunProgram(keys, next_);
    systemCalls = kSystemCalls;
    next.present = fs::exists(collection_);
    if (next.present) next.collection = ReadWhole(collection_);
    Rekeep();
    return next;
  }

  // The undo record among the run's files: the one it made and erased again, not the settings'
  // temporary file.
  std::uint64_t RecordInode() const {
    std::set<std::string> erased;
    for (const FileOperation& op : ops_) {
      if (op.kind == Kind::remove) erased.insert(op.path);
    }
    for (const FileOperation& op : ops_) {
      if (op.kind == Kind::create && erased.count(op.path) != 0 &&
          op.path.find(".tmp") == std::string::npos && op.path != collection_) {
        return op.inode;
      }
    }
    return 0;
  }

  // Whether the disk holds the record under its name with at least its first whole writing.
  bool RecordOnDisk(const Disk& disk, std::uint64_t record) const {
    bool named = false;
    for (const auto& [name, inode] : disk.names) named = named || inode == record;
    bool written = false;
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      written = written || (ops_[i].inode == record && ChangesData(ops_[i]) && disk.kept[i]);
    }
    return named && written;
  }

  // Whether the record on the disk proves what the disk holds of the collection: its last
  // version kept describes the write under way, and the collection holds every write before
  // that one and nothing after it.
  bool RecordProves(const Disk& disk, std::uint64_t record, std::uint64_t collection) const {
    bool present = false;
    for (const auto& [name, inode] : disk.names) present = present || inode == record;
    if (!present || record == 0) return false;
    std::size_t last = ops_.size(), next = ops_.size();
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      if (ops_[i].inode != record || !ChangesData(ops_[i])) continue;
      if (disk.kept[i]) {
        last = i;
      } else if (next == ops_.size()) {
        next = i;
      }
    }
    if (last == ops_.size()) return false;  // made, never written
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      if (ops_[i].inode != collection || !ChangesData(ops_[i])) continue;
      if (i < last && !disk.kept[i]) return false;
      if (i > next && disk.kept[i]) return false;
    }
    return true;
  }

  // The collection's inode in the run (0 where the run made none and found none).
  std::uint64_t CollectionInode() const {
    for (const FileOperation& op : ops_) {
      if (op.kind == Kind::create && op.path == collection_) return op.inode;
    }
    const auto it = start_.names.find(collection_);
    return it == start_.names.end() ? 0 : it->second;
  }

  // Runs the next drop on every state of both models and checks the collection's classes (and
  // the settings file's, and what `alsoCheck` checks). `before`: the collection before the run
  // ("" where there was none); `successShown`: the text after which the append must survive.
  struct Counts {
    std::size_t killStates = 0, cutStates = 0, partial = 0;
  };
  Counts CheckDrop(const Run& run, const std::string& before, const std::string& successShown,
                   const std::string& nextKeys,
                   const std::function<void(const Disk&, std::size_t, const Next&,
                                            const std::string&)>& alsoCheck = nullptr) {
    const std::string kept = before.substr(0, before.find('\x1A'));
    const std::uint64_t record = RecordInode();
    const std::uint64_t collection = CollectionInode();
    EXPECT_NE(record, 0u) << "the run made no undo record";
    Counts counts;
    // The next drop's outcome on each distinct state, run once; each state is checked at every
    // crash point that leaves it (after the summary, too).
    std::map<std::map<std::string, std::string>, Next> outcomes[2];
    std::set<std::map<std::string, std::string>> seen[2];
    for (std::size_t k = 0; k <= ops_.size(); ++k) {
      const bool succeeded = ShownAt(k, run).find(successShown) != std::string::npos;
      for (const bool powerCut : {false, true}) {
        const std::vector<Disk> states =
            powerCut ? PowerCutAt(start_, ops_, k) : std::vector<Disk>{KilledAt(start_, ops_, k)};
        for (const Disk& disk : states) {
          const std::map<std::string, std::string> files = disk.Files();
          const bool counted = seen[powerCut].insert(files).second;
          if (counted) (powerCut ? counts.cutStates : counts.killStates)++;
          const std::string what = std::string(powerCut ? "power cut" : "kill") + " after " +
                                   std::to_string(k) + " of " + std::to_string(ops_.size()) +
                                   " operations";
          auto outcome = outcomes[powerCut].find(files);
          if (outcome == outcomes[powerCut].end()) {
            outcome = outcomes[powerCut].emplace(files, NextDrop(disk, nextKeys, powerCut)).first;
          }
          const Next& next = outcome->second;
          CheckSettingsWhole(disk, what);
          if (alsoCheck) alsoCheck(disk, k, next, what);
          const std::string& now = next.collection;
          if (!next.present || now.size() < kept.size() + nextAppended_.size()) {
            ADD_FAILURE() << what << ": " << next.run.output;
            continue;
          }
          // Nothing of before is lost; the next drop appended its own file last.
          EXPECT_EQ(now.substr(0, kept.size()), kept) << what;
          EXPECT_EQ(now.substr(now.size() - nextAppended_.size()), nextAppended_) << what;
          const std::string between =
              now.substr(kept.size(), now.size() - kept.size() - nextAppended_.size());
          const bool isWhole = between == appended_;
          if (succeeded) {
            EXPECT_TRUE(isWhole) << what << ": the summary was shown";
          }
          if (between.empty() || isWhole) continue;
          // A part of the append: only a power cut, only a beginning of the append, and only
          // where the record on the disk (which is there, whole, before the collection's first
          // change) is of an earlier write than those the disk holds.
          EXPECT_TRUE(powerCut && RecordOnDisk(disk, record) &&
                      !RecordProves(disk, record, collection))
              << what << ": a part of " << between.size() << " bytes stays";
          EXPECT_EQ(appended_.compare(0, between.size(), between), 0) << what;
          if (counted) ++counts.partial;
        }
      }
    }
    return counts;
  }

  // The settings file, where a state holds one, is one that was there or that a run stored
  // whole: the one before the run, or one renamed into place.
  void CheckSettingsWhole(const Disk& disk, const std::string& what) const {
    if (!disk.Has(settings_)) return;
    std::set<std::string> whole;
    if (start_.Has(settings_)) whole.insert(start_.Bytes(settings_));
    Disk replay = start_;
    for (const FileOperation& op : ops_) {
      if (op.kind == Kind::rename && op.to == settings_) whole.insert(replay.Bytes(op.path));
      replay.Apply(op);
    }
    EXPECT_EQ(whole.count(disk.Bytes(settings_)), 1u) << what << ": the settings file is broken";
  }

  std::string config_;
  bool hadConfig_ = false;
  std::string root_, keep_, program_, settings_, collection_, dropped_, next_;
  std::string appended_, nextAppended_;
  Disk start_;
  std::vector<FileOperation> ops_;
  struct Relink {
    std::string name;
    std::uint64_t number, inode;
  };
  std::vector<Relink> relink_;
};

TEST_F(CrashStatesTest, ADropIsBeforeOrWholeAndWholeOnceReported) {
  const std::string before =
      "[Event \"Old\"]\r\n1. e4 *\r\n\x1A"
      "kept after the mark";
  for (const bool existed : {true, false}) {
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
    WriteWhole(settings_, testing::SettingsBytes(testing::SetUpRecord(collection_, true, 0)));
    if (existed) WriteWhole(collection_, before);
    const Run run = Record("", dropped_);
    ASSERT_NE(run.output.find(" 10 games appended to Amassed.pgn"), std::string::npos)
        << run.output;
    const Counts counts = CheckDrop(run, existed ? before : "", " games appended to ", "");
    std::cout << (existed ? "existing" : "new") << " collection: " << ops_.size() << " operations, "
              << counts.killStates << " kill states, " << counts.cutStates << " power-cut states, "
              << counts.partial << " with a part left\n";
  }
}

// A set-up from no settings at all: once " Done. " was shown the next drop appends to the
// set-up's collection; before, it finds the old settings (and asks for the set-up) or the new.
TEST_F(CrashStatesTest, ASetUpThatSaidDoneIsTheNextDropsSetUp) {
  const Run run = Record("\n\n", "");
  ASSERT_NE(run.output.find(" Done. "), std::string::npos) << run.output;
  std::size_t killStates = 0, cutStates = 0;
  std::set<std::map<std::string, std::string>> seen[2];
  for (std::size_t k = 0; k <= ops_.size(); ++k) {
    const bool done = ShownAt(k, run).find(" Done. ") != std::string::npos;
    for (const bool powerCut : {false, true}) {
      const std::vector<Disk> states =
          powerCut ? PowerCutAt(start_, ops_, k) : std::vector<Disk>{KilledAt(start_, ops_, k)};
      for (const Disk& disk : states) {
        const std::string what = std::string(powerCut ? "power cut" : "kill") + " after " +
                                 std::to_string(k) + " of " + std::to_string(ops_.size());
        if (seen[powerCut].insert(disk.Files()).second) (powerCut ? cutStates : killStates)++;
        CheckSettingsWhole(disk, what);
        const Next next = NextDrop(disk, "y\n\n", powerCut);
        const bool appended = next.present && next.collection == nextAppended_;
        const bool askedForSetUp =
            next.run.output.find(" Before you can begin drag/drop operations") != std::string::npos;
        EXPECT_TRUE(appended ||
                    (!done && askedForSetUp && (!next.present || next.collection.empty())))
            << what << ": " << next.run.output;
      }
    }
  }
  std::cout << "set-up: " << ops_.size() << " operations, " << killStates << " kill states, "
            << cutStates << " power-cut states\n";
}

// A drop whose options menu switches bypass on: the drop's classes hold as in any drop, and once
// the program has ended (nothing is shown after the store) the next drop asks no question.
TEST_F(CrashStatesTest, AnOptionsMenuChoiceHoldsOnceTheRunHasEnded) {
  const std::string before = "[Event \"Old\"]\r\n1. e4 *\r\n";
  WriteWhole(settings_, testing::SettingsBytes(testing::SetUpRecord(collection_, false, 0)));
  WriteWhole(collection_, before);
  const Run run = Record("y\nb\n", dropped_);
  ASSERT_NE(run.output.find(" 10 games appended to Amassed.pgn"), std::string::npos) << run.output;
  const Counts counts = CheckDrop(
      run, before, " games appended to ", "y\n\n",
      [&](const Disk&, std::size_t k, const Next& next, const std::string& what) {
        const bool asked = next.run.output.find(" Is this correct? y/n > ") != std::string::npos;
        if (k == ops_.size()) {
          EXPECT_FALSE(asked) << what << ": the choice of bypass was lost";
        }
      });
  std::cout << "options: " << ops_.size() << " operations, " << counts.killStates
            << " kill states, " << counts.cutStates << " power-cut states, " << counts.partial
            << " with a part left\n";
}

}  // namespace
}  // namespace amassor
