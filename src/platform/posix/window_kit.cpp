// The window kit's presentation on POSIX: on a terminal a framed box drawn over the text and
// read in raw mode (without one the kit writes the message to standard error).
//
// Terminal handling: the console backend may already hold the terminal in raw mode, so the
// state found is saved and exactly that is restored.
#include "platform/dialog_presentation.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/box_picture.h"
#include "platform/key_decoder.h"
#include "platform/posix/close_signals.h"
#include "platform/posix/input_wait.h"
#include "platform/posix/raw_mode.h"
#include "platform/posix/terminal_overdrawn.h"
#include "platform/posix/terminal_screen.h"
#include "platform/posix/whole_writes.h"

namespace amassor::kit {

namespace {

// ---- Output and the terminal ----------------------------------------------------------------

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

enum class TermKey { enter, escape, hangup, other };

struct KeyPress {
  TermKey kind = TermKey::other;
  unsigned char byte = 0;
};

// One box on the terminal: raw input (keys typed before the box are dropped), the cursor saved
// and hidden. Everything is given back in the destructor. Keys come through the console's key
// decoder, and the close signals are the console's: a signal that closes the console's window
// closes the box, and the console still sees it afterwards.
class TerminalSession {
 public:
  TerminalSession() : raw_(RawMode::Typeahead::discard) {
    if (!raw_.active()) return;
    InstallCloseSignals();
    (void)WriteAll(STDOUT_FILENO, "\0337\x1b[?25l");  // save the cursor (ESC 7), hide it
  }

  ~TerminalSession() {
    if (!raw_.active()) return;
    std::string out;
    for (int r = 0; r < paintedRows_; ++r) {
      out += CursorTo(paintedTop_ + r, paintedLeft_);
      out.append(static_cast<std::size_t>(paintedWidth_), ' ');
    }
    out += "\0338\x1b[?25h";  // the cursor back where it was (ESC 8), shown
    (void)WriteAll(STDOUT_FILENO, out);
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool ok() const { return raw_.active(); }

  // Draws the lines as a block centred on the terminal.
  void Paint(const std::vector<std::string>& lines, int width) {
    int columns = 80;
    int rows = 24;
    (void)TerminalSize(columns, rows);
    const int height = static_cast<int>(lines.size());
    const int top = std::max(1, (rows - height) / 2 + 1);
    const int left = std::max(1, (columns - width) / 2 + 1);
    if (lines == painted_ && top == paintedTop_ && left == paintedLeft_) return;  // unchanged
    std::string out;
    for (int r = 0; r < paintedRows_; ++r) {  // a smaller or moved box: blank the old one
      out += CursorTo(paintedTop_ + r, paintedLeft_);
      out.append(static_cast<std::size_t>(paintedWidth_), ' ');
    }
    for (int r = 0; r < height; ++r) {
      out += CursorTo(top + r, left);
      out += lines[static_cast<std::size_t>(r)];
    }
    (void)WriteAll(STDOUT_FILENO, out);
    NoteTerminalOverdrawn();
    paintedTop_ = top;
    paintedLeft_ = left;
    paintedRows_ = height;
    paintedWidth_ = width;
    painted_ = lines;
  }

  // Waits for one key. An Escape is a key of its own only when nothing follows it within 50 ms;
  // otherwise it starts a cursor or function key's sequence, which is read whole and ignored.
  // Ctrl+C does nothing here.
  KeyPress ReadKey() {
    for (;;) {
      while (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        if (key.kind == KeyKind::enter) return {TermKey::enter, 0};
        if (key.kind == KeyKind::character) return {TermKey::other, key.byte};
      }
      if (CloseRequested()) return {TermKey::hangup, 0};
      std::vector<Key> keys;
      switch (WaitForInput(decoder_.pending() ? kEscapeTimeoutMs : -1)) {
        case Wait::signal:
          (void)TakeInterruptRequest();
          break;
        case Wait::failed:
          return {TermKey::hangup, 0};
        case Wait::timeout:
          if (decoder_.FlushLoneEscape(keys)) return {TermKey::escape, 0};
          break;
        case Wait::input: {
          unsigned char b;
          const ssize_t r = ::read(STDIN_FILENO, &b, 1);
          if (r == 1) {
            decoder_.Feed(b, keys);
          } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            return {TermKey::hangup, 0};  // the terminal is gone
          }
          break;
        }
      }
      keys_.insert(keys_.end(), keys.begin(), keys.end());
    }
  }

 private:
  RawMode raw_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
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
  (void)TerminalSize(columns, rows);
  auto lines =
      BoxPicture(content.caption, content.message, content.buttons, columns, rows, UnicodeLocale());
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
    (void)WriteAll(STDOUT_FILENO, "\a");
  }
}

bool PresentDialog(Dialog& dialog) {
  if (!OnTerminal()) return false;
  TerminalSession session;
  if (!session.ok()) return false;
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
  return true;
}

std::optional<bool> AskYesNo(std::string_view caption, std::string_view message) {
  if (!OnTerminal()) return std::nullopt;
  TerminalSession session;
  if (!session.ok()) return std::nullopt;
  int columns = 80;
  int rows = 24;
  (void)TerminalSize(columns, rows);
  const auto lines = BoxPicture("(X) " + std::string(caption), message, {"Yes", "No"}, columns,
                                rows, UnicodeLocale());
  session.Paint(lines, static_cast<int>(PictureWidth(lines)));
  for (;;) {
    const KeyPress key = session.ReadKey();
    if (key.kind == TermKey::hangup) return false;
    if (key.kind != TermKey::other) continue;
    if (key.byte == 'y' || key.byte == 'Y') return true;
    if (key.byte == 'n' || key.byte == 'N') return false;
  }
}

}  // namespace amassor::kit
