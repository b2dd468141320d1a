// The dialog kit on POSIX. Registries, windows and the application object are plain C++; a
// dialog is presented either on the terminal (a framed box drawn over the text, raw-mode keys)
// or, without one, as its message on standard error.
//
// Terminal handling: the console backend may already hold the terminal in raw mode, so the
// state found is saved and exactly that is restored. SIGHUP and SIGTERM are caught only while a
// box is up (a self-pipe wakes the key wait) and passed on to the handler that was installed
// before, if any, once the box is gone.
#include "platform/dialog_kit.h"

#include "common/text_scan.h"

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
#include <map>
#include <new>
#include <string>

namespace amassor::kit {

namespace {

std::map<std::string, DialogTemplate, std::less<>>& Templates() {
  static std::map<std::string, DialogTemplate, std::less<>> templates;
  return templates;
}

std::map<std::string, std::string, std::less<>>& Icons() {
  static std::map<std::string, std::string, std::less<>> icons;
  return icons;
}

std::map<std::string, WindowClass, std::less<>>& Classes() {
  static std::map<std::string, WindowClass, std::less<>> classes;
  return classes;
}

DialogDisplay display = DialogDisplay::automatic;

// ---- Characters -----------------------------------------------------------------------------

// The shown characters of a text, one cell each (see ScanText).
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  ScanText(text, [&](std::string_view c) { out.emplace_back(c); }, [](unsigned char) {});
  return out;
}

using Line = std::vector<std::string>;  // characters

std::string Join(const Line& line) {
  std::string s;
  for (const auto& c : line) s += c;
  return s;
}

// Greedy word wrap at width characters; a word longer than a line is cut.
std::vector<Line> Wrap(const std::vector<std::string>& chars, std::size_t width) {
  std::vector<Line> lines;
  Line current;
  Line word;
  auto flushWord = [&] {
    if (word.empty()) return;
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(current);
      current.clear();
    }
    if (!current.empty()) current.emplace_back(" ");
    for (const auto& c : word) {
      if (current.size() == width) {
        lines.push_back(current);
        current.clear();
      }
      current.push_back(c);
    }
    word.clear();
  };
  for (const auto& c : chars) {
    if (c == " ") {
      flushWord();
    } else {
      word.push_back(c);
    }
  }
  flushWord();
  if (!current.empty()) lines.push_back(current);
  if (lines.empty()) lines.emplace_back();
  return lines;
}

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
  return display == DialogDisplay::automatic && ::isatty(STDIN_FILENO) == 1 &&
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
  std::string message;
  std::vector<std::string> buttons;
  for (const auto& item : dialog.items()) {
    if (item.kind == ItemKind::button) {
      buttons.push_back(item.text);
    } else if (!item.text.empty()) {
      if (!message.empty()) message += ' ';
      message += item.text;
    }
  }
  std::string caption = dialog.caption();
  if (!dialog.iconPicture().empty()) caption = dialog.iconPicture() + " " + caption;
  int columns = 80;
  int rows = 24;
  TerminalSession::Size(columns, rows);
  auto lines = BoxPicture(caption, message, buttons, columns, rows, UnicodeLocale());
  width = static_cast<int>(Characters(lines.front()).size());
  return lines;
}

// The text of a dialog as one line for standard error.
std::string StreamText(const Dialog& dialog) {
  std::string text;
  for (const auto& item : dialog.items()) {
    if (item.kind != ItemKind::text || item.text.empty()) continue;
    if (!text.empty()) text += ' ';
    text += item.text;
  }
  return WithoutControlBytes(text);
}

Command DefaultCommand(const Dialog& dialog) {
  for (const auto& item : dialog.items()) {
    if (item.kind == ItemKind::button) return item.command;
  }
  return Command::ok;
}

}  // namespace

// ---- Registries -----------------------------------------------------------------------------

void RegisterTemplate(DialogTemplate dialogTemplate) {
  std::string name = dialogTemplate.name;
  Templates().insert_or_assign(std::move(name), std::move(dialogTemplate));
}

const DialogTemplate* FindTemplate(std::string_view name) {
  const auto it = Templates().find(name);
  return it == Templates().end() ? nullptr : &it->second;
}

bool UnregisterTemplate(std::string_view name) {
  const auto it = Templates().find(name);
  if (it == Templates().end()) return false;
  Templates().erase(it);
  return true;
}

void RegisterIcon(std::string name, std::string picture) {
  Icons().insert_or_assign(std::move(name), std::move(picture));
}

const std::string* FindIcon(std::string_view name) {
  const auto it = Icons().find(name);
  return it == Icons().end() ? nullptr : &it->second;
}

bool IsClassRegistered(std::string_view name) { return Classes().find(name) != Classes().end(); }

void RegisterWindowClass(const WindowClass& wc) {
  if (!IsClassRegistered(wc.name)) Classes().emplace(wc.name, wc);
}

const WindowClass* FindWindowClass(std::string_view name) {
  const auto it = Classes().find(name);
  return it == Classes().end() ? nullptr : &it->second;
}

ShowState StartShowState() { return ShowState::normal; }

// ---- Dialog ---------------------------------------------------------------------------------

Dialog::Dialog(Dialog* parent, std::string templateName)
    : parent_(parent), templateName_(std::move(templateName)) {}

Dialog::~Dialog() = default;

std::string Dialog::GetClassName() { return "AmassorDialog"; }

void Dialog::GetWindowClass(WindowClass& wc) {
  wc.iconName.clear();
  wc.framed = true;
}

void Dialog::SetupWindow() {}

