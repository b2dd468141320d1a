// The console's input on POSIX: the waits, the reads and the decoding of what a terminal or a
// pipe delivers.
#include "platform/posix/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/close_signals.h"
#include "platform/posix/input_wait.h"

namespace amassor {

TerminalInput::TerminalInput() : inputTerminal_(::isatty(STDIN_FILENO) == 1) {
  SetInteractiveInput(inputTerminal_);
  InstallCloseSignals();
  if (inputTerminal_) raw_.emplace(RawMode::Typeahead::keep);
}

void TerminalInput::RestoreTerminal() {
  if (raw_) raw_->Restore();
}

int TerminalInput::ReadCursorReport() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  std::string reply;
  for (;;) {
    if (inputClosed() || outputFailed()) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return 0;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ::poll(&fd, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    char c;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      MarkInputClosed();
      return 0;
    }
    reply += c;
    if (c == 'R') {  // the answer: ESC [ row ; column R
      const std::size_t start = reply.rfind("\x1b[");
      if (start != std::string::npos) {
        int line = 0;
        std::size_t i = start + 2;
        for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && line < 100000; ++i) {
          line = line * 10 + (reply[i] - '0');
        }
        if (i > start + 2 && i < reply.size() && reply[i] == ';' && line > 0) return line;
      }
    }
    if (reply.size() > 64) reply.erase(0, reply.size() - 16);
  }
}

void TerminalInput::WaitForHangUp() {
  for (;;) {
    (void)TakeInterruptRequest();  // Ctrl+C does nothing now
    if (CloseRequested() || inputClosed()) return;
    switch (WaitForInput(-1)) {
      case Wait::input: {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        break;
      }
      case Wait::failed:
        return;
      case Wait::signal:
      case Wait::timeout:
        break;
    }
  }
}

bool TerminalInput::TakeInterruptSignal() { return TakeInterruptRequest(); }

bool TerminalInput::CloseSignalled() { return CloseRequested(); }

void TerminalInput::WaitForKeys() {
  const bool escapeWaits = inputTerminal_ && decoder_.pending();
  switch (WaitForInput(escapeWaits ? kEscapeTimeoutMs : -1)) {
    case Wait::signal:
      break;
    case Wait::failed:
      MarkInputClosed();
      break;
    case Wait::timeout:
      FlushLoneEscape();
      break;
    case Wait::input:
      // On a terminal no more is read than the typeahead holds: the rest waits in the
      // terminal, so nothing pasted during a read is lost.
      (void)ReadInput(inputTerminal_ ? Typeahead::kLimit : 4096, false);
      break;
  }
}

bool TerminalInput::InputWaiting() { return WaitForInput(0) == Wait::input; }

Key TerminalInput::ReadWaitingKeys() { return ReadInput(256, true); }

// An Escape with nothing after it for the time-out is a key of its own.
void TerminalInput::AfterPendingInput() {
  if (decoder_.pending() &&
      std::chrono::steady_clock::now() - lastInput_ > std::chrono::milliseconds(kEscapeTimeoutMs)) {
    FlushLoneEscape();
  }
}

void TerminalInput::FlushLoneEscape() {
  std::vector<Key> keys;
  decoder_.FlushLoneEscape(keys);
  (void)QueueKeys(keys, false);
}

Key TerminalInput::ReadInput(std::size_t limit, bool interruptAtOnce) {
  char buffer[4096];
  if (limit > sizeof buffer) limit = sizeof buffer;
  const ssize_t n = ::read(STDIN_FILENO, buffer, limit);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return {};
  if (n <= 0) {
    MarkInputClosed();  // end of input, or the terminal hung up (EIO)
    return {KeyKind::closed, 0};
  }
  lastInput_ = std::chrono::steady_clock::now();
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  if (!inputTerminal_) {
    QueueStreamBytes(bytes);
    return {};
  }
  std::vector<Key> keys;
  decoder_.Feed(bytes, keys);
  return QueueKeys(keys, interruptAtOnce);
}

}  // namespace amassor
