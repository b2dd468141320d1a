// The undo record: what a recovering run does with each state a killed append can leave the
// file in, and with records and files that do not belong together (a new file under the
// collection's name, a file another program changed since, each proof the record holds taken
// away in turn), and with what has a record's name but is no record of this user's (made under
// another secret, damaged, cut short, a link, a folder). Its name, for short and long names. The
// checksums a drop keeps of what it wrote, and the record of a drop's take-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "drop/kept_beside.h"
#include "drop/take_back_record.h"
#include "drop/undo_record.h"
#include "drop/undo_recovery.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/temp_folder.h"
#ifndef _WIN32
#include "support/call_faults.h"
#endif

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

// The user's secret in these tests, and another user's.
const HashKey kKey = [] {
  HashKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(3 * i + 1);
  return key;
}();
const HashKey kOtherKey = [] {
  HashKey key = kKey;
  key[0] ^= 1;
  return key;
}();

const std::string kKept = "[Event \"Old\"]\r\n1. e4 *\r\n";
const std::string kCut =
    "\x1A"
    "after the mark";
// The killed append's first write, as the record knows it: past the file's first page
// boundary, where a kill can cut a write short.
const std::string kAppend = [] {
  std::string text = "\r\n";
  while (text.size() < 5000)
    text += "[Event \"New\"]\r\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 *\r\n";
  return text;
}();
// What a kill in that write leaves of it: the bytes up to the page boundary.
const std::string kAppendCutShort = kAppend.substr(0, 4096 - kKept.size());

class UndoRecordTest : public ::testing::Test {
 protected:
  std::string Name() const { return dir_ / "Amassed.pgn"; }

  // The record a drop writes for the collection kKept + kCut, before it changes anything.
  UndoRecord RecordFor(File& file) {
    UndoRecord record;
    EXPECT_EQ(file.Identity(record.identity), kIoOk);
    record.keptLength = kKept.size();
    std::memcpy(record.cut, kCut.data(), kCut.size());
    record.cutLength = kCut.size();
    EXPECT_EQ(file.Origin(record.origin), kIoOk);
    EXPECT_EQ(ChecksumKeptEnd(file, record), kIoOk);
    return record;
  }

  // Writes the record as the killed run did: made, then brought up to date before the
  // append's first write (kAppend); left behind as a killed run leaves it.
  void LeaveRecord(const std::string& name, const UndoRecord& record, const HashKey& key = kKey) {
    UndoRecordFile undo;
    ASSERT_TRUE(undo.Create(name, record, key));
    ASSERT_EQ(undo.BeforeWrite(kKept.size(), kKept.size() + kAppend.size(), kAppend.data(),
                               kAppend.size()),
              kIoOk);
  }

  // Puts the collection in place, writes its record, makes the change `after` describes, and
  // recovers; the recovery's result. The record is gone afterwards whatever happened.
  Recovery Recover(const std::function<void(UndoRecord&)>& alterRecord, const std::string& after,
                   std::string* recordName = nullptr) {
    WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
    File file;
    EXPECT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    UndoRecord record = RecordFor(file);
    alterRecord(record);
    const std::string name = UndoRecordName(file);
    EXPECT_FALSE(name.empty());
    LeaveRecord(name, record);
    WriteWhole(dir_ / "Amassed.pgn", after);  // the same file, rewritten in place
    const Recovery result = RecoverFromUndoRecord(name, file, kKey);
    EXPECT_FALSE(std::filesystem::exists(name));
    if (recordName != nullptr) *recordName = name;
    return result;
  }

  testing::TempFolder dir_;
};

const auto kAsWritten = [](UndoRecord&) {};

TEST_F(UndoRecordTest, WhatAKilledAppendLeavesIsPutBack) {
  const struct {
    const char* what;
    std::string file;  // as the kill left it
  } cases[] = {
      {"killed after the record, before the cut", kKept + kCut},
      {"killed after the cut", kKept},
      {"killed before the first write", kKept},
      {"killed in the first write", kKept + kAppendCutShort},
      {"killed after the first write", kKept + kAppend},
      {"killed while the recovery put back the cut", kKept + kCut.substr(0, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Recover(kAsWritten, c.file), Recovery::undone) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kCut) << c.what;
  }
}

