// The input half of the console on Windows standard input: the key events of a console window
// (read with processed input off, so that Ctrl+C is a key) or the bytes of a pipe or a file
// (each line UTF-8, or the code page's where it is not); the console control handler, which
// turns Ctrl+Break, a closed window, a log-off or a shut-down into flags and wakes a waiting
// read; and the inactive window's wait for the close. The console backend
// (console_backend.cpp) adds the output to it.
#pragma once

#include "platform/code_page_input.h"
#include "platform/system_console.h"
#include "platform/windows/windows_api.h"

namespace amassor {

class ConsoleInput : public SystemConsoleBackend {
 public:
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

 protected:
  // Installs the control handler and, on a console, reads keys as they are typed (no line
  // editing, no echo, Ctrl+C a key); the input mode found is given back by RestoreInput, at
  // exit, or at the latest when this ends.
  ConsoleInput();
  ~ConsoleInput() override;

  bool inputConsole() const { return inputConsole_; }
  void RestoreInput();

  // The inactive window of a console opened for the program: keys do nothing until the window
  // is closed.
  void WaitForClose();

 private:
  bool TakeInterruptSignal() override;
  bool CloseSignalled() override;
  void WaitForKeys() override;
  bool InputWaiting() override;
  Key ReadWaitingKeys() override;

  // Reads what the stream has (blocking); its end, or a failed read, is a closed window.
  void ReadStream();
  // Reads the console's waiting input events and queues their keys (see Typeahead::Add):
  // Enter, Backspace, Ctrl+C, and characters (as UTF-8 bytes); other keys do nothing. With
  // interruptAtOnce a Ctrl+C is given back to act now.
  Key ReadConsoleKeys(bool interruptAtOnce);

  const HANDLE in_;
  bool inputConsole_ = false;
  wchar_t highSurrogate_ = 0;
  // Piped input that is not UTF-8 is in the console's input code page where the program has
  // a console, else in the ANSI code page.
  const UINT inputCodePage_ = GetConsoleCP() != 0 ? GetConsoleCP() : GetACP();
  CodePageInput codePageInput_;
};

}  // namespace amassor
