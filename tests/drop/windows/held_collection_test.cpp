// A drop into a collection the user can free (under Wine): one that another program holds open
// without letting it be written, and one marked read-only by its attribute. The console says
// which, after a line end, before the fatal box; the box keeps its message, and the collection
// its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "app/startup.h"
#include "console/program_end.h"
#include "platform/files.h"
#include "platform/windows/windows_api.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

class HeldCollection : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    WriteWhole(Path("Amassor.INI"),
               testing::SettingsBytes(testing::SetUpRecord("Amassed.pgn", true, 0)));
    WriteWhole(Path("Amassed.pgn"), "old\r\n");
    WriteWhole(Path("new.pgn"), "[Event \"new\"]\r\n");
  }
  static std::wstring Wide(const std::string& name) {
    wchar_t buffer[1024] = {};
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), buffer, 1023);
    return buffer;
  }
  // Whether the output says the collection's name and `words` on a line of their own (the
  // console wraps them at its width).
  bool Said(std::string output, const std::string& words) const {
    const std::string start = "\n " + Path("Amassed.pgn");
    const std::size_t at = output.find(start);
    if (at == std::string::npos) return false;
    output.erase(std::remove(output.begin() + static_cast<std::ptrdiff_t>(at) + 1, output.end(),
                             '\n'),
                 output.end());
    return output.compare(at + start.size(), words.size(), words) == 0;
  }
  // A bypassed drop of new.pgn: its exit code; the console's output and the box's message.
  int Drop(std::string& output, std::string& box) {
    testing::ScriptedConsole sc("", Path("amassor.exe"));
    testing::FakeClock clock;
    ::testing::internal::CaptureStderr();
    const int code = sc.Run([&](Console& c) {
      MainRoutine(c, {Path("amassor.exe"), Path("new.pgn")}, clock);
    });
    box = ::testing::internal::GetCapturedStderr();
    output = sc.backend.output;
    return code;
  }
};

TEST_F(HeldCollection, OpenInAProgramThatDoesNotShareWritingIsSaidInWords) {
  const HANDLE holder = CreateFileW(Wide(Path("Amassed.pgn")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::string output, box;
  const int code = Drop(output, box);
  CloseHandle(holder);
  EXPECT_EQ(code, kExitFatalBox);
  EXPECT_TRUE(Said(output, " is open in another program that does not let it be written; close it "
                           "there and drop again."))
      << output;
  EXPECT_EQ(box.rfind("An I/O error has occurred at 345. The result code is 32", 0), 0u) << box;
  EXPECT_EQ(ReadWhole(Path("Amassed.pgn")), "old\r\n");
}

TEST_F(HeldCollection, MarkedReadOnlyIsSaidInWords) {
  const std::wstring name = Wide(Path("Amassed.pgn"));
  ASSERT_FALSE(MarkedReadOnly(Path("Amassed.pgn")));
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(MarkedReadOnly(Path("Amassed.pgn")));
  // Wine run as root writes a read-only file all the same: there the drop would succeed.
  const HANDLE writer = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets the user write a read-only file";
  }
  std::string output, box;
  const int code = Drop(output, box);
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(code, kExitFatalBox);
  EXPECT_TRUE(Said(output, " is read-only.")) << output;
  EXPECT_EQ(box.rfind("An I/O error has occurred at 345. The result code is 5", 0), 0u) << box;
  EXPECT_EQ(ReadWhole(Path("Amassed.pgn")), "old\r\n");
}

}  // namespace
}  // namespace amassor
