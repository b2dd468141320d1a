// The console on Windows: this process's standard input and output, a console window (key
// events from ReadConsoleInputW, text through WriteConsoleW) or pipes and files (lines from the
// stream, the answers echoed so that a transcript shows them; CR LF line ends).
//
// Ctrl+C in the console arrives as a key (processed input is off while the program reads);
// Ctrl+Break, and Ctrl+C where the input is not the console, reach the console control
// handler, which sets a flag and wakes a waiting read. Closing the window, logging off and
// shutting down reach it too: the handler then blocks, because returning from it ends the
// process at once, and the program ends by itself at the next console event after a running
// append has been finished or undone. (Windows allows a few seconds for that; an append cut
// off by it is repaired by the undo record at the next run.)
//
// The window's geometry is set, and an inactive end waits for the window to be closed, only
// when the program is the console's only process: a console Explorer opened for it. In a cmd
// or PowerShell window the user already has, the program leaves buffer and window alone (that
// would wipe the scrollback), gives the title back at the end and ends at once.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/code_page_input.h"
#include "platform/system_console.h"
#include "platform/windows/handle_writes.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {
namespace {

std::atomic<bool> interruptRequested{false};
std::atomic<bool> closeRequested{false};
HANDLE wakeEvent = nullptr;   // set by the control handler
HANDLE mainThread = nullptr;  // its blocking pipe read is cancelled by the handler
DWORD savedInputMode = 0;
std::atomic<bool> inputModeChanged{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interruptRequested = true;
      break;
    default:  // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
      closeRequested = true;
      break;
  }
  if (wakeEvent != nullptr) SetEvent(wakeEvent);
  if (mainThread != nullptr) (void)CancelSynchronousIo(mainThread);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Returning would end the process now, in the middle of an append: the program ends itself
  // once the work is undone (and the system ends it after its time-out in any case).
  Sleep(INFINITE);
  return TRUE;
}

void RestoreInputMode() {
  if (inputModeChanged.exchange(false)) {
    (void)SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
  }
}

extern "C" void ConsoleRestoreAtExit() { RestoreInputMode(); }

void InstallControlHandling() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  (void)DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
  (void)SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::atexit(ConsoleRestoreAtExit);
}

// The console's only process: it was opened for this program.
bool OwnsConsole() {
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1;
}

