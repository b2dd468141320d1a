// The undo record: what a recovering run does with each state a killed append can leave the
// file in, and with records and files that do not belong together (a damaged or cut record,
// another file's record, a new file that took over the identity).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "run/undo_record.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

const std::string kKept = "[Event \"Old\"]\r\n1. e4 *\r\n";
const std::string kCut = "\x1A" "after the mark";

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
    record.appendLimit = 100;
    EXPECT_EQ(ChecksumKeptEnd(file, record), kIoOk);
    return record;
  }

  // Puts the collection in place, writes its record, makes the change `after` describes, and
  // recovers; the recovery's result. The record is gone afterwards whatever happened.
  Recovery Recover(const std::function<void(UndoRecord&)>& alterRecord, const std::string& after,
                   std::string* recordName = nullptr) {
    dir_.Put("Amassed.pgn", kKept + kCut);
    File file;
    EXPECT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    UndoRecord record = RecordFor(file);
    alterRecord(record);
    FileIdentity identity;
    EXPECT_EQ(file.Identity(identity), kIoOk);
    const std::string name = UndoRecordName(file, identity);
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(WriteUndoRecord(name, record));
    dir_.Put("Amassed.pgn", after);  // the same file, rewritten in place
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
      {"killed in the separator", kKept + "\r"},
      {"killed in the copy", kKept + "\r\n[Event \"New\"]\r\n1. d4"},
      {"killed while the recovery put back the cut", kKept + kCut.substr(0, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Recover(kAsWritten, c.file), Recovery::undone) << c.what;
    EXPECT_EQ(dir_.Get("Amassed.pgn"), kKept + kCut) << c.what;
  }
}

TEST_F(UndoRecordTest, ARecordThatDoesNotFitTheFileLeavesItAlone) {
  const std::string appended = kKept + "\r\n[Event \"New\"]\r\n";
  const struct {
    const char* what;
    std::function<void(UndoRecord&)> alter;
    std::string file;
  } cases[] = {
      {"another file's record", [](UndoRecord& r) { r.identity.file += 1; }, appended},
      {"the bytes before the kept length changed (a new file on the same identity)", kAsWritten,
       "[Event \"Other\"]\r\n1. c4 *\r\n\r\n[Event \"New\"]\r\n"},
      {"shorter than the kept length", kAsWritten, kKept.substr(0, 10)},
      {"more than the append can have added", kAsWritten, appended + std::string(200, 'x')},
      {"no separator where the append began", kAsWritten, kKept + "[Event \"New\"]\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Recover(c.alter, c.file), Recovery::leftAlone) << c.what;
    EXPECT_EQ(dir_.Get("Amassed.pgn"), c.file) << c.what;
  }
}

// A record cut short by a kill or damaged is no record to act on.
TEST_F(UndoRecordTest, ACutOrDamagedRecordIsNotActedOn) {
  const std::string partial = kKept + "\r\n[Event \"New\"]\r\n";
  for (const int damage : {0, 1}) {  // 0: cut short, 1: one byte changed
    dir_.Put("Amassed.pgn", kKept + kCut);
    File file;
    ASSERT_EQ(File::OpenReadWriteRegular(Name(), file), kIoOk);
    const UndoRecord record = RecordFor(file);
    const std::string name = UndoRecordName(file, record.identity);
    ASSERT_TRUE(WriteUndoRecord(name, record));
    std::string bytes = dir_.Get(std::filesystem::path(name).filename().string());
    if (damage == 0) {
      bytes.resize(bytes.size() / 2);
    } else {
      bytes[20] = static_cast<char>(bytes[20] ^ 1);
    }
    dir_.Put(std::filesystem::path(name).filename().string(), bytes);
    dir_.Put("Amassed.pgn", partial);
    EXPECT_EQ(RecoverFromUndoRecord(name, file), Recovery::leftAlone) << damage;
    EXPECT_EQ(dir_.Get("Amassed.pgn"), partial) << damage;
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

// Named from the file: in the real file's folder, and never a name a collection pattern would
// match; the same record through a link.
TEST_F(UndoRecordTest, TheRecordIsNamedFromTheFileItself) {
  std::filesystem::create_directory(dir_.path() / "real");
  dir_.Put("real/Amassed.pgn", kKept);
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
