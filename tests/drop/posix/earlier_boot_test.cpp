// A record left by an earlier boot of the system (the boot id read through the file layer's
// call table, here given another) is judged by what a power cut can leave: pages of the append
// that never reached the disk read as zero bytes, and any of the writes can be on the disk or
// not. One of this boot keeps the rule for a kill. A take-back's record proves every page.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "drop/kept_beside.h"
#include "drop/take_back_record.h"
#include "drop/undo_record.h"
#include "drop/undo_recovery.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/posix/system_calls.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

// The boot id the open below gives instead of the system's.
std::string otherBootId;

int OpenWithAnotherBoot(const char* path, int flags, mode_t mode) {
  if (std::strcmp(path, "/proc/sys/kernel/random/boot_id") == 0) {
    return kSystemCalls.open(otherBootId.c_str(), flags, mode);
  }
  return kSystemCalls.open(path, flags, mode);
}

// Writes the collection anew with `bytes`, opens it and begins a record of it kept at `kept`
// bytes: its origin and the checksum of the kept end.
void BeginRecord(const std::string& collection, const std::string& bytes, std::size_t kept,
                 File& file, UndoRecord& record) {
  WriteWhole(collection, bytes);
  ASSERT_EQ(File::OpenReadWriteRegular(collection, file), kIoOk);
  ASSERT_EQ(file.Origin(record.origin), kIoOk);
  record.keptLength = kept;
  ASSERT_EQ(ChecksumKeptEnd(file, record), kIoOk);
}

TEST(EarlierBoot, ARecordOfAnEarlierBootIsJudgedByWhatAPowerCutLeaves) {
  testing::TempFolder dir;
  otherBootId = dir / "boot_id";
  WriteWhole(otherBootId, "00000000-1111-2222-3333-444444444444\n");
  const std::string kept = "[Event \"Old\"]\r\n1. e4 *\r\n";
  const std::string collection = dir / "Amassed.pgn";
  // Two writes as the copy makes them: the first to a page boundary, the second after it.
  std::string first = "\r\n";
  while (first.size() < 2 * 4096 - kept.size()) first += "[Event \"A\"]\r\n1. d4 d5 *\r\n";
  first.resize(2 * 4096 - kept.size());
  std::string second;
  while (second.size() < 3 * 4096 + 100) second += "[Event \"B\"]\r\n1. c4 c5 *\r\n";
  const std::uint64_t w1 = kept.size() + first.size();
  const std::string zeros1(first.size(), '\0');
  const std::string other(4096, 'o');
  const struct {
    const char* what;
    std::string file;  // after the crash, before the next drop
    bool otherBoot;
    Recovery expected;
    int writes = 2;  // how many of the two writes the record was brought up to date for
  } cases[] = {
      {"both writes on the disk", kept + first + second, true, Recovery::undone},
      {"the second write's pages not on the disk", kept + first + std::string(second.size(), '\0'),
       true, Recovery::undone},
      {"the first write's pages not on the disk", kept + zeros1 + second, true, Recovery::undone},
      {"nothing on the disk but the length", kept + zeros1 + std::string(8192, '\0'), true,
       Recovery::undone},
      {"the second write cut at a page", kept + first + second.substr(0, 4096), true,
       Recovery::undone},
      {"another program's page after the first write", kept + first + other, true,
       Recovery::fileChangedSince},
      {"a page of the first write not the run's", kept + "x" + first.substr(1) + second, true,
       Recovery::fileChangedSince},
      {"the bytes before the part changed", "[Event \"Odd\"]\r\n1. e4 *\r\n" + first + second, true,
       Recovery::fileChangedSince},
      {"past the bound", kept + first + second + other, true, Recovery::fileChangedSince},
      {"zero pages in this boot: no kill leaves them", kept + first + std::string(4096, '\0'),
       false, Recovery::fileChangedSince},
      // Before the first write the record bounds the file by the end mark's cut alone.
      {"made before the first write, the file as it was", kept, true, Recovery::undone, 0},
      {"made before the first write, zero bytes past the cut", kept + std::string(4096, '\0'), true,
       Recovery::fileChangedSince, 0},
  };
  HashKey key{};
  key[0] = 7;
  for (const auto& c : cases) {
    File file;
    UndoRecord record;
    ASSERT_NO_FATAL_FAILURE(BeginRecord(collection, kept, kept.size(), file, record));
    const std::string name = UndoRecordName(file);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.Create(name, record, key));
      if (c.writes > 0) {
        ASSERT_EQ(undo.BeforeWrite(kept.size(), w1, first.data(), first.size()), kIoOk);
      }
      if (c.writes > 1) {
        ASSERT_EQ(undo.BeforeWrite(w1, w1 + second.size(), second.data(), second.size()), kIoOk);
      }
    }
    WriteWhole(collection, c.file);  // in place: the same file
    if (c.otherBoot) systemCalls.open = OpenWithAnotherBoot;
    const Recovery result = RecoverFromUndoRecord(name, file, key);
    systemCalls = kSystemCalls;
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_TRUE(ReadWhole(collection) == (c.expected == Recovery::undone ? kept : c.file))
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(name)) << c.what;
  }
}

// A take-back's record of an earlier boot: the drop's bytes were on the disk before the
// take-back began, so the collection is the drop's whole (every page, the earlier ones by their
// combined checksum) or cut back; a page changed is not the drop's.
TEST(EarlierBoot, ATakeBacksRecordOfAnEarlierBootProvesEveryPage) {
  testing::TempFolder dir;
  otherBootId = dir / "boot_id";
  WriteWhole(otherBootId, "00000000-1111-2222-3333-444444444444\n");
  const std::string kept = "[Event \"Old\"]\r\n1. e4 *\r\n";
  const std::string collection = dir / "Amassed.pgn";
  std::string appended = "\r\n";
  while (appended.size() < 300 * 4096 + 100) appended += "[Event \"A\"]\r\n1. d4 d5 *\r\n";
  const std::string dropped = kept + appended;
  std::string earlyPageChanged = dropped;
  earlyPageChanged[kept.size() + 50 * 4096] ^= 1;
  std::string lastPageChanged = dropped;
  lastPageChanged[dropped.size() - 10] ^= 1;
  const struct {
    const char* what;
    std::string file;
    Recovery expected;
  } cases[] = {
      {"the drop's bytes whole", dropped, Recovery::undone},
      {"cut back", kept, Recovery::undone},
      {"an earlier page changed", earlyPageChanged, Recovery::fileChangedSince},
      {"a last page changed", lastPageChanged, Recovery::fileChangedSince},
  };
  HashKey key{};
  key[0] = 9;
  for (const auto& c : cases) {
    File file;
    UndoRecord record;
    ASSERT_NO_FATAL_FAILURE(BeginRecord(collection, dropped, kept.size(), file, record));
    std::uint64_t sum = 0;
    ASSERT_EQ(ReadBackAppended(file, dropped.size(), record, sum), kIoOk);
    const std::string name = UndoRecordName(file);
    {
      UndoRecordFile undo;
      ASSERT_TRUE(undo.CreateTakeBack(name, record, key));
    }
    WriteWhole(collection, c.file);
    systemCalls.open = OpenWithAnotherBoot;
    const Recovery result = RecoverFromUndoRecord(name, file, key);
    systemCalls = kSystemCalls;
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_TRUE(ReadWhole(collection) == (c.expected == Recovery::undone ? kept : c.file))
        << c.what;
  }
}

}  // namespace
}  // namespace amassor
