// Reading in windows: the windows put together are the file, the slack after each is the
// file's next bytes (zeros past its end), mapped or read; a file shortened while mapped gives a
// read fault instead of a crash; failed system calls fall back or fail the reading; a bus error
// that is not the reader's goes to the handler installed before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/mapped_reader.h"
#include "support/call_faults.h"
#include "support/files.h"
#include "support/posix/child_process.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::AppendBytes;
using testing::WriteWhole;

namespace fs = std::filesystem;

class MappedReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
    name_ = (dir_ / "in").string();
  }
  void TearDown() override { SetFileMappingForTesting(true); }
  testing::TempFolder folder_;
  fs::path dir_;
  std::string name_;
};

// Collects the windows and checks each one's slack against the file.
class Collector final : public WindowVisitor {
 public:
  explicit Collector(const std::string& file) : file_(file) {}
  bool Visit(const ReadWindow& w) override {
    got.append(reinterpret_cast<const char*>(w.data), w.size);
    std::string slack(reinterpret_cast<const char*>(w.data + w.size), kWindowSlack);
    std::string expected = file_.substr(std::min(got.size(), file_.size()), kWindowSlack);
    expected.resize(kWindowSlack, '\0');
    if (slack != expected) ++badSlack;
    if (w.last) ++lasts;
    ++windows;
    return true;
  }
  std::string got;
  int badSlack = 0;
  int lasts = 0;
  int windows = 0;

 private:
  const std::string& file_;
};

TEST_F(MappedReaderTest, WindowsMakeUpTheFileWithItsNextBytesAsSlack) {
  const std::size_t sizes[] = {0,    1,    127,  4095, 4096, 4097, kReadBufferSize - 1,
                               kReadBufferSize, kReadBufferSize + 1, kMappedWindowSize,
                               kMappedWindowSize + 1, 2 * kMappedWindowSize + 4096};
  for (bool mapped : {true, false}) {
    SetFileMappingForTesting(mapped);
    for (std::size_t size : sizes) {
      std::string bytes(size, '\0');
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
      WriteWhole(name_, bytes);
      File in;
      ASSERT_EQ(File::OpenReadRegular(name_, in), kIoOk);
      Collector c(bytes);
      EXPECT_EQ(ReadInWindows(in, c), kIoOk);
      EXPECT_TRUE(c.got == bytes) << size << (mapped ? " mapped" : " read");
      EXPECT_EQ(c.badSlack, 0) << size << (mapped ? " mapped" : " read");
      EXPECT_EQ(c.lasts, 1) << size;
    }
  }
}

// Appends to the file in its first window, as another program writing it would, and collects
// the windows as Collector does.
class Grower final : public WindowVisitor {
 public:
  Grower(const std::string& name, const std::string& file) : name_(name), collector_(file) {}
  bool Visit(const ReadWindow& w) override {
    if (collector_.windows == 0) {
      AppendBytes(name_, std::string(kMappedWindowSize + 5000, 'g'));
    }
    return collector_.Visit(w);
  }
  const Collector& collected() const { return collector_; }

 private:
  std::string name_;
  Collector collector_;
};

// A file that grows while it is read is read as far as its size when the reading began (and
// no further than a limit): its windows and their slack are the file as it was then.
TEST_F(MappedReaderTest, AFileThatGrowsIsReadAsFarAsItsSizeAtTheStart) {
  const std::size_t sizes[] = {0, 1, 4096 + 10, kReadBufferSize + 1, kMappedWindowSize + 100,
                               2 * kMappedWindowSize + 4096};
  const std::uint64_t limits[] = {kNoReadLimit, 5000};
  for (bool mapped : {true, false}) {
    SetFileMappingForTesting(mapped);
    for (std::size_t size : sizes) {
      for (std::uint64_t limit : limits) {
        const std::string what = std::to_string(size) + (mapped ? " mapped" : " read") +
                                 (limit == kNoReadLimit ? "" : ", limit " + std::to_string(limit));
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        WriteWhole(name_, bytes);
        const std::string expected = bytes.substr(0, std::min<std::uint64_t>(size, limit));
        File in;
        ASSERT_EQ(File::OpenReadRegular(name_, in), kIoOk);
        Grower g(name_, expected);
        EXPECT_EQ(ReadInWindows(in, g, limit), kIoOk) << what;
        EXPECT_TRUE(g.collected().got == expected) << what << ": " << g.collected().got.size();
        EXPECT_EQ(g.collected().badSlack, 0) << what;
        EXPECT_EQ(g.collected().lasts, 1) << what;
        EXPECT_GT(fs::file_size(name_), size) << what;  // it did grow
      }
    }
  }
}

