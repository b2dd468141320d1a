// The console on Windows: this process's standard input and output, a console window (key
// events from ReadConsoleInputW, text through WriteConsoleW) or pipes and files (lines from the
// stream, the answers echoed so that a transcript shows them; CR LF line ends). The input and
// the console control events are ConsoleInput's (console_input.h); this file adds the output,
// the title, the window and the end of the run.
//
// The window's geometry is set, and an inactive end waits for the window to be closed, only
// when the program is the console's only process: a console Explorer opened for it. In a cmd
// or PowerShell window the user already has, the program leaves buffer and window alone (that
// would wipe the scrollback), gives the title back at the end and ends at once.
//
// Run by amassor-run.exe (several files dropped at once, run one after the other in its
// console), the program tells the runner, on the inherited pipe named by AMASSOR_RUNNER_FD,
// when its append is complete and how it ended, as on Linux.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/console_input.h"
#include "platform/windows/handle_writes.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {
namespace {

// The pipe the runner reads this run's words from: the inherited handle whose value
// AMASSOR_RUNNER_FD gives in decimal; nullptr when the program is not run by the runner (or the
// value names no pipe, or a standard handle).
HANDLE RunnerHandle() {
  wchar_t value[24];
  const DWORD length = GetEnvironmentVariableW(L"AMASSOR_RUNNER_FD", value, 24);
  if (length == 0 || length >= 24) return nullptr;
  std::uint64_t number = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (value[i] < L'0' || value[i] > L'9' || number > 0xFFFFFFFFu) return nullptr;
    number = number * 10 + static_cast<std::uint64_t>(value[i] - L'0');
  }
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
  DWORD flags = 0;
  if (number == 0 || !GetHandleInformation(handle, &flags)) return nullptr;
  for (const DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (handle == GetStdHandle(standard)) return nullptr;
  }
  return GetFileType(handle) == FILE_TYPE_PIPE ? handle : nullptr;
}

// The console's only process: it was opened for this program.
bool OwnsConsole() {
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1;
}