// A record of this collection that the file no longer fits: it was changed since the run died
// (appended to, cut, replaced by a new file under its name). The file stays as it is, and the
// recovery says the record did not fit. One row for each proof the record holds.
TEST_F(UndoRecordTest, ARecordThatDoesNotFitTheFileLeavesItAlone) {
  const std::string appended = kKept + kAppend;
  // A kill in the write leaves it cut at a page boundary; another program's bytes then bring
  // the file to the next page boundary, within the write's bound.
  const std::string otherToPage = [] {
    std::string text = kKept + kAppendCutShort;
    text += std::string(4096 - text.size() % 4096, 'o');
    return text;
  }();
  const struct {
    const char* what;
    std::function<void(UndoRecord&)> alter;
    std::string file;
    Recovery expected;
  } cases[] = {
      {"another program's append that ends on a page boundary", kAsWritten, otherToPage,
       Recovery::fileChangedSince},
      {"a page of the write not the run's (the write whole)", kAsWritten,
       kKept + kAppend.substr(0, 4500) + "x" + kAppend.substr(4501), Recovery::fileChangedSince},
      {"the bytes before the kept length changed (a new file on the same identity)", kAsWritten,
       "[Event \"Other\"]\r\n1. c4 *\r\n" + kAppend, Recovery::fileChangedSince},
      {"the bytes before the kept length changed, not their length", kAsWritten,
       "[Event \"Odd\"]\r\n1. e4 *\r\n" + kAppend, Recovery::fileChangedSince},
      {"another birth time (a new file on the same identity)",
       [](UndoRecord& r) {
         r.origin.birthKnown = true;
         r.origin.birth += 1;
       },
       appended, Recovery::fileChangedSince},
      {"another inode generation",
       [](UndoRecord& r) {
         r.origin.generationKnown = true;
         r.origin.generation += 1;
       },
       appended, Recovery::fileChangedSince},
      {"shorter than the kept length", kAsWritten, kKept.substr(0, 10), Recovery::fileChangedSince},
      {"more than the append's write can have added (appended to since)", kAsWritten,
       kKept + kAppend + "[Event \"Later\"]\r\n", Recovery::fileChangedSince},
      {"no separator where the append began", kAsWritten, kKept + kAppend.substr(2) + "\r\n",
       Recovery::fileChangedSince},
      {"not the append's first bytes", kAsWritten,
       kKept + "\r\n[Event \"Other\"]" + kAppend.substr(15), Recovery::fileChangedSince},
      {"the write's length, not its last bytes", kAsWritten,
       kKept + kAppend.substr(0, kAppend.size() - 1) + "x", Recovery::fileChangedSince},
      {"appended to before the write began (off a page boundary)", kAsWritten,
       kKept + "[Event \"Later\"]\r\n", Recovery::fileChangedSince},
      {"appended to after a kill in the write", kAsWritten,
       kKept + kAppendCutShort + "[Event \"Later\"]\r\n", Recovery::fileChangedSince},
      {"a part of the write that no kill leaves (off a page boundary)", kAsWritten,
       kKept + kAppend.substr(0, 100), Recovery::fileChangedSince},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Recover(c.alter, c.file), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), c.file) << c.what;
  }
}

// The record bounds the run's bytes write by write: after the second write's update, a file
// the first write's length or shorter was changed since, and so is one past the second (on a
// page boundary, where only the bound tells), and one whose first write does not begin with
// the append's first bytes (only they prove the writes before the one under way).
TEST_F(UndoRecordTest, EachWriteBoundsTheLengthTheRunCanHaveLeft) {
  const std::string second(9000, 'x');
  const std::size_t first = kKept.size() + kAppend.size();
  const struct {
    const char* what;
    std::string file;
    Recovery expected;
  } cases[] = {
      {"killed before the second write", kKept + kAppend, Recovery::undone},
      {"killed in the second write", kKept + kAppend + second.substr(0, 8192 - first),
       Recovery::undone},
      {"killed after the second write", kKept + kAppend + second, Recovery::undone},
      {"cut since", kKept + kAppend.substr(0, 9), Recovery::fileChangedSince},
      {"appended to since", kKept + kAppend + second + "y", Recovery::fileChangedSince},
      {"appended to before the second write", kKept + kAppend + "[Event \"Later\"]\r\n",
       Recovery::fileChangedSince},
      {"appended to past the second write, up to a page boundary",
       kKept + kAppend + second + std::string(4096 - (first + second.size()) % 4096, 'y'),
       Recovery::fileChangedSince},
      {"not the append's first bytes", kKept + "\r\n[Event \"Odd\"]" + kAppend.substr(15) + second,
       Recovery::fileChangedSince},
  };
  for (const auto& c : cases) {
    WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    const UndoRecord record = RecordFor(file);
    const std::string name = UndoRecordName(file);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.Create(name, record, kKey));
      ASSERT_EQ(undo.BeforeWrite(kKept.size(), first, kAppend.data(), kAppend.size()), kIoOk);
      ASSERT_EQ(undo.BeforeWrite(first, first + second.size(), second.data(), second.size()),
                kIoOk);
    }
    WriteWhole(dir_ / "Amassed.pgn", c.file);
    EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"),
              c.expected == Recovery::undone ? kKept + kCut : c.file)
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(name)) << c.what;
  }
}