void Dialog::HandleCommand(Command command) {
  switch (command) {
    case Command::ok:
    case Command::cancel:
    case Command::close:
      CloseWindow();
      break;
    default:
      break;
  }
}

int Dialog::Create() {
  try {
    const DialogTemplate* t = FindTemplate(templateName_);
    if (t == nullptr) return kErrorInvalidWindow;
    const std::string className = GetClassName();
    if (!IsClassRegistered(className)) {
      WindowClass wc;
      wc.name = className;
      GetWindowClass(wc);
      wc.name = className;
      RegisterWindowClass(wc);
    }
    const WindowClass* wc = FindWindowClass(className);
    icon_.clear();
    if (wc != nullptr && !wc->iconName.empty()) {
      if (const std::string* picture = FindIcon(wc->iconName)) icon_ = *picture;
    }
    caption_ = t->caption;
    items_ = t->items;
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }
  created_ = true;
  SetupWindow();
  return kStatusOk;
}

void Dialog::SetItemText(int item, const char* text) {
  for (auto& it : items_) {
    if (it.number != item) continue;
    std::string_view t(text == nullptr ? "" : text);
    it.text.assign(t.substr(0, static_cast<std::size_t>(std::max(it.maxLength, 0))));
    return;
  }
}

std::string Dialog::GetItemText(int item) const {
  for (const auto& it : items_) {
    if (it.number == item) return it.text;
  }
  return {};
}

bool Dialog::Show(ShowState state) {
  const bool was = visible_;
  visible_ = created_ && !closed_ && state != ShowState::hidden;
  return was;
}

void Dialog::CloseWindow() {
  closed_ = true;
  visible_ = false;
}

// ---- Application ----------------------------------------------------------------------------

Application::Application(std::string name) : name_(std::move(name)) {}

Application::~Application() = default;

void Application::Start() {
  status_ = kStatusOk;
  halt_ = false;
  try {
    InitMainWindow();
  } catch (const std::bad_alloc&) {
    mainWindow_.reset();
  }
  if (!mainWindow_) {
    Fail(kErrorOutOfMemory);
    return;
  }
  const int made = mainWindow_->Create();
  if (made != kStatusOk) {
    mainWindow_.reset();
    Fail(made);
    return;
  }
  mainWindow_->Show(StartShowState());
}

void Application::Fail(int code) {
  status_ = code;
  halt_ = !Error(code);
}

bool Application::Error(int code) { return AskErrorContinue(code); }

int Application::Run() {
  if (mainWindow_ && !mainWindow_->IsClosed()) RunDialog(*mainWindow_);
  return status_;
}

// ---- Platform services ----------------------------------------------------------------------

void SetDialogDisplay(DialogDisplay d) { display = d; }

void MessageBeep() {
  if (display == DialogDisplay::automatic && ::isatty(STDOUT_FILENO) == 1) {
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
      session.Paint(lines, static_cast<int>(Characters(lines.front()).size()));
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
  return display == DialogDisplay::streamAnswersYes;
}

// ---- Pictures -------------------------------------------------------------------------------

std::string WithoutControlBytes(std::string_view text) { return Join(Line(Characters(text))); }

std::vector<std::string> BoxPicture(std::string_view caption, std::string_view message,
                                    const std::vector<std::string>& buttons, int columns,
                                    int rows, bool unicode) {
  const std::string horizontal = unicode ? "\u2500" : "-";
  const std::string vertical = unicode ? "\u2502" : "|";
  const std::string topLeft = unicode ? "\u250c" : "+";
  const std::string topRight = unicode ? "\u2510" : "+";
  const std::string bottomLeft = unicode ? "\u2514" : "+";
  const std::string bottomRight = unicode ? "\u2518" : "+";

  const std::size_t width = static_cast<std::size_t>(std::clamp(columns, 8, 60));
  const std::size_t inner = width - 2;
  const std::size_t textWidth = inner - 4;

  std::vector<Line> text = Wrap(Characters(message), textWidth);
  const std::size_t maxText = static_cast<std::size_t>(std::max(1, rows - 5));
  if (text.size() > maxText) text.resize(maxText);

  auto row = [&](const Line& content, std::size_t indent) {
    std::string s = vertical;
    s.append(indent, ' ');
    s += Join(content);
    s.append(inner - std::min(inner, indent + content.size()), ' ');
    s += vertical;
    return s;
  };

  std::vector<std::string> lines;
  // Top edge: "+- caption ----+", the caption cut to fit.
  Line title = Characters(caption);
  if (title.size() > inner - 3) title.resize(inner > 3 ? inner - 3 : 0);
  std::string top = topLeft + horizontal;
  std::size_t used = 1;
  if (!title.empty()) {
    top += " " + Join(title) + " ";
    used += title.size() + 2;
  }
  for (; used < inner; ++used) top += horizontal;
  top += topRight;
  lines.push_back(top);

  lines.push_back(row({}, 0));
  for (const auto& t : text) lines.push_back(row(t, 2));
  lines.push_back(row({}, 0));

  Line bar;
  for (const auto& b : buttons) {
    if (!bar.empty()) {
      bar.emplace_back(" ");
      bar.emplace_back(" ");
      bar.emplace_back(" ");
    }
    for (auto& c : Characters("[ " + b + " ]")) bar.push_back(c);
  }
  if (bar.size() > inner) bar.resize(inner);
  lines.push_back(row(bar, (inner - bar.size()) / 2));

  std::string bottom = bottomLeft;
  for (std::size_t i = 0; i < inner; ++i) bottom += horizontal;
  bottom += bottomRight;
  lines.push_back(bottom);
  return lines;
}

}  // namespace amassor::kit
