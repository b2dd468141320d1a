// The input half of the console on POSIX standard input: keys from a terminal in raw mode
// (decoded, a lone Escape told by its time-out, no more read than the typeahead holds) or the
// bytes of a pipe, a wait that a close signal or Ctrl+C ends, the terminal's answer to a cursor
// position request, and the inactive window's wait for the hang-up. The console backend
// (console_backend.cpp) adds the output to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/key_decoder.h"
#include "platform/posix/raw_mode.h"
#include "platform/system_console.h"

namespace amassor {

class TerminalInput : public SystemConsoleBackend {
 public:
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

 protected:
  // Takes the close signals over and, on a terminal, puts it in raw mode (keys typed ahead
  // kept); the raw mode is given back by RestoreTerminal or at the latest when this ends.
  TerminalInput();

  bool inputTerminal() const { return inputTerminal_; }
  // True while the input is a terminal in raw mode.
  bool rawInput() const { return raw_ && raw_->active(); }
  void RestoreTerminal();

  // After a cursor position request was written: the terminal's cursor row (1-based) from its
  // answer, or 0 when none comes within 300 ms. Bytes read around the answer are keys typed at
  // the inactive window: they do nothing. The answer is waited for even when a close signal
  // comes: left unread, it would be typed into the shell that gets the terminal back.
  int ReadCursorReport();

  // The inactive window of a program that owns its terminal: keys do nothing until the terminal
  // is closed (hang-up, end of input, a close signal).
  void WaitForHangUp();

 private:
  bool TakeInterruptSignal() override;
  bool CloseSignalled() override;
  void WaitForKeys() override;
  bool InputWaiting() override;
  Key ReadWaitingKeys() override;
  void AfterPendingInput() override;

  void FlushLoneEscape();
  // Reads at most `limit` bytes and queues their keys (see Typeahead::Add). Gives closed when
  // the input has ended.
  Key ReadInput(std::size_t limit, bool interruptAtOnce);

  const bool inputTerminal_;
  std::optional<RawMode> raw_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastInput_{};
};

}  // namespace amassor