// A record the run removes itself is gone, and a second one cannot be made while it is there.
TEST_F(UndoRecordTest, ARemovedRecordIsGone) {
  WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
  File file;
  ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
  const UndoRecord record = RecordFor(file);
  const std::string name = UndoRecordName(file);
  UndoRecordFile undo;
  ASSERT_TRUE(undo.Create(name, record, kKey));
  EXPECT_TRUE(undo.active());
  UndoRecordFile second;
  EXPECT_FALSE(second.Create(name, record, kKey));
  EXPECT_EQ(undo.Remove(), kIoOk);
  EXPECT_FALSE(undo.active());
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), Recovery::none);
}

// A record that does not verify under the user's secret is not this user's: made under
// another secret (forged from the readable collection, or made on another computer), damaged
// anywhere, cut short. It stays as it is, the collection with it. An empty record (made, never
// written) holds nothing and goes.
TEST_F(UndoRecordTest, ARecordThatDoesNotVerifyIsLeftAsItIs) {
  const struct {
    const char* what;
    std::function<void(std::string& bytes)> alter;
    const HashKey* key;
    Recovery expected;
  } cases[] = {
      {"made under another secret", [](std::string&) {}, &kOtherKey, Recovery::notOurRecord},
      {"a byte of its start changed", [](std::string& b) { b[20] = static_cast<char>(b[20] ^ 1); },
       &kKey, Recovery::notOurRecord},
      {"a byte of its pages changed",
       [](std::string& b) { b[b.size() - 100] = static_cast<char>(b[b.size() - 100] ^ 1); }, &kKey,
       Recovery::notOurRecord},
      {"a byte of its keyed checksum changed",
       [](std::string& b) { b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 1); }, &kKey,
       Recovery::notOurRecord},
      {"cut short", [](std::string& b) { b.resize(b.size() / 2); }, &kKey, Recovery::notOurRecord},
      {"a byte longer", [](std::string& b) { b += '\0'; }, &kKey, Recovery::notOurRecord},
      {"empty", [](std::string& b) { b.clear(); }, &kKey, Recovery::emptyRecordRemoved},
  };
  for (const auto& c : cases) {
    WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    const UndoRecord record = RecordFor(file);
    const std::string name = UndoRecordName(file);
    LeaveRecord(name, record, *c.key);
    std::string bytes = ReadWhole(name);
    c.alter(bytes);
    WriteWhole(name, bytes);
    WriteWhole(dir_ / "Amassed.pgn", kKept + kAppend);  // as the killed run would have left it
    EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kAppend) << c.what;
    EXPECT_EQ(std::filesystem::exists(name), c.expected == Recovery::notOurRecord) << c.what;
    if (std::filesystem::exists(name)) {
      EXPECT_EQ(ReadWhole(name), bytes) << c.what;
    }
    std::filesystem::remove(name);
  }
}

// On every system: a folder with the record's name is no record; it stays, the file with it.
TEST_F(UndoRecordTest, AFolderWithTheRecordsNameIsNotARecord) {
  WriteWhole(dir_ / "Amassed.pgn", kKept + kAppend);
  File file;
  ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
  const std::string name = UndoRecordName(file);
  ASSERT_TRUE(std::filesystem::create_directory(name));
  EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), Recovery::notOurRecord);
  EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kAppend);
  EXPECT_TRUE(std::filesystem::is_directory(name));
  UndoRecordFile undo;
  EXPECT_FALSE(undo.Create(name, UndoRecord{}, kKey));
  EraseOwnUndoRecord(name);
  EXPECT_TRUE(std::filesystem::is_directory(name));
}