class SystemBackend final : public SystemConsoleBackend {
 public:
  SystemBackend() : in_(GetStdHandle(STD_INPUT_HANDLE)), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    InstallControlHandling();
    DWORD mode = 0;
    inputConsole_ =
        in_ != nullptr && in_ != INVALID_HANDLE_VALUE && GetConsoleMode(in_, &mode) != 0;
    DWORD outMode = 0;
    outputConsole_ =
        out_ != nullptr && out_ != INVALID_HANDLE_VALUE && GetConsoleMode(out_, &outMode) != 0;
    if (inputConsole_ || outputConsole_) owner_ = OwnsConsole();
    SetInteractiveInput(inputConsole_);
    if (inputConsole_) {
      savedInputMode = mode;
      // Keys as they are typed: no line editing, no echo, Ctrl+C a key. Quick-edit and the
      // other extended flags stay as they were.
      const DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
                                                   ENABLE_MOUSE_INPUT);
      if (SetConsoleMode(in_, raw)) inputModeChanged = true;
    }
  }

  ~SystemBackend() override { RestoreInputMode(); }

  SystemBackend(const SystemBackend&) = delete;
  SystemBackend& operator=(const SystemBackend&) = delete;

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
    if (after == WindowAfter::inactive && opened && owner_ && inputConsole_) WaitForClose();
    RestoreInputMode();
  }

 private:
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

  bool TakeInterruptSignal() override { return interruptRequested.exchange(false); }
  bool CloseSignalled() override { return closeRequested; }

  void WaitForKeys() override {
    if (!inputConsole_) {
      ReadStream();
      return;
    }
    HANDLE waits[2] = {in_, wakeEvent};
    const DWORD got = WaitForMultipleObjects(wakeEvent != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (got == WAIT_OBJECT_0) {
      (void)ReadConsoleKeys(false);
    } else if (got != WAIT_OBJECT_0 + 1) {
      MarkInputClosed();
    }
  }

  bool InputWaiting() override {
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(in_, &count) && count != 0;
  }

  Key ReadWaitingKeys() override { return ReadConsoleKeys(true); }

  // Reads what the stream has (blocking); its end, or a failed read, is a closed window.
  void ReadStream() {
    char bytes[4096];
    DWORD n = 0;
    if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE) {
      MarkInputClosed();
      return;
    }
    if (!ReadFile(in_, bytes, sizeof bytes, &n, nullptr)) {
      // A Ctrl+C or a close cancels the read; the flag it set is seen next.
      if (GetLastError() == ERROR_OPERATION_ABORTED) return;
      MarkInputClosed();
      return;
    }
    if (n == 0) {
      // A last line with no line end still shows as it was typed.
      QueueStreamBytes(codePageInput_.Finish(
          [this](std::string_view c) { return windows::CodePageCharacter(inputCodePage_, c); },
          [this](unsigned char b) { return windows::CodePageLeadByte(inputCodePage_, b); }));
      MarkInputClosed();
      return;
    }
    // What a shell pipes in comes in its console's code page where a line is not UTF-8.
    QueueStreamBytes(codePageInput_.Take(
        std::string_view(bytes, n),
        [this](std::string_view c) { return windows::CodePageCharacter(inputCodePage_, c); },
        [this](unsigned char b) { return windows::CodePageLeadByte(inputCodePage_, b); }));
  }

  // Reads the console's waiting input events and queues their keys (see Typeahead::Add):
  // Enter, Backspace, Ctrl+C, and characters (as UTF-8 bytes); other keys do nothing. With
  // interruptAtOnce a Ctrl+C is given back to act now.
  Key ReadConsoleKeys(bool interruptAtOnce) {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, records, 64, &n)) {
      MarkInputClosed();
      return {KeyKind::closed, 0};
    }
    std::vector<Key> keys;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      if (!k.bKeyDown) continue;
      const wchar_t c = k.uChar.UnicodeChar;
      for (WORD r = 0; r < (k.wRepeatCount == 0 ? 1 : k.wRepeatCount); ++r) {
        if (c == 3) {
          keys.push_back({KeyKind::interrupt, 0});
        } else if (c == L'\r') {
          keys.push_back({KeyKind::enter, 0});
        } else if (c == 8) {
          keys.push_back({KeyKind::backspace, 0});
        } else if (c >= 0xD800 && c <= 0xDBFF) {
          highSurrogate_ = c;
        } else if (c >= 32 && c != 127) {
          std::wstring unit;
          if (c >= 0xDC00 && c <= 0xDFFF) {
            if (highSurrogate_ == 0) continue;
            unit += highSurrogate_;
          }
          unit += c;
          highSurrogate_ = 0;
          std::string bytes;
          if (!windows::ProgramText(unit, bytes)) continue;
          for (const char b : bytes)
            keys.push_back({KeyKind::character, static_cast<unsigned char>(b)});
        }
      }
    }
    return QueueKeys(keys, interruptAtOnce);
  }

  // The inactive window of a console opened for the program: keys do nothing until the window
  // is closed.
  void WaitForClose() {
    for (;;) {
      interruptRequested = false;
      if (closeRequested || inputClosed()) return;
      HANDLE waits[2] = {in_, wakeEvent};
      const DWORD got =
          WaitForMultipleObjects(wakeEvent != nullptr ? 2 : 1, waits, FALSE, INFINITE);
      if (got == WAIT_OBJECT_0) {
        INPUT_RECORD records[64];
        DWORD n = 0;
        if (!ReadConsoleInputW(in_, records, 64, &n)) return;
      } else if (got != WAIT_OBJECT_0 + 1) {
        return;
      }
    }
  }

  const HANDLE in_;
  const HANDLE out_;
  bool inputConsole_ = false;
  bool outputConsole_ = false;
  bool owner_ = false;
  bool titleSet_ = false;
  std::wstring oldTitle_;
  std::string buffer_;
  wchar_t highSurrogate_ = 0;
  // Piped input that is not UTF-8 is in the console's input code page where the program has
  // a console, else in the ANSI code page.
  const UINT inputCodePage_ = GetConsoleCP() != 0 ? GetConsoleCP() : GetACP();
  CodePageInput codePageInput_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeSystemConsoleBackend() {
  return std::make_unique<SystemBackend>();
}

}  // namespace amassor