// Shortens the file in its first window and then touches the part that went.
class Shortener final : public WindowVisitor {
 public:
  explicit Shortener(const std::string& name) : name_(name) {}
  bool Visit(const ReadWindow& w) override {
    ++windows;
    if (windows == 1) {
      EXPECT_EQ(::truncate(name_.c_str(), 0), 0);
      for (std::size_t i = 0; i < w.size; i += 4096) sum += w.data[i];
    }
    return true;
  }
  int windows = 0;
  unsigned sum = 0;

 private:
  std::string name_;
};

TEST_F(MappedReaderTest, FileShortenedWhileMappedGivesAReadFault) {
  WriteWhole(name_, std::string(3 * kMappedWindowSize, 'x'));
  File in;
  ASSERT_EQ(File::OpenReadRegular(name_, in), kIoOk);
  Shortener s(name_);
  EXPECT_EQ(ReadInWindows(in, s), kIoReadFault);
  EXPECT_EQ(s.windows, 1);
  // The handler is gone again, and a second reading works as usual.
  WriteWhole(name_, "after");
  File again;
  ASSERT_EQ(File::OpenReadRegular(name_, again), kIoOk);
  const std::string expected = "after";
  Collector c(expected);
  EXPECT_EQ(ReadInWindows(again, c), kIoOk);
  EXPECT_EQ(c.got, "after");
}

// A bus error that is not the reader's (another mapping's page gone, or a SIGBUS sent) goes to
// the handler that was installed before the reader's: in a child, which it ends with 42.
extern "C" void ExitWith42(int) { _exit(42); }

class ForeignFault final : public WindowVisitor {
 public:
  ForeignFault(const volatile unsigned char* other, bool sent) : other_(other), sent_(sent) {}
  bool Visit(const ReadWindow&) override {
    if (sent_) {
      ::kill(::getpid(), SIGBUS);
    } else {
      sum_ += other_[0];  // a page past the end of its file
    }
    return true;
  }

 private:
  const volatile unsigned char* other_;
  bool sent_;
  unsigned sum_ = 0;
};

TEST_F(MappedReaderTest, AFaultOutsideTheWindowGoesToTheEarlierHandler) {
  WriteWhole(name_, std::string(2 * kMappedWindowSize, 'w'));
  const std::string otherName = (dir_ / "other").string();
  WriteWhole(otherName, std::string(8192, 'o'));
  for (const bool sent : {false, true}) {
    const int status = testing::ChildStatus([&] {
      struct sigaction sa {};
      sa.sa_handler = ExitWith42;
      sigemptyset(&sa.sa_mask);
      ::sigaction(SIGBUS, &sa, nullptr);
      const int fd = ::open(otherName.c_str(), O_RDONLY);
      void* other = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
      if (fd < 0 || other == MAP_FAILED || ::truncate(otherName.c_str(), 0) != 0) return 1;
      File in;
      if (File::OpenReadRegular(name_, in) != kIoOk) return 2;
      ForeignFault visitor(static_cast<const unsigned char*>(other), sent);
      (void)ReadInWindows(in, visitor);
      return 3;  // the fault was swallowed
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << (sent ? "sent" : "fault") << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), 42) << (sent ? "sent" : "fault");
  }
}

TEST_F(MappedReaderTest, FailedCallsFallBackOrGiveAReadFault) {
  std::string bytes(3 * kMappedWindowSize + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  WriteWhole(name_, bytes);
  const struct {
    const char* what;
    bool mapped;
    testing::CallFaults plan;
    IoResult result;
    int windows;  // -1: all of them, the file read whole
  } cases[] = {
      // A window that cannot be mapped: the rest of the file is read into the buffer.
      {"second mapping fails", true, {.failAt = 2, .only = "mmap"}, kIoOk, -1},
      {"fstat fails: all read", true, {.failAt = 1, .only = "fstat"}, kIoOk, -1},
      {"third read fails", false, {.failAt = 3, .only = "pread"}, kIoReadFault, 2},
      {"the read of the last page fails", true, {.failAt = 1, .only = "pread"}, kIoReadFault, 3},
      {"interrupted, mapped", true, {.interruptEach = true}, kIoOk, -1},
      {"interrupted and short, read", false, {.shortTransfers = true, .interruptEach = true}, kIoOk, -1},
  };
  for (const auto& c : cases) {
    SetFileMappingForTesting(c.mapped);
    File in;
    ASSERT_EQ(File::OpenReadRegular(name_, in), kIoOk);
    Collector collector(bytes);
    IoResult result;
    {
      testing::SystemCallFaults faults(c.plan);
      result = ReadInWindows(in, collector);
    }
    EXPECT_EQ(result, c.result) << c.what;
    if (c.windows < 0) {
      EXPECT_TRUE(collector.got == bytes) << c.what;
      EXPECT_EQ(collector.badSlack, 0) << c.what;
    } else {
      EXPECT_EQ(collector.windows, c.windows) << c.what;
    }
  }
}

}  // namespace
}  // namespace amassor