#ifndef _WIN32
// What has a record's name but is no record of this user's is neither acted on nor removed: a
// link (to a whole record of this very file), a folder, a pipe, a record with a second name,
// another user's record, a file of this user's that is no record. The collection stays as it
// is in each case.
TEST_F(UndoRecordTest, WhatIsNotThisUsersRecordIsNeverActedOn) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void(const std::string& name, const UndoRecord& record)> make;
    Recovery expected;
  } cases[] = {
      {"a link to a whole record",
       [&](const std::string& name, const UndoRecord& record) {
         LeaveRecord(dir_ / "elsewhere", record);
         fs::create_symlink(dir_ / "elsewhere", name);
       },
       Recovery::notOurRecord},
      {"a folder", [](const std::string& name, const UndoRecord&) { fs::create_directory(name); },
       Recovery::notOurRecord},
      {"a pipe",
       [](const std::string& name, const UndoRecord&) {
         ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
       },
       Recovery::notOurRecord},
      {"a whole record with a second name",
       [&](const std::string& name, const UndoRecord& record) {
         LeaveRecord(name, record);
         fs::create_hard_link(name, dir_ / "second");
       },
       Recovery::notOurRecord},
      {"another user's whole record",
       [&](const std::string& name, const UndoRecord& record) {
         LeaveRecord(name, record);
         ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
       },
       Recovery::notOurRecord},
      {"five bytes of this user's",
       [](const std::string& name, const UndoRecord&) { ASSERT_TRUE(WriteWhole(name, "junk\n")); },
       Recovery::notOurRecord},
  };
  for (const auto& c : cases) {
    if (::geteuid() != 0 && std::string(c.what) == "another user's whole record") {
      continue;  // only the superuser gives a file away (CI runs tests as root)
    }
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    const UndoRecord record = RecordFor(file);
    const std::string name = UndoRecordName(file);
    c.make(name, record);
    WriteWhole(dir_ / "Amassed.pgn", kKept + kAppend);  // as the killed run would have left it
    EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kAppend) << c.what;
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::symlink_status(name, ec)), c.expected == Recovery::notOurRecord)
        << c.what;
  }
}

// Where the file system keeps neither a birth time nor an inode generation (exFAT, FAT), a new
// file under the collection's name is told from the run's own by the checksums.
TEST_F(UndoRecordTest, WithoutAnOriginTheAppendsFirstBytesDecide) {
  const struct {
    const char* what;
    std::string kept;  // the file the record was written for
    std::string now;   // the file on that inode now
    Recovery expected;
  } cases[] = {
      {"the run's own append", "", kAppend, Recovery::undone},
      {"a new file on the inode", "", "[Event \"Backup\"]\r\n1. e4 *\r\n",
       Recovery::fileChangedSince},
      {"a new file that begins with a line end", "", "\r\n[Event \"Backup\"]\r\n1. e4 *\r\n",
       Recovery::fileChangedSince},
  };
  for (const auto& c : cases) {
    testing::SystemCallFaults noOrigin({.noFileOrigin = true});
    WriteWhole(dir_ / "Amassed.pgn", c.kept);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    UndoRecord record;
    ASSERT_EQ(file.Identity(record.identity), kIoOk);
    ASSERT_EQ(file.Origin(record.origin), kIoOk);
    EXPECT_FALSE(record.origin.birthKnown || record.origin.generationKnown);
    ASSERT_EQ(ChecksumKeptEnd(file, record), kIoOk);
    const std::string name = UndoRecordName(file);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.Create(name, record, kKey));
      ASSERT_EQ(undo.BeforeWrite(0, kAppend.size(), kAppend.data(), kAppend.size()), kIoOk);
    }
    WriteWhole(dir_ / "Amassed.pgn", c.now);
    EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), c.expected == Recovery::undone ? c.kept : c.now)
        << c.what;
  }
}
#endif

