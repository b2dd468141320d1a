// The fault plan on this build's backend, through the file layer: each kind of failure arrives as
// its result code, the calls of one kind are counted alone, later calls fail too, the moment of
// the failure runs what the plan asks, short transfers are completed, and a plan the backend
// cannot carry out fails the test instead of passing unseen.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/io_result.h"
#include "support/call_faults.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::CallError;
using testing::CallKind;
using testing::SystemCallFaults;

std::string ReadBack(const std::string& name) {
  File f;
  std::string bytes;
  if (File::OpenReadRegular(name, f) != kIoOk) return "(not opened)";
  char buffer[4096];
  std::size_t got = 0;
  while (f.Read(buffer, sizeof buffer, got) == kIoOk && got != 0) bytes.append(buffer, got);
  (void)f.Close();
  return bytes;
}

TEST(CallFaultsTest, EachKindOfFailureArrivesAsItsResultCode) {
  testing::TempFolder dir;
  const struct {
    CallError error;
    IoResult result;
  } cases[] = {
      {CallError::diskFull, kIoDiskFull},
      {CallError::accessDenied, kIoAccessDenied},
      {CallError::fileNotFound, kIoFileNotFound},
      {CallError::pathNotFound, kIoPathNotFound},
  };
  for (const auto& c : cases) {
    SystemCallFaults faults({.failAt = 1, .onlyKind = CallKind::open, .error = c.error});
    File f;
    EXPECT_EQ(File::CreateNew(dir / "f", f), c.result) << static_cast<int>(c.error);
    EXPECT_EQ(faults.failures(), 1) << static_cast<int>(c.error);
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// Only the writes are counted: the second fails as a full disk (the plan names no error), the
// third goes through; with failLater every later write fails, and nothing else does.
TEST(CallFaultsTest, TheCallsOfOneKindAreCountedAloneAndLaterOnesMayFailToo) {
  testing::TempFolder dir;
  for (const bool later : {false, true}) {
    int told = 0;
    File f;
    {
      SystemCallFaults faults(
          {.failAt = 2, .failLater = later, .onlyKind = CallKind::write, .whenFailed = [&] {
             ++told;
           }});
      ASSERT_EQ(File::CreateNew(dir / "f", f), kIoOk);
      EXPECT_EQ(f.Write("ab", 2), kIoOk);
      EXPECT_EQ(f.Write("cd", 2), kIoDiskFull);
      EXPECT_EQ(f.Write("ef", 2), later ? kIoDiskFull : kIoOk);
      EXPECT_EQ(f.Close(), kIoOk);
      EXPECT_EQ(faults.failures(), later ? 2 : 1);
      EXPECT_GT(faults.calls().size(), 4u);  // the open and the close are recorded too
    }
    EXPECT_EQ(told, 1);  // once, as call 2 failed
    EXPECT_EQ(ReadBack(dir / "f"), later ? "ab" : "abef");
    ASSERT_EQ(EraseFile(dir / "f"), kIoOk);
  }
}

TEST(CallFaultsTest, ShortTransfersAreCompleted) {
  testing::TempFolder dir;
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  {
    SystemCallFaults faults({.shortTransfers = true});
    File f;
    ASSERT_EQ(File::CreateNew(dir / "f", f), kIoOk);
    EXPECT_EQ(f.Write(big.data(), big.size()), kIoOk);
    EXPECT_EQ(f.Close(), kIoOk);
    EXPECT_TRUE(ReadBack(dir / "f") == big);
    EXPECT_EQ(faults.failures(), 0);
  }
  EXPECT_TRUE(ReadBack(dir / "f") == big);
}

// What only some systems do (interrupted calls, a killed process, file systems without file
// origins) is refused aloud where the backend cannot do it.
TEST(CallFaultsTest, APlanTheBackendCannotCarryOutFailsTheTest) {
  if (!testing::kInjectorCan.interrupt) {
    EXPECT_NONFATAL_FAILURE(SystemCallFaults({.interruptEach = true}), "cannot");
  }
  if (!testing::kInjectorCan.kill) {
    EXPECT_NONFATAL_FAILURE(SystemCallFaults({.failAt = 1, .killInstead = true}), "cannot");
  }
  if (!testing::kInjectorCan.hideFileOrigin) {
    EXPECT_NONFATAL_FAILURE(SystemCallFaults({.noFileOrigin = true}), "cannot");
  }
  if (testing::kInjectorCan.interrupt && testing::kInjectorCan.kill &&
      testing::kInjectorCan.hideFileOrigin) {
    GTEST_SKIP() << "this backend's injector can do all of them";
  }
}

}  // namespace
}  // namespace amassor
