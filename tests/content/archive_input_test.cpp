// The dropped file's bytes as libarchive reads them: no read, skip or seek goes past the size
// the file had when it was first opened, whatever has been appended to it since.
#include <gtest/gtest.h>

#include <archive.h>

#include <cstdio>
#include <string>

#include "content/archive_input.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

// What one read callback gives from the input's position.
std::string ReadOnce(ArchiveInput& in) {
  const void* block = nullptr;
  const la_ssize_t got = ReadArchiveInput(nullptr, &in, &block);
  EXPECT_GE(got, 0);
  if (got <= 0) return {};
  return std::string(static_cast<const char*>(block), static_cast<std::size_t>(got));
}

class ArchiveInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 100 bytes when the drop began, 50 appended after it.
    ASSERT_TRUE(testing::WriteWhole(
        folder_ / "games.gz", std::string(90, 'a') + std::string(10, 'b') + std::string(50, 'c')));
    ASSERT_EQ(File::OpenReadRegular(folder_ / "games.gz", file_), kIoOk);
    in_.file = &file_;
    in_.size = 100;
  }

  testing::TempFolder folder_;
  File file_;
  ArchiveInput in_;
};

TEST_F(ArchiveInputTest, ASeekOutsideTheSizeIsRefusedAndMovesNothing) {
  const la_int64_t refused = ARCHIVE_FATAL;
  const struct {
    std::uint64_t from;
    la_int64_t offset;
    int whence;
    la_int64_t result;
    std::string readThen;  // what a read from where the seek left the position gives
  } cases[] = {
      {0, 0, SEEK_END, 100, ""},
      {0, -10, SEEK_END, 90, std::string(10, 'b')},
      {0, 1, SEEK_END, refused, std::string(90, 'a') + std::string(10, 'b')},
      {0, -101, SEEK_END, refused, std::string(90, 'a') + std::string(10, 'b')},
      {0, 100, SEEK_SET, 100, ""},
      {0, 101, SEEK_SET, refused, std::string(90, 'a') + std::string(10, 'b')},
      {95, -1, SEEK_SET, refused, std::string(5, 'b')},
      {95, 5, SEEK_CUR, 100, ""},
      {95, 6, SEEK_CUR, refused, std::string(5, 'b')},
      {95, -96, SEEK_CUR, refused, std::string(5, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " " << c.offset << " " << c.whence);
    in_.offset = c.from;
    EXPECT_EQ(SeekArchiveInput(nullptr, &in_, c.offset, c.whence), c.result);
    EXPECT_EQ(ReadOnce(in_), c.readThen);
    EXPECT_EQ(ReadOnce(in_), "");
  }
}

TEST_F(ArchiveInputTest, ASkipStopsAtTheSize) {
  in_.offset = 40;
  EXPECT_EQ(SkipArchiveInput(nullptr, &in_, 10), 10);
  EXPECT_EQ(ReadOnce(in_), std::string(40, 'a') + std::string(10, 'b'));
  in_.offset = 40;
  EXPECT_EQ(SkipArchiveInput(nullptr, &in_, 1000), 60);
  EXPECT_EQ(ReadOnce(in_), "");
  EXPECT_EQ(SkipArchiveInput(nullptr, &in_, 1), 0);
}

}  // namespace
}  // namespace amassor
