// The console on this process's standard input and output: a terminal (raw input, our own line
// reading, the title sequences) or pipes (lines from the stream, the answers echoed so that a
// transcript shows them).
//
// The terminal is always given back as it was found: by Finish, by the destructor, at exit, and
// on every fatal signal that can be caught. No signal that asks the program to end kills it
// (SIGHUP, SIGTERM, SIGINT, and the other terminating ones a user or a script can send): they
// set a flag (and wake a waiting read through a self-pipe) and act at the next console event,
// so work in progress (an append) is finished or undone first. SIGPIPE and SIGXFSZ are ignored:
// a write that fails is a closed window, or a failed write that the caller undoes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/console_backend.h"
#include "platform/dialog_kit.h"
#include "platform/key_decoder.h"

namespace amassor {
namespace {

// Keys kept for later reads on a terminal; more typed ahead are dropped.
constexpr std::size_t kTypeahead = 64;
// How long an Escape waits for the rest of a sequence.
constexpr int kEscapeTimeoutMs = 50;

// ---- Process-wide state for the signal handlers and the exit handler ---------------------------

termios savedTermios{};
volatile sig_atomic_t rawActive = 0;        // the terminal is in our raw mode
volatile sig_atomic_t closeRequested = 0;   // a close signal (SIGHUP, SIGTERM, ...) arrived
volatile sig_atomic_t interruptRequested = 0;  // SIGINT arrived
volatile sig_atomic_t resized = 0;             // SIGWINCH arrived: the terminal's width may differ
int wakeRead = -1;
int wakeWrite = -1;

// Signals that end the program by default and are taken like a closed window (255).
constexpr std::array<int, 9> kCloseSignals = {SIGHUP,  SIGTERM, SIGQUIT,   SIGALRM, SIGUSR1,
                                              SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
// The program's own faults and aborts, which we only pass through after giving the terminal
// back. SIGKILL and SIGSTOP cannot be caught.
constexpr std::array<int, 7> kFatalSignals = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                                              SIGILL,  SIGTRAP, SIGSYS};
struct sigaction previousActions[NSIG];

void RestoreTerminalNow() {
  if (rawActive) {
    rawActive = 0;
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  }
}

extern "C" void ConsoleRestoreAtExit() { RestoreTerminalNow(); }

extern "C" void ConsoleOnCloseSignal(int signo) {
  const int saved = errno;
  if (signo == SIGINT) {
    interruptRequested = 1;
  } else {
    closeRequested = 1;
  }
  if (wakeWrite >= 0) {
    const unsigned char b = 1;
    (void)!::write(wakeWrite, &b, 1);
  }
  errno = saved;
}

extern "C" void ConsoleOnResize(int) { resized = 1; }

// The terminal's width is read again at the next write after a resize. With SA_RESTART, so
// that a resize never interrupts a file operation in progress.
void InstallResizeHandling() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = ConsoleOnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
}

// Gives the terminal back, puts the previous action in place and lets the signal take it: a
// fault is met again when the instruction reruns (so a sanitizer's handler still reports it);
// any other signal is raised again and delivered when this handler returns.
extern "C" void ConsoleOnFatalSignal(int signo, siginfo_t* info, void*) {
  const int saved = errno;
  RestoreTerminalNow();
  ::sigaction(signo, &previousActions[signo], nullptr);
  const bool fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL;
  if (!fault || info == nullptr || info->si_code <= 0) ::raise(signo);
  errno = saved;
}

// The close signals, SIGPIPE and the self-pipe: once per process.
void InstallCloseHandling() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int fds[2];
  if (::pipe(fds) == 0) {
    for (int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  struct sigaction sa {};
  sa.sa_handler = ConsoleOnCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked call returns and the flag is seen
  for (int signo : kCloseSignals) ::sigaction(signo, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // Over the file size limit a write then fails (EFBIG), and the append is undone.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// The exit handler and the fatal-signal handlers that give a raw terminal back.
void InstallRestoreHandling() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(ConsoleRestoreAtExit);
  for (int signo : kFatalSignals) {
    struct sigaction current {};
    if (::sigaction(signo, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_sigaction = ConsoleOnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    if (::sigaction(signo, &sa, &previousActions[signo]) != 0) continue;
  }
}

void DrainWakePipe() {
  unsigned char buffer[64];
  while (wakeRead >= 0 && ::read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

// True when the terminal on standard input was started for this program: the program's session
// is the terminal's, and the program leads that session's process group (no job-control shell
// in between, which would have put it in a group of its own).
bool OwnsTerminal() {
  const pid_t session = ::getsid(0);
  return session > 0 && ::tcgetsid(STDIN_FILENO) == session && ::getpgrp() == session;
}

enum class Wait { input, timeout, signal, failed };

// Waits for standard input to be readable, a close signal or the timeout (-1: none).
Wait WaitForInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
  const nfds_t count = wakeRead >= 0 ? 2 : 1;
  for (;;) {
    if (closeRequested || interruptRequested) return Wait::signal;
    const int n = ::poll(fds, count, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::failed;
    }
    if (n == 0) return Wait::timeout;
    if (count == 2 && (fds[1].revents & POLLIN)) {
      DrainWakePipe();
      if (closeRequested || interruptRequested) return Wait::signal;
    }
    // A hang-up shows as POLLHUP or POLLERR; the read that follows tells the end.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Wait::input;
    if (fds[0].revents & POLLNVAL) return Wait::failed;
  }
}

class SystemBackend final : public ConsoleBackend {
 public:
  SystemBackend()
      : inputTerminal_(::isatty(STDIN_FILENO) == 1), outputTerminal_(::isatty(STDOUT_FILENO) == 1) {
    InstallCloseHandling();
    if (outputTerminal_) InstallResizeHandling();
    if (inputTerminal_) {
      owner_ = OwnsTerminal();
      termios found{};
      if (::tcgetattr(STDIN_FILENO, &found) == 0) {
        InstallRestoreHandling();
        savedTermios = found;
        termios raw = found;
        // Bytes arrive as typed: no line editing, no echo, no signals from Ctrl+C or Ctrl+Z,
        // no CR to LF translation, no flow control. Output processing stays as it was.
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        rawActive = 1;  // before the change, so that a signal during it restores
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) rawActive = 0;
      }
    }
  }

  ~SystemBackend() override { RestoreTerminal(); }

  SystemBackend(const SystemBackend&) = delete;
  SystemBackend& operator=(const SystemBackend&) = delete;

  void Open(std::string_view title, const ConsoleGeometry& geometry) override {
    if (!outputTerminal_) return;
    if (owner_) {
      // Window operations (xterm): move to (x, y) and size in pixels; terminals that do not
      // honour them ignore them.
      if (geometry.x >= 0 && geometry.y >= 0) {
        out_ += "\x1b[3;" + std::to_string(geometry.x) + ";" + std::to_string(geometry.y) + "t";
      }
      if (geometry.width > 0 && geometry.height > 0) {
        out_ += "\x1b[4;" + std::to_string(geometry.height) + ";" + std::to_string(geometry.width) +
                "t";
      }
    }
    out_ += "\x1b[22;0t";  // keep the terminal's title on its stack, to be given back at the end
    SetTitle(title);
    titlePushed_ = true;
  }

  void Text(std::string_view text) override { out_.append(text); }
  void LineEnd() override { out_ += outputTerminal_ ? "\r\n" : "\n"; }
  void StepBack() override { out_ += "\b \b"; }
  // Up one row, to the column, and erased to the row's end: no blank is written into the last
  // column, where terminals differ on what a following step back does.
  void StepBackOverWrap(int column) override {
    if (!outputTerminal_) {
      StepBack();
      return;
    }
    out_ += "\x1b[A\x1b[" + std::to_string(column + 1) + "G\x1b[K";
  }
  void Bell() override { out_ += '\a'; }
  void Clear() override { out_ += outputTerminal_ ? "\x1b[H\x1b[2J" : "\f"; }
  void Flush() override { WriteOut(); }

  int Columns() override {
    if (!outputTerminal_) return 0;
    if (columns_ < 0 || resized) {
      resized = 0;
      winsize ws{};
      columns_ = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0
                     ? static_cast<int>(ws.ws_col)
                     : kUnboundedColumns;  // a terminal that does not tell its size
    }
    return columns_;
  }

  bool OwnsWindow() const override { return owner_ && outputTerminal_; }

  Key ReadKey() override {
    for (;;) {
      if (const Key event = SignalledOrClosed(); event.kind != KeyKind::none) return event;
      if (!queue_.empty()) {
        const Key key = queue_.front();
        queue_.pop_front();
        return key;
      }
      const bool escapeWaits = inputTerminal_ && decoder_.pending();
      switch (WaitForInput(escapeWaits ? kEscapeTimeoutMs : -1)) {
        case Wait::signal:
          break;
        case Wait::failed:
          inputClosed_ = true;
          break;
        case Wait::timeout: {
          std::vector<Key> keys;
          decoder_.FlushLoneEscape(keys);
          Queue(keys, false);
          break;
        }
        case Wait::input:
          // On a terminal no more is read than the typeahead holds: the rest waits in the
          // terminal, so nothing pasted during a read is lost.
          ReadInput(inputTerminal_ ? kTypeahead : 4096, false);
          break;
      }
    }
  }

  Key PendingEvent() override {
    if (const Key event = SignalledOrClosed(); event.kind != KeyKind::none) return event;
    if (!inputTerminal_) return {};  // piped input is read only by line reads
    // Keys typed while the program works: kept for later reads (up to the typeahead), except
    // Ctrl+C, which acts now. A bounded number of reads, so a flood cannot hold the program.
    for (int round = 0; round < 64; ++round) {
      if (WaitForInput(0) != Wait::input) break;
      if (const Key event = ReadInput(256, true); event.kind != KeyKind::none) return event;
      if (inputClosed_) return {KeyKind::closed, 0};
    }
    if (decoder_.pending() &&
        std::chrono::steady_clock::now() - lastInput_ > std::chrono::milliseconds(kEscapeTimeoutMs)) {
      std::vector<Key> keys;
      decoder_.FlushLoneEscape(keys);
      Queue(keys, true);
    }
    return SignalledOrClosed();
  }

  // Only after a dialog drew over the terminal: its closing blanked the text under it. The
  // rows are placed so that the model's cursor row is the row the terminal's cursor is on (the
  // dialog put it back where the console left it); rows that would lie above or below the
  // terminal are left out. A terminal that does not tell its cursor gets the rows from the top.
  void Repaint(const std::vector<std::string>& rows, int cursorRow, int cursorColumn) override {
    if (!inputTerminal_ || !outputTerminal_ || !kit::TerminalWasOverdrawn()) return;
    WriteOut();
    int height = 24;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) height = ws.ws_row;
    const int cursorLine = CursorLine();
    const int top = cursorLine > 0 ? cursorLine - cursorRow : std::min(1, height - cursorRow);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int line = top + static_cast<int>(r);
      if (line < 1 || line > height) continue;
      // Erased before it is written: erasing after a row that fills the last column would take
      // that column away again (the cursor still stands on it).
      out_ += Goto(line, 1) + "\x1b[2K";
      out_ += rows[r];
    }
    const int after = top + static_cast<int>(rows.size());
    if (cursorLine <= 0 && after <= height) out_ += Goto(std::max(after, 1), 1) + "\x1b[J";
    out_ += Goto(std::clamp(top + cursorRow, 1, height), cursorColumn + 1);
    WriteOut();
  }

  void Finish(WindowAfter after, bool opened, std::string_view inactiveTitle) override {
    WriteOut();
    if (opened && titlePushed_) {
      // In a shell's terminal the inactive state has no meaning: the title goes back.
      if (after == WindowAfter::inactive && owner_) {
        SetTitle(inactiveTitle);
      } else {
        out_ += "\x1b[23;0t";  // the title the terminal had before
      }
      WriteOut();
    }
    if (after == WindowAfter::inactive && opened && owner_) WaitForHangUp();
    RestoreTerminal();
  }

 private:
  void SetTitle(std::string_view title) {
    out_ += "\x1b]0;";
    out_.append(title);
    out_ += '\a';
  }

  static std::string Goto(int line, int column) {
    return "\x1b[" + std::to_string(line) + ";" + std::to_string(column) + "H";
  }

  // The terminal's cursor row (1-based), asked with a cursor position report; 0 when no answer
  // comes within 300 ms or the input is not in raw mode (the answer would wait for a line end).
  // Bytes read around the answer are keys typed at the inactive window: they do nothing.
  int CursorLine() {
    if (!rawActive) return 0;
    out_ += "\x1b[6n";
    WriteOut();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    std::string reply;
    for (;;) {
      if (closeRequested || inputClosed_ || outputFailed_) return 0;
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
        inputClosed_ = true;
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

  void RestoreTerminal() {
    if (rawActive) {
      rawActive = 0;
      (void)::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios);
    }
  }

  // Writes the buffered output whole; a closed output (EPIPE, EIO, ...) is a closed window.
  void WriteOut() {
    std::string_view data = out_;
    while (!data.empty() && !outputFailed_) {
      const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd fd{STDOUT_FILENO, POLLOUT, 0};  // output left non-blocking by someone else
        if (::poll(&fd, 1, 1000) < 0 && errno != EINTR) outputFailed_ = true;
      } else {
        outputFailed_ = true;
      }
    }
    out_.clear();
  }

  // Ctrl+C by signal, or the window gone (a close signal, the input ended, the output failed).
  Key SignalledOrClosed() {
    if (interruptRequested) {
      interruptRequested = 0;
      return {KeyKind::interrupt, 0};
    }
    if (closeRequested || inputClosed_ || outputFailed_) return {KeyKind::closed, 0};
    return {};
  }

  // Reads at most `limit` bytes and queues their keys (see Queue). Gives closed when the input
  // has ended.
  Key ReadInput(std::size_t limit, bool interruptAtOnce) {
    char buffer[4096];
    if (limit > sizeof buffer) limit = sizeof buffer;
    const ssize_t n = ::read(STDIN_FILENO, buffer, limit);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (n <= 0) {
      inputClosed_ = true;  // end of input, or the terminal hung up (EIO)
      return {KeyKind::closed, 0};
    }
    lastInput_ = std::chrono::steady_clock::now();
    std::vector<Key> keys;
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (inputTerminal_) {
      decoder_.Feed(bytes, keys);
    } else {
      for (const char c : bytes) keys.push_back(streamDecoder_.Decode(static_cast<unsigned char>(c)));
    }
    return Queue(keys, interruptAtOnce);
  }

  // Queues the keys that do something; on a terminal at most the typeahead, the rest dropped.
  // With interruptAtOnce (keys typed while the program works) a Ctrl+C is not queued but
  // returned, to act now; in a read it takes its turn after the keys typed before it.
  Key Queue(const std::vector<Key>& keys, bool interruptAtOnce) {
    for (const Key& key : keys) {
      if (key.kind == KeyKind::interrupt && interruptAtOnce) return key;
      if (key.kind == KeyKind::none || key.kind == KeyKind::ignored) continue;
      if (inputTerminal_ && queue_.size() >= kTypeahead) continue;
      queue_.push_back(key);
    }
    return {};
  }

  // The inactive window of a program that owns its terminal: keys do nothing until the terminal
  // is closed (hang-up, end of input, a close signal).
  void WaitForHangUp() {
    for (;;) {
      interruptRequested = 0;  // Ctrl+C does nothing now
      if (closeRequested || inputClosed_) return;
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

  const bool inputTerminal_;
  const bool outputTerminal_;
  bool owner_ = false;
  bool titlePushed_ = false;
  bool inputClosed_ = false;
  bool outputFailed_ = false;
  int columns_ = -1;  // the terminal's width as last read (-1: not read yet)
  std::string out_;
  std::deque<Key> queue_;
  KeyDecoder decoder_;
  StreamKeyDecoder streamDecoder_;
  std::chrono::steady_clock::time_point lastInput_{};
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeSystemConsoleBackend() { return std::make_unique<SystemBackend>(); }

}  // namespace amassor