// Named for the collection: "<name>.undo" beside its real file, the same through a link; a
// name too long for that gets a fixed-length name made from its hash. Both are known as files
// kept beside a collection, and so is the drop log, while their collection is there.
TEST_F(UndoRecordTest, TheRecordIsNamedForTheCollection) {
  namespace fs = std::filesystem;
  fs::create_directory(dir_.path() / "real");
  WriteWhole(dir_ / "real/Amassed.pgn", kKept);
  File byName;
  ASSERT_EQ(File::OpenReadWriteRegular(dir_ / "real/Amassed.pgn", byName), kIoOk);
  const std::string name = UndoRecordName(byName);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(fs::path(name).filename().string(), "Amassed.pgn.undo");
  // The same folder, however the system spells it (Windows gives the long "\\?\" form).
  FileIdentity recordFolder, realFolder;
  ASSERT_EQ(NameIdentity(fs::path(name).parent_path().string(), recordFolder), kIoOk) << name;
  ASSERT_EQ(NameIdentity(dir_ / "real", realFolder), kIoOk);
  EXPECT_EQ(recordFolder, realFolder) << name;
  EXPECT_EQ(RecoverFromUndoRecord(name, byName, kKey), Recovery::none);
#ifndef _WIN32  // a symbolic link on Windows needs a privilege an ordinary user lacks
  fs::create_symlink(dir_.path() / "real/Amassed.pgn", dir_.path() / "link.pgn");
  File byLink;
  ASSERT_EQ(File::OpenReadWriteRegular(dir_ / "link.pgn", byLink), kIoOk);
  EXPECT_EQ(UndoRecordName(byLink), name);
#endif
  std::string hashed;
#ifndef _WIN32  // Wine gives no final path (RealPath: 3) for a file whose path passes MAX_PATH
  // The longest name a folder holds: its record's name cannot add five characters.
  const std::string longest(255 - 4, 'L');
  const std::string longName = longest + ".pgn";
  WriteWhole(dir_ / ("real/" + longName), kKept);
  File byLongName;
  ASSERT_EQ(File::OpenReadWriteRegular(dir_ / ("real/" + longName), byLongName), kIoOk);
  hashed = fs::path(UndoRecordName(byLongName)).filename().string();
  EXPECT_EQ(hashed.size(), std::string("Amassor-").size() + 64 + std::string(".undo").size())
      << hashed;
  EXPECT_EQ(hashed.substr(0, 8), "Amassor-");
  WriteWhole(dir_ / ("real/" + longest + ".pgo"), kKept);
  File other;
  ASSERT_EQ(File::OpenReadWriteRegular(dir_ / ("real/" + longest + ".pgo"), other), kIoOk);
  EXPECT_NE(fs::path(UndoRecordName(other)).filename().string(), hashed);
#else
  hashed = "Amassor-" + std::string(64, '0') + ".undo";
#endif

  const struct {
    std::string name;
    bool kept;
  } cases[] = {
      {"real/Amassed.pgn.undo", true},
      {"real/Amassed.pgn.log", true},
      {"real/" + hashed, true},
      {"real/Amassor-" + std::string(64, 'a') + ".log", true},
      {"real/Amassed.pgn", false},
      {"real/Other.pgn.undo", false},  // no collection of that name
      {"real/Other.pgn.log", false},
      {"real/.undo", false},
      {"real/Amassor-" + std::string(63, 'a') + ".undo", false},
      {"real/Amassed.pgn.undo.pgn", false},
  };
  for (const auto& c : cases) {
    std::string spelt = dir_ / c.name;
    std::replace(spelt.begin(), spelt.end(), '/', kPathSeparator);
    EXPECT_EQ(IsKeptBesideCollection(spelt), c.kept) << spelt;
  }
}

// A collection saved by an editor since the kill (a new file renamed over it, other bytes): its
// record no longer fits and goes, with the line that says so, so none piles up.
TEST_F(UndoRecordTest, ARecordOfACollectionSavedByRenameGoes) {
  WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
  std::string name;
  {
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    name = UndoRecordName(file);
    LeaveRecord(name, RecordFor(file));
  }
  WriteWhole(dir_ / "saved.tmp", "[Event \"Edited\"]\r\n1. e4 *\r\n" + kAppend);
  std::filesystem::rename(dir_ / "saved.tmp", Name());
  File saved;
  ASSERT_EQ(File::OpenReadWriteRegular(Name(), saved), kIoOk);
  EXPECT_EQ(UndoRecordName(saved), name);
  EXPECT_EQ(RecoverFromUndoRecord(name, saved, kKey), Recovery::fileChangedSince);
  EXPECT_FALSE(std::filesystem::exists(name));
}

