// The undo record: what a recovering run does with each state a killed append can leave the
// file in, and with records and files that do not belong together (a damaged or cut record,
// another file's record, a new file that took over the identity, a file another program
// changed since), and with what has a record's name but is no record of this user's.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "drop/undo_record.h"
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
  void LeaveRecord(const std::string& name, const UndoRecord& record) {
    UndoRecordFile undo;
    ASSERT_TRUE(undo.Create(name, record));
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
    FileIdentity identity;
    EXPECT_EQ(file.Identity(identity), kIoOk);
    const std::string name = UndoRecordName(file, identity);
    EXPECT_FALSE(name.empty());
    LeaveRecord(name, record);
    WriteWhole(dir_ / "Amassed.pgn", after);  // the same file, rewritten in place
    const Recovery result = RecoverFromUndoRecord(name, file);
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

// A record of this file that the file no longer fits: it was changed since the run died
// (appended to, cut, replaced by a file that took over the identity). The file stays as it
// is, and the recovery says the record did not fit; another file's record goes silently.
TEST_F(UndoRecordTest, ARecordThatDoesNotFitTheFileLeavesItAlone) {
  const std::string appended = kKept + kAppend;
  const struct {
    const char* what;
    std::function<void(UndoRecord&)> alter;
    std::string file;
    Recovery expected;
  } cases[] = {
      {"another file's record", [](UndoRecord& r) { r.identity.file += 1; }, appended,
       Recovery::leftAlone},
      {"the bytes before the kept length changed (a new file on the same identity)", kAsWritten,
       "[Event \"Other\"]\r\n1. c4 *\r\n" + kAppend, Recovery::changed},
      {"another birth time (a new file on the same identity)",
       [](UndoRecord& r) {
         r.origin.birthKnown = true;
         r.origin.birth += 1;
       },
       appended, Recovery::changed},
      {"another inode generation",
       [](UndoRecord& r) {
         r.origin.generationKnown = true;
         r.origin.generation += 1;
       },
       appended, Recovery::changed},
      {"shorter than the kept length", kAsWritten, kKept.substr(0, 10), Recovery::changed},
      {"more than the append's write can have added (appended to since)", kAsWritten,
       kKept + kAppend + "[Event \"Later\"]\r\n", Recovery::changed},
      {"no separator where the append began", kAsWritten, kKept + kAppend.substr(2) + "\r\n",
       Recovery::changed},
      {"not the append's first bytes", kAsWritten,
       kKept + "\r\n[Event \"Other\"]" + kAppend.substr(15), Recovery::changed},
      {"the write's length, not its last bytes", kAsWritten,
       kKept + kAppend.substr(0, kAppend.size() - 1) + "x", Recovery::changed},
      {"appended to before the write began (off a page boundary)", kAsWritten,
       kKept + "[Event \"Later\"]\r\n", Recovery::changed},
      {"appended to after a kill in the write", kAsWritten,
       kKept + kAppendCutShort + "[Event \"Later\"]\r\n", Recovery::changed},
      {"a part of the write that no kill leaves (off a page boundary)", kAsWritten,
       kKept + kAppend.substr(0, 100), Recovery::changed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Recover(c.alter, c.file), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), c.file) << c.what;
  }
}

// The record bounds the run's bytes write by write: after the second write's update, a file
// the first write's length or shorter was changed since, and so is one past the second.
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
      {"cut since", kKept + kAppend.substr(0, 9), Recovery::changed},
      {"appended to since", kKept + kAppend + second + "y", Recovery::changed},
      {"appended to before the second write", kKept + kAppend + "[Event \"Later\"]\r\n",
       Recovery::changed},
  };
  for (const auto& c : cases) {
    WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    const UndoRecord record = RecordFor(file);
    const std::string name = UndoRecordName(file, record.identity);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.Create(name, record));
      ASSERT_EQ(undo.BeforeWrite(kKept.size(), first, kAppend.data(), kAppend.size()), kIoOk);
      ASSERT_EQ(undo.BeforeWrite(first, first + second.size(), second.data(), second.size()),
                kIoOk);
    }
    WriteWhole(dir_ / "Amassed.pgn", c.file);
    EXPECT_EQ(RecoverFromUndoRecord(name, file), c.expected) << c.what;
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
  const std::string name = UndoRecordName(file, record.identity);
  UndoRecordFile undo;
  ASSERT_TRUE(undo.Create(name, record));
  EXPECT_TRUE(undo.active());
  UndoRecordFile second;
  EXPECT_FALSE(second.Create(name, record));
  EXPECT_EQ(undo.Remove(), kIoOk);
  EXPECT_FALSE(undo.active());
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(RecoverFromUndoRecord(name, file), Recovery::none);
}

