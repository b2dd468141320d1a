// The dialog kit's presentation on POSIX: on a terminal a framed box drawn over the text and
// read in raw mode; without one, the dialog's message on standard error.
//
// Terminal handling: the console backend may already hold the terminal in raw mode, so the
// state found is saved and exactly that is restored. SIGHUP and SIGTERM are caught only while a
// box is up (a self-pipe wakes the key wait) and passed on to the handler that was installed
// before, if any, once the box is gone.
#include "platform/dialog_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/box_picture.h"

namespace amassor::kit {

namespace {

// ---- Output and the terminal ----------------------------------------------------------------

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed output: nothing more can be shown
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool OnTerminal() {
  return CurrentDialogDisplay() == DialogDisplay::automatic && ::isatty(STDIN_FILENO) == 1 &&
         ::isatty(STDOUT_FILENO) == 1;
}

bool UnicodeLocale() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

int wakeWrite = -1;  // the self-pipe's write end while a box is up
bool overdrawn = false;  // a box was drawn over the terminal's text

extern "C" void OnCloseSignal(int signo) {
  const int saved = errno;
  if (wakeWrite >= 0) {
    const auto b = static_cast<unsigned char>(signo);
    (void)!::write(wakeWrite, &b, 1);
  }
  errno = saved;
}

enum class TermKey { enter, escape, hangup, other };

struct KeyPress {
  TermKey kind = TermKey::other;
  unsigned char byte = 0;
};

// One box on the terminal: raw input, the cursor saved and hidden, the close signals caught.
// Everything is given back in the destructor.
class TerminalSession {
 public:
  TerminalSession() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Keys typed before the box appeared were meant for the console, not for the box.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
    ok_ = true;
    if (::pipe(wake_) == 0) {
      for (int fd : wake_) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      wakeWrite = wake_[1];
      struct sigaction sa {};
      sa.sa_handler = OnCloseSignal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(SIGHUP, &sa, &oldHup_);
      ::sigaction(SIGTERM, &sa, &oldTerm_);
    } else {
      wake_[0] = wake_[1] = -1;
    }
    WriteAll(STDOUT_FILENO, "\x1b" "7" "\x1b[?25l");  // save the cursor, hide it
  }

  ~TerminalSession() {
    if (!ok_) return;
    std::string out;
    for (int r = 0; r < paintedRows_; ++r) {
      out += Goto(paintedTop_ + r, paintedLeft_);
      out.append(static_cast<std::size_t>(paintedWidth_), ' ');
    }
    out += "\x1b" "8" "\x1b[?25h";  // the cursor back where it was, shown
    WriteAll(STDOUT_FILENO, out);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    if (wake_[0] >= 0) {
      ::sigaction(SIGHUP, &oldHup_, nullptr);
      ::sigaction(SIGTERM, &oldTerm_, nullptr);
      wakeWrite = -1;
      unsigned char b;
      bool hup = false;
      bool term = false;
      while (::read(wake_[0], &b, 1) == 1) {
        if (b == SIGHUP) hup = true;
        if (b == SIGTERM) term = true;
      }
      ::close(wake_[0]);
      ::close(wake_[1]);
      // Whoever watched for these before the box learns about them now.
      if (hup && HasHandler(oldHup_)) ::raise(SIGHUP);
      if (term && HasHandler(oldTerm_)) ::raise(SIGTERM);
    }
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool ok() const { return ok_; }

  // Draws the lines as a block centred on the terminal.
  void Paint(const std::vector<std::string>& lines, int width) {
    int columns = 80;
    int rows = 24;
    Size(columns, rows);
    const int height = static_cast<int>(lines.size());
    const int top = std::max(1, (rows - height) / 2 + 1);
    const int left = std::max(1, (columns - width) / 2 + 1);
    if (lines == painted_ && top == paintedTop_ && left == paintedLeft_) return;  // unchanged
    std::string out;
    for (int r = 0; r < paintedRows_; ++r) {  // a smaller or moved box: blank the old one
      out += Goto(paintedTop_ + r, paintedLeft_);
      out.append(static_cast<std::size_t>(paintedWidth_), ' ');
    }
    for (int r = 0; r < height; ++r) {
      out += Goto(top + r, left);
      out += lines[static_cast<std::size_t>(r)];
    }
    WriteAll(STDOUT_FILENO, out);
    overdrawn = true;
    paintedTop_ = top;
    paintedLeft_ = left;
    paintedRows_ = height;
    paintedWidth_ = width;
    painted_ = lines;
  }

  static void Size(int& columns, int& rows) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns = ws.ws_col;
      rows = ws.ws_row;
    }
  }