// An append of more pages than one record proves, in writes as the copy makes them (each
// ending at a page boundary but the last), and the collection it makes.
const std::string kBigAppend = [] {
  std::string text = "\r\n";
  while (text.size() < 300 * 4096 + 100) text += "[Event \"Big\"]\r\n1. e4 c5 2. Nf3 d6 *\r\n";
  return text;
}();
const std::uint64_t kBigWrites[] = {kKept.size(), 64 * 4096, 192 * 4096,
                                    kKept.size() + kBigAppend.size()};

// What the writes of an append sum to, with a record and without, is what the bytes read back
// sum to while they are as written; one byte changed anywhere changes it.
TEST_F(UndoRecordTest, WhatAnAppendWroteSumsAsItReadsBack) {
  WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
  File file;
  ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
  UndoRecordFile undo;
  ASSERT_TRUE(undo.Create(UndoRecordName(file), RecordFor(file), kKey));
  std::uint64_t withoutRecord = 0;
  for (std::size_t i = 0; i + 1 < std::size(kBigWrites); ++i) {
    const char* data = kBigAppend.data() + (kBigWrites[i] - kKept.size());
    const auto size = static_cast<std::size_t>(kBigWrites[i + 1] - kBigWrites[i]);
    ASSERT_EQ(undo.BeforeWrite(kBigWrites[i], kBigWrites[i + 1], data, size), kIoOk);
    withoutRecord = AddToWrittenSum(withoutRecord, kBigWrites[i], kBigWrites[i + 1], data);
  }
  EXPECT_EQ(undo.WrittenSum(), withoutRecord);
  ASSERT_EQ(undo.Remove(), kIoOk);
  for (const std::size_t changed :
       {std::size_t{0}, kBigAppend.size() / 2, kBigAppend.size() - 1, std::string::npos}) {
    std::string appended = kBigAppend;
    if (changed != std::string::npos) appended[changed] ^= 1;
    WriteWhole(dir_ / "Amassed.pgn", kKept + appended);
    UndoRecord record = RecordFor(file);
    std::uint64_t sum = 0;
    ASSERT_EQ(ReadBackAppended(file, kKept.size() + appended.size(), record, sum), kIoOk);
    EXPECT_EQ(sum == withoutRecord, changed == std::string::npos) << changed;
  }
}

// The record of a take-back, made from the drop's bytes read back: a run that finds it finishes
// the take-back where the file ends as the drop left it or as the take-back's cut leaves it,
// and leaves a file changed since (appended to, a byte of the last pages or the first changed).
TEST_F(UndoRecordTest, ATakeBacksRecordFinishesItOnlyOverTheDropsBytes) {
  const std::string dropped = kKept + kBigAppend;
  std::string lastChanged = dropped;
  lastChanged[dropped.size() - 10] ^= 1;
  std::string firstChanged = dropped;
  firstChanged[kKept.size()] ^= 1;
  const struct {
    const char* what;
    std::string file;  // as the killed take-back left it
    Recovery expected;
  } cases[] = {
      {"killed before the cut", dropped, Recovery::undone},
      {"killed after the cut", kKept, Recovery::undone},
      {"killed while it put back the end mark", kKept + kCut.substr(0, 3), Recovery::undone},
      {"appended to since", dropped + "[Event \"Other\"]\r\n", Recovery::fileChangedSince},
      {"a byte of its last pages changed", lastChanged, Recovery::fileChangedSince},
      {"its first byte changed", firstChanged, Recovery::fileChangedSince},
  };
  for (const auto& c : cases) {
    WriteWhole(dir_ / "Amassed.pgn", dropped);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    UndoRecord record = RecordFor(file);
    std::uint64_t sum = 0;
    ASSERT_EQ(ReadBackAppended(file, dropped.size(), record, sum), kIoOk);
    const std::string name = UndoRecordName(file);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.CreateTakeBack(name, record, kKey));
    }
    WriteWhole(dir_ / "Amassed.pgn", c.file);
    EXPECT_EQ(RecoverFromUndoRecord(name, file, kKey), c.expected) << c.what;
    EXPECT_TRUE(ReadWhole(dir_ / "Amassed.pgn") ==
                (c.expected == Recovery::undone ? kKept + kCut : c.file))
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(name)) << c.what;
  }
}

}  // namespace
}  // namespace amassor