// The console backend: the console's (or the stream's) output, its title and window, and the
// end of the run, over the input of ConsoleInput.
class SystemBackend final : public ConsoleInput {
 public:
  SystemBackend() : out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD outMode = 0;
    outputConsole_ =
        out_ != nullptr && out_ != INVALID_HANDLE_VALUE && GetConsoleMode(out_, &outMode) != 0;
    if (inputConsole() || outputConsole_) owner_ = OwnsConsole();
  }

  ~SystemBackend() override { RestoreInput(); }

  void Open(std::string_view title, const ConsoleGeometry& geometry) override {
    if (!outputConsole_) return;
    if (owner_) ApplyGeometry(geometry);
    wchar_t old[1024];
    const DWORD n = GetConsoleTitleW(old, 1024);
    oldTitle_.assign(old, n);
    SetTitle(title);
    titleSet_ = true;
  }

  void Text(std::string_view text) override { buffer_.append(text); }
  void LineEnd() override { buffer_ += "\r\n"; }
  // A console moves its cursor to the next row as soon as a row is filled (a console that
  // keeps it there until more comes, as a terminal does, gets the line end).
  void EndFilledRow() override {
    if (!outputConsole_) {
      LineEnd();
      return;
    }
    WriteOut();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info) && info.dwCursorPosition.X == 0) return;
    LineEnd();
  }
  void StepBack() override { buffer_ += "\b \b"; }
  void StepBackOverWrap(int column) override {
    if (!outputConsole_) {
      StepBack();
      return;
    }
    WriteOut();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info) || info.dwCursorPosition.Y == 0) return;
    const COORD cell{static_cast<SHORT>(column), static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
    DWORD done = 0;
    (void)FillConsoleOutputCharacterW(out_, L' ', 1, cell, &done);
    (void)SetConsoleCursorPosition(out_, cell);
  }
  // A console that moved its cursor to the next row at once after the filled one is taken
  // back up to it; one that keeps the cursor on the last column stays on its row.
  void StepBackAtRowEnd(int column) override {
    if (!outputConsole_) {
      StepBack();
      return;
    }
    WriteOut();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    SHORT row = info.dwCursorPosition.Y;
    if (info.dwCursorPosition.X == 0 && column > 0 && row > 0) --row;
    const COORD cell{static_cast<SHORT>(column), row};
    DWORD done = 0;
    (void)FillConsoleOutputCharacterW(out_, L' ', 1, cell, &done);
    (void)SetConsoleCursorPosition(out_, cell);
  }
  void Bell() override { buffer_ += '\a'; }
  void Clear() override {
    if (!outputConsole_) {
      buffer_ += '\f';
      return;
    }
    WriteOut();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    (void)FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &done);
    (void)FillConsoleOutputAttribute(out_, info.wAttributes, cells, COORD{0, 0}, &done);
    (void)SetConsoleCursorPosition(out_, COORD{0, 0});
    if (owner_) {
      SMALL_RECT top{0, 0, static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left),
                     static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top)};
      (void)SetConsoleWindowInfo(out_, TRUE, &top);
    }
  }
  void Flush() override { WriteOut(); }

  // A console wraps at its buffer's width; a pipe or a file has no columns.
  int Columns() override {
    if (!outputConsole_) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info) || info.dwSize.X <= 0) return kUnboundedColumns;
    return info.dwSize.X;
  }

  bool OwnsWindow() const override { return owner_ && outputConsole_; }

  void Finish(WindowAfter after, bool opened, std::string_view inactiveTitle) override {
    WriteOut();
    if (opened && titleSet_) {
      // A window the program does not own gets its title back at every end, inactive ones
      // too: the program ends at once there, and the shell goes on in that window.
      if (!owner_) {
        (void)SetConsoleTitleW(oldTitle_.c_str());
      } else if (after == WindowAfter::inactive) {
        SetTitle(inactiveTitle);
      }
    }
    if (after == WindowAfter::inactive && opened && owner_ && inputConsole()) WaitForClose();
    RestoreInput();
    // "inactive": a Ctrl+C or a fatal error, where the runner runs no more files; "closed":
    // a regular end, a quit or a closed window.
    TellRunner(after == WindowAfter::inactive ? "inactive\n" : "closed\n");
  }

  void TellRunnerAppended() override { TellRunner("appended\n"); }

 private:
  void TellRunner(std::string_view word) const {
    if (runner_ != nullptr) (void)windows::WriteHandleWhole(runner_, word);
  }

  void ApplyGeometry(const ConsoleGeometry& geometry) {
    if (geometry.columns > 0 && geometry.rows > 0) {
      CONSOLE_SCREEN_BUFFER_INFO info{};
      if (GetConsoleScreenBufferInfo(out_, &info)) {
        // The window may not be larger than the buffer: shrink it first where it would be.
        const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
        const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
        if (width > geometry.columns || height > geometry.rows) {
          SMALL_RECT fit{0, 0, static_cast<SHORT>(std::min<int>(width, geometry.columns) - 1),
                         static_cast<SHORT>(std::min<int>(height, geometry.rows) - 1)};
          (void)SetConsoleWindowInfo(out_, TRUE, &fit);
        }
      }
      (void)SetConsoleScreenBufferSize(
          out_, COORD{static_cast<SHORT>(geometry.columns), static_cast<SHORT>(geometry.rows)});
    }
    if (HWND window = GetConsoleWindow(); window != nullptr && geometry.x >= 0 && geometry.y >= 0 &&
                                          geometry.width > 0 && geometry.height > 0) {
      (void)MoveWindow(window, geometry.x, geometry.y, geometry.width, geometry.height, TRUE);
    }
  }

  void SetTitle(std::string_view title) {
    std::wstring wide;
    if (windows::SystemText(title, wide)) (void)SetConsoleTitleW(wide.c_str());
  }

  // Writes the buffered output whole; an output that takes nothing is a closed window.
  void WriteOut() {
    if (buffer_.empty() || outputFailed()) {
      buffer_.clear();
      return;
    }
    if (outputConsole_) {
      std::wstring wide;
      if (!windows::SystemText(buffer_, wide)) wide.assign(buffer_.begin(), buffer_.end());
      if (!windows::WriteConsoleWhole(out_, wide)) MarkOutputFailed();
    } else if (out_ != nullptr && out_ != INVALID_HANDLE_VALUE) {
      if (!windows::WriteHandleWhole(out_, buffer_)) MarkOutputFailed();
    }
    buffer_.clear();
  }

  const HANDLE out_;
  const HANDLE runner_ = RunnerHandle();
  bool outputConsole_ = false;
  bool owner_ = false;
  bool titleSet_ = false;
  std::wstring oldTitle_;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeSystemConsoleBackend() {
  return std::make_unique<SystemBackend>();
}

}  // namespace amassor
