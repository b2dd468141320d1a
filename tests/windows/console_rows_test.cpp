// The console in a Windows console window of its own: what the rows of the console's buffer
// hold after lines that fill a row exactly. A Windows console moves its cursor to the next row
// as soon as a row is filled, so the console adds no line break of its own there: the rows on
// the screen are the rows of the console's screen model. The console work runs in a child
// process (this test program again, with a console made for it), so that this process's own
// standard handles are never taken from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/console_backend.h"
#include "platform/windows/windows_api.h"
#include "support/files.h"

namespace amassor {
namespace {

// The child's console (made for it when it was started), as the standard handles.
class OwnConsole {
 public:
  OwnConsole() {
    savedIn_ = GetStdHandle(STD_INPUT_HANDLE);
    savedOut_ = GetStdHandle(STD_OUTPUT_HANDLE);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_INPUT_HANDLE, in_);
  }
  ~OwnConsole() {
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
    SetStdHandle(STD_INPUT_HANDLE, savedIn_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool made() const { return out_ != INVALID_HANDLE_VALUE && in_ != INVALID_HANDLE_VALUE; }

  // Makes the buffer `columns` wide (the window first shrunk to fit).
  void SetWidth(int columns) const {
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), 19};
    (void)SetConsoleWindowInfo(out_, TRUE, &window);
    (void)SetConsoleScreenBufferSize(out_, COORD{static_cast<SHORT>(columns), 200});
  }

  // The buffer's first rows, their trailing blanks taken off.
  std::vector<std::string> Rows(int count) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::string> rows;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return rows;
    for (SHORT r = 0; r < count; ++r) {
      std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      (void)ReadConsoleOutputCharacterW(out_, cells.data(), static_cast<DWORD>(cells.size()),
                                        COORD{0, r}, &read);
      std::string row(cells.begin(), cells.begin() + read);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }

 private:
  HANDLE savedIn_ = INVALID_HANDLE_VALUE;
  HANDLE savedOut_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
};

constexpr const char* kChildVariable = "AMASSOR_CONSOLE_ROWS_CHILD";

// The child's part: run only in the process the test below starts.
TEST(WindowsConsoleRowsChild, AFilledRowGetsNoExtraEmptyRow) {
  const char* report = std::getenv(kChildVariable);
  if (report == nullptr) GTEST_SKIP() << "run by WindowsConsoleRows";
  std::ofstream out(report, std::ios::binary);  // what the parent shows of the child's rows
  struct Case {
    int width;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {40, {std::string(40, 'x'), "", "y", std::string(40, 'z'), "w"}},
      {100, {std::string(100, 'x'), "", "", "y", std::string(100, 'z'), "w"}},
  };
  for (const Case& c : cases) {
    OwnConsole window;
    ASSERT_TRUE(window.made()) << c.width;
    auto backend = MakeSystemConsoleBackend();
    Console console(*backend, "C:\\Chess\\amassor.exe");
    console.SetGeometry(ConsoleGeometry{100, 200, -1, -1, -1, -1});
    console.Write("");  // opens the window: the geometry applies
    window.SetWidth(c.width);
    try {
      console.ClearScreen();  // what the test program wrote there goes
      console.WriteLn(std::string(static_cast<std::size_t>(c.width), 'x'));
      console.WriteLn();
      console.WriteLn("y");
      console.Write(std::string(static_cast<std::size_t>(c.width), 'z'), "w");
      console.Flush();
    } catch (const ProgramEnd&) {
      ADD_FAILURE() << "the console ended";
    }
    const std::vector<std::string> rows = window.Rows(static_cast<int>(c.rows.size()));
    std::vector<std::string> model = console.screen().Rows();
    model.resize(c.rows.size());
    EXPECT_EQ(rows, c.rows) << c.width;
    EXPECT_EQ(model, c.rows) << c.width;
    out << "width " << c.width << ": the window's rows";
    for (const std::string& row : rows) out << " [" << row << "]";
    out << "; the model's";
    for (const std::string& row : model) out << " [" << row << "]";
    out << "\n";
    console.Finish(ProgramEnd{0, WindowAfter::closed});
  }
}

// A line as wide as a console narrower than 100 columns, and one as wide as the 100-column
// buffer, each followed by a line end and an empty line: the window's rows are the model's,
// with no empty row of the console's making.
TEST(WindowsConsoleRows, AFilledRowGetsNoExtraEmptyRow) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = std::wstring(L"\"") + self +
                         L"\" --gtest_filter=WindowsConsoleRowsChild.*";
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string report = std::string(folder) + "amassor-console-rows-" +
                             std::to_string(GetCurrentProcessId()) + ".txt";
  ASSERT_TRUE(SetEnvironmentVariableA(kChildVariable, report.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                      CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &child);
  (void)SetEnvironmentVariableA(kChildVariable, nullptr);
  ASSERT_TRUE(started);
  const DWORD waited = WaitForSingleObject(child.hProcess, 60'000);
  DWORD exitCode = 1;
  if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
  (void)GetExitCodeProcess(child.hProcess, &exitCode);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  const std::string rows = testing::ReadWhole(report);
  (void)DeleteFileA(report.c_str());
  EXPECT_EQ(exitCode, 0u) << rows;
}

}  // namespace
}  // namespace amassor
