// The Windows backend's pure parts: names between the program's UTF-8 and the system's UTF-16
// (the ANSI code page for bytes that are not UTF-8), and the table from Windows error codes to
// result codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io_result.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {
namespace {

TEST(WindowsNames, UTF8MakesTheRoundTrip) {
  const std::string name = "C:\\Chess\\Parti\xc3\xa9s \xe2\x99\x9e.pgn";  // é and a knight
  std::wstring wide;
  ASSERT_TRUE(windows::SystemText(name, wide));
  // Two bytes, C3 A9, become the one unit 00E9, and three, E2 99 9E, the one unit 265E.
  EXPECT_EQ(wide, L"C:\\Chess\\Parti\u00e9s \u265e.pgn");
  std::string back;
  ASSERT_TRUE(windows::ProgramText(wide, back));
  EXPECT_EQ(back, name);
}

TEST(WindowsNames, BytesThatAreNotUTF8AreTheAnsiCodePage) {
  std::wstring wide;
  // E9 would open a three-byte UTF-8 sequence, but the "s" after it cannot continue one, so the
  // whole name is read in the code page.
  ASSERT_TRUE(windows::SystemText("Parti\xe9s.pgn", wide));
  wchar_t expected[16] = {};
  // The system converts the byte here too, so the test holds under whichever ANSI code page the
  // machine uses.
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, "\xe9", 1, expected, 16), 0);
  EXPECT_EQ(wide, std::wstring(L"Parti") + expected + L"s.pgn");
  if (GetACP() == 1252) {
    EXPECT_EQ(wide, L"Parti\u00e9s.pgn");
  }
}

TEST(WindowsNames, RefusesWhatCannotMakeTheRoundTrip) {
  std::string bytes = "kept";
  // D800 needs a low surrogate right after it and finds "z"; below, DC00 has no high one before
  // it.
  EXPECT_FALSE(windows::ProgramText(std::wstring(L"a\xd800z"), bytes)) << "an unpaired surrogate";
  EXPECT_FALSE(windows::ProgramText(std::wstring(L"a\xdc00"), bytes));
  std::wstring wide;
  // The length 3 keeps the zero byte in the string; without it the name would end at "a".
  EXPECT_FALSE(windows::SystemText(std::string("a\0b", 3), wide)) << "a zero byte";
  EXPECT_TRUE(windows::SystemText("", wide));
  EXPECT_TRUE(wide.empty());
}

TEST(WindowsErrors, MapOntoTheResultCodes) {
  // Most codes keep the Windows number, but read fault 30 becomes 100, and already exists, 183,
  // joins file exists at 80.
  const std::pair<DWORD, IoResult> cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},    {ERROR_PATH_NOT_FOUND, 3},  {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},     {ERROR_SHARING_VIOLATION, 32}, {ERROR_LOCK_VIOLATION, 33},
      {ERROR_FILE_EXISTS, 80},      {ERROR_DISK_FULL, 112},     {ERROR_FILENAME_EXCED_RANGE, 206},
      {ERROR_READ_FAULT, 100},      {ERROR_WRITE_FAULT, 101},   {ERROR_HANDLE_DISK_FULL, 112},
      {ERROR_ALREADY_EXISTS, 80},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(windows::IoResultFromSystemError(error, kIoWriteFault), code) << error;
  }
  // An error without a code of its own takes the caller's fallback, so one error can report either
  // a write or a read fault.
  EXPECT_EQ(windows::IoResultFromSystemError(ERROR_GEN_FAILURE, kIoWriteFault), kIoWriteFault);
  EXPECT_EQ(windows::IoResultFromSystemError(ERROR_GEN_FAILURE, kIoReadFault), kIoReadFault);
}

}  // namespace
}  // namespace amassor