// A record cut short by a kill or damaged is no record to act on.
TEST_F(UndoRecordTest, ACutOrDamagedRecordIsNotActedOn) {
  for (const int damage : {0, 1, 2}) {  // 0: cut short, 1 and 2: one byte changed
    WriteWhole(dir_ / "Amassed.pgn", kKept + kCut);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    const UndoRecord record = RecordFor(file);
    const std::string name = UndoRecordName(file, record.identity);
    LeaveRecord(name, record);
    std::string bytes = ReadWhole(dir_ / std::filesystem::path(name).filename().string());
    if (damage == 0) {
      bytes.resize(bytes.size() / 2);
    } else if (damage == 1) {
      bytes[20] = static_cast<char>(bytes[20] ^ 1);
    } else {  // in the block each write brings up to date
      bytes[bytes.size() - 20] = static_cast<char>(bytes[bytes.size() - 20] ^ 1);
    }
    WriteWhole(dir_ / std::filesystem::path(name).filename().string(), bytes);
    WriteWhole(dir_ / "Amassed.pgn", kKept + kAppend);
    EXPECT_EQ(RecoverFromUndoRecord(name, file), Recovery::leftAlone) << damage;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kAppend) << damage;
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

// On every system: a folder with the record's name is no record; it stays, the file with it.
TEST_F(UndoRecordTest, AFolderWithTheRecordsNameIsNotARecord) {
  WriteWhole(dir_ / "Amassed.pgn", kKept + kAppend);
  File file;
  ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
  FileIdentity identity;
  ASSERT_EQ(file.Identity(identity), kIoOk);
  const std::string name = UndoRecordName(file, identity);
  ASSERT_TRUE(std::filesystem::create_directory(name));
  EXPECT_EQ(RecoverFromUndoRecord(name, file), Recovery::foreign);
  EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kAppend);
  EXPECT_TRUE(std::filesystem::is_directory(name));
  UndoRecordFile undo;
  EXPECT_FALSE(undo.Create(name, UndoRecord{}));
  EraseOwnUndoRecord(name);
  EXPECT_TRUE(std::filesystem::is_directory(name));
}

#ifndef _WIN32
// What has a record's name but is no record of this user's is neither acted on nor removed: a
// link (to a whole record of this very file), a folder, a pipe, a record with a second name,
// another user's record. A file of this user's that is no whole record goes silently. The
// collection stays as it is in each case.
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
       Recovery::foreign},
      {"a folder", [](const std::string& name, const UndoRecord&) { fs::create_directory(name); },
       Recovery::foreign},
      {"a pipe",
       [](const std::string& name, const UndoRecord&) {
         ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
       },
       Recovery::foreign},
      {"a whole record with a second name",
       [&](const std::string& name, const UndoRecord& record) {
         LeaveRecord(name, record);
         fs::create_hard_link(name, dir_ / "second");
       },
       Recovery::foreign},
      {"another user's whole record",
       [&](const std::string& name, const UndoRecord& record) {
         LeaveRecord(name, record);
         ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
       },
       Recovery::foreign},
      {"five bytes of this user's",
       [](const std::string& name, const UndoRecord&) { ASSERT_TRUE(WriteWhole(name, "junk\n")); },
       Recovery::leftAlone},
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
    const std::string name = UndoRecordName(file, record.identity);
    c.make(name, record);
    WriteWhole(dir_ / "Amassed.pgn", kKept + kAppend);  // as the killed run would have left it
    EXPECT_EQ(RecoverFromUndoRecord(name, file), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), kKept + kAppend) << c.what;
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::symlink_status(name, ec)), c.expected == Recovery::foreign) << c.what;
  }
}

// Where the file system keeps neither a birth time nor an inode generation, a record of a file
// whose inode a new file took is told from the run's own by the append's first bytes.
TEST_F(UndoRecordTest, WithoutAnOriginTheAppendsFirstBytesDecide) {
  const struct {
    const char* what;
    std::string kept;  // the file the record was written for
    std::string now;   // the file on that inode now
    Recovery expected;
  } cases[] = {
      {"the run's own append", "", kAppend, Recovery::undone},
      {"a new file on the inode", "", "[Event \"Backup\"]\r\n1. e4 *\r\n", Recovery::changed},
      {"a new file that begins with a line end", "", "\r\n[Event \"Backup\"]\r\n1. e4 *\r\n",
       Recovery::changed},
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
    const std::string name = UndoRecordName(file, record.identity);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.Create(name, record));
      ASSERT_EQ(undo.BeforeWrite(0, kAppend.size(), kAppend.data(), kAppend.size()), kIoOk);
    }
    WriteWhole(dir_ / "Amassed.pgn", c.now);
    EXPECT_EQ(RecoverFromUndoRecord(name, file), c.expected) << c.what;
    EXPECT_EQ(ReadWhole(dir_ / "Amassed.pgn"), c.expected == Recovery::undone ? c.kept : c.now)
        << c.what;
  }
}
#endif

// Named from the file: in the real file's folder, and never a name a collection pattern would
// match; the same record through a link.
TEST_F(UndoRecordTest, TheRecordIsNamedFromTheFileItself) {
  std::filesystem::create_directory(dir_.path() / "real");
  WriteWhole(dir_ / "real/Amassed.pgn", kKept);
  File byName;
  ASSERT_EQ(File::OpenReadWriteRegular(dir_ / "real/Amassed.pgn", byName), kIoOk);
  FileIdentity identity;
  ASSERT_EQ(byName.Identity(identity), kIoOk);
  const std::string name = UndoRecordName(byName, identity);
  ASSERT_FALSE(name.empty());
  // The same folder, however the system spells it (Windows gives the long "\\?\" form).
  FileIdentity recordFolder, realFolder;
  ASSERT_EQ(NameIdentity(std::filesystem::path(name).parent_path().string(), recordFolder), kIoOk)
      << name;
  ASSERT_EQ(NameIdentity(dir_ / "real", realFolder), kIoOk);
  EXPECT_EQ(recordFolder, realFolder) << name;
  EXPECT_NE(name.substr(name.size() - 4), ".pgn");
  EXPECT_EQ(RecoverFromUndoRecord(name, byName), Recovery::none);
#ifndef _WIN32  // a symbolic link on Windows needs a privilege an ordinary user lacks
  std::filesystem::create_symlink(dir_.path() / "real/Amassed.pgn", dir_.path() / "link.pgn");
  File byLink;
  ASSERT_EQ(File::OpenReadWriteRegular(dir_ / "link.pgn", byLink), kIoOk);
  EXPECT_EQ(UndoRecordName(byLink, identity), name);
  EXPECT_EQ(RecoverFromUndoRecord(name, byLink), Recovery::none);
#endif
}

}  // namespace
}  // namespace amassor