  // Waits for one key. An Escape is a key of its own only when nothing follows it within 50 ms;
  // otherwise it starts a cursor or function key's sequence, which is read whole and ignored.
  KeyPress ReadKey() {
    for (;;) {
      const int got = WaitByte(-1);
      if (got < 0) return {TermKey::hangup, 0};
      const auto b = static_cast<unsigned char>(got);
      if (b == '\r' || b == '\n') return {TermKey::enter, 0};
      if (b != 0x1b) return {TermKey::other, b};
      const int next = WaitByte(50);
      if (next == kTimeout) return {TermKey::escape, 0};
      if (next < 0) return {TermKey::hangup, 0};
      if (next == '[') {
        for (;;) {  // CSI: parameters up to a final byte 0x40..0x7E
          const int c = WaitByte(50);
          if (c == kTimeout) break;
          if (c < 0) return {TermKey::hangup, 0};
          if (c >= 0x40 && c <= 0x7E) break;
        }
      } else if (next == 'O') {
        if (WaitByte(50) == kHangup) return {TermKey::hangup, 0};
      }
      return {TermKey::other, 0};
    }
  }

 private:
  static constexpr int kTimeout = -2;
  static constexpr int kHangup = -1;

  static std::string Goto(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }

  static bool HasHandler(const struct sigaction& sa) {
    if (sa.sa_flags & SA_SIGINFO) return sa.sa_sigaction != nullptr;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
  }

  // The next input byte; kTimeout after timeoutMs (-1: none); kHangup when the terminal is
  // gone (end of input, an error) or a close signal arrived.
  int WaitByte(int timeoutMs) {
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs);
      if (n < 0) {
        if (errno == EINTR) continue;
        return kHangup;
      }
      if (n == 0) return kTimeout;
      if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) return kHangup;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        unsigned char b;
        const ssize_t r = ::read(STDIN_FILENO, &b, 1);
        if (r == 1) return b;
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return kHangup;
      }
    }
  }

  termios saved_{};
  bool ok_ = false;
  int wake_[2] = {-1, -1};
  struct sigaction oldHup_ {};
  struct sigaction oldTerm_ {};
  int paintedTop_ = 0;
  int paintedLeft_ = 0;
  int paintedRows_ = 0;
  int paintedWidth_ = 0;
  std::vector<std::string> painted_;
};

// The picture of a dialog on this terminal.
std::vector<std::string> DialogPicture(const Dialog& dialog, int& width) {
  const BoxContent content = ContentOf(dialog);
  int columns = 80;
  int rows = 24;
  TerminalSession::Size(columns, rows);
  auto lines = BoxPicture(content.caption, content.message, content.buttons, columns, rows,
                          UnicodeLocale());
  width = static_cast<int>(PictureWidth(lines));
  return lines;
}

}  // namespace

ShowState StartShowState() { return ShowState::normal; }

// A dialog is drawn on the terminal by RunDialog; there is no window of the system to keep.
int MakeSystemWindow(Dialog&) { return kStatusOk; }
void UpdateSystemWindow(Dialog&) {}
void DestroySystemWindow(Dialog&) {}

// ---- Platform services ----------------------------------------------------------------------

void MessageBeep() {
  if (CurrentDialogDisplay() == DialogDisplay::automatic && ::isatty(STDOUT_FILENO) == 1) {
    WriteAll(STDOUT_FILENO, "\a");
  }
}

bool TerminalWasOverdrawn() { return overdrawn; }

void RunDialog(Dialog& dialog) {
  if (OnTerminal()) {
    TerminalSession session;
    if (session.ok()) {
      while (!dialog.IsClosed()) {
        if (dialog.IsVisible()) {
          int width = 0;
          const auto lines = DialogPicture(dialog, width);
          session.Paint(lines, width);
        }
        const KeyPress key = session.ReadKey();
        switch (key.kind) {
          case TermKey::enter:
            dialog.HandleCommand(DefaultCommand(dialog));
            break;
          case TermKey::escape:
            dialog.HandleCommand(Command::cancel);
            break;
          case TermKey::hangup:
            dialog.HandleCommand(Command::close);
            if (!dialog.IsClosed()) dialog.CloseWindow();  // nobody is left to answer it
            break;
          case TermKey::other:
            break;
        }
      }
      return;
    }
  }
  WriteAll(STDERR_FILENO, StreamText(dialog) + "\n");
  dialog.HandleCommand(Command::close);
  if (!dialog.IsClosed()) dialog.CloseWindow();
}

bool AskErrorContinue(int code) {
  const std::string caption = "Application Error";
  const std::string message = "Error code = " + std::to_string(code) + ". Continue?";
  if (OnTerminal()) {
    TerminalSession session;
    if (session.ok()) {
      int columns = 80;
      int rows = 24;
      TerminalSession::Size(columns, rows);
      const auto lines =
          BoxPicture("(X) " + caption, message, {"Yes", "No"}, columns, rows,
                     UnicodeLocale());
      session.Paint(lines, static_cast<int>(PictureWidth(lines)));
      for (;;) {
        const KeyPress key = session.ReadKey();
        if (key.kind == TermKey::hangup) return false;
        if (key.kind != TermKey::other) continue;
        if (key.byte == 'y' || key.byte == 'Y') return true;
        if (key.byte == 'n' || key.byte == 'N') return false;
      }
    }
  }
  WriteAll(STDERR_FILENO, caption + ": " + message + "\n");
  return CurrentDialogDisplay() == DialogDisplay::streamAnswersYes;
}

}  // namespace amassor::kit
