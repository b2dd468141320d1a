// The console's input on Windows: the control handler, the input mode, and the reads of a
// console's key events or a stream's bytes.
//
// Ctrl+C in the console arrives as a key (processed input is off while the program reads);
// Ctrl+Break, and Ctrl+C where the input is not the console, reach the console control
// handler, which sets a flag and wakes a waiting read. Closing the window, logging off and
// shutting down reach it too: the handler then blocks, because returning from it ends the
// process at once, and the program ends by itself at the next console event after a running
// append has been finished or undone. (Windows allows a few seconds for that; an append cut
// off by it is repaired by the undo record at the next run.)
#include "platform/windows/console_input.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/system_text.h"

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

}  // namespace

ConsoleInput::ConsoleInput() : in_(GetStdHandle(STD_INPUT_HANDLE)) {
  InstallControlHandling();
  DWORD mode = 0;
  inputConsole_ = in_ != nullptr && in_ != INVALID_HANDLE_VALUE && GetConsoleMode(in_, &mode) != 0;
  SetInteractiveInput(inputConsole_);
  if (inputConsole_) {
    savedInputMode = mode;
    // Keys as they are typed: no line editing, no echo, Ctrl+C a key. Quick-edit and the
    // other extended flags stay as they were.
    const DWORD raw =
        mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                   ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
    if (SetConsoleMode(in_, raw)) inputModeChanged = true;
  }
}

ConsoleInput::~ConsoleInput() { RestoreInputMode(); }

void ConsoleInput::RestoreInput() { RestoreInputMode(); }

void ConsoleInput::WaitForClose() {
  for (;;) {
    interruptRequested = false;
    if (closeRequested || inputClosed()) return;
    HANDLE waits[2] = {in_, wakeEvent};
    const DWORD got = WaitForMultipleObjects(wakeEvent != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (got == WAIT_OBJECT_0) {
      INPUT_RECORD records[64];
      DWORD n = 0;
      if (!ReadConsoleInputW(in_, records, 64, &n)) return;
    } else if (got != WAIT_OBJECT_0 + 1) {
      return;
    }
  }
}

bool ConsoleInput::TakeInterruptSignal() { return interruptRequested.exchange(false); }

bool ConsoleInput::CloseSignalled() { return closeRequested; }

void ConsoleInput::WaitForKeys() {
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

bool ConsoleInput::InputWaiting() {
  DWORD count = 0;
  return GetNumberOfConsoleInputEvents(in_, &count) && count != 0;
}

Key ConsoleInput::ReadWaitingKeys() { return ReadConsoleKeys(true); }

void ConsoleInput::ReadStream() {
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

Key ConsoleInput::ReadConsoleKeys(bool interruptAtOnce) {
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

}  // namespace amassor
