// The console on this process's standard input and output: a terminal (raw input, our own line
// reading, the title sequences) or pipes (lines from the stream, the answers echoed so that a
// transcript shows them).
//
// The terminal is always given back as it was found: by Finish, by the destructor, at exit, and
// on every fatal signal that can be caught (posix/raw_mode.h). No signal that asks the
// program to end kills it (posix/close_signals.h): it sets a flag, wakes a waiting read and is
// acted on at the next console event, so work in progress (an append) is finished or undone
// first. A write to a closed output is a closed window.
//
// Run by the desktop launcher's runner (several files dropped at once, run one after the other
// in one terminal), the terminal is the runner's: the program takes it as a shell's, and tells
// the runner when its append is complete and how it ended (so that the runner stops after a
// Ctrl+C or a fatal error, and names the file when it was not appended).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/close_signals.h"
#include "platform/posix/terminal_input.h"
#include "platform/posix/terminal_overdrawn.h"
#include "platform/posix/terminal_screen.h"
#include "platform/posix/whole_writes.h"

namespace amassor {
namespace {

// True when the terminal on standard input was started for this program: the program's session
// is the terminal's, and the program leads that session's process group (no job-control shell
// in between, which would have put it in a group of its own).
bool OwnsTerminal() {
  const pid_t session = ::getsid(0);
  return session > 0 && ::tcgetsid(STDIN_FILENO) == session && ::getpgrp() == session;
}

// The descriptor the launcher's runner reads this run's end from, named by AMASSOR_RUNNER_FD
// (3 to 255, and open); -1 when the program is not run by the runner.
int RunnerDescriptor() {
  const char* value = std::getenv("AMASSOR_RUNNER_FD");
  if (value == nullptr || *value == '\0') return -1;
  int fd = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || fd > 255) return -1;
    fd = fd * 10 + (*c - '0');
  }
  if (fd < 3 || fd > 255 || ::fcntl(fd, F_GETFD) == -1) return -1;
  return fd;
}

// The console backend: the terminal's (or the pipe's) output, its title and window, and the
// end of the run, over the input of TerminalInput.
class SystemBackend final : public TerminalInput {
 public:
  SystemBackend() : outputTerminal_(::isatty(STDOUT_FILENO) == 1), runner_(RunnerDescriptor()) {
    if (outputTerminal_) InstallResizeSignal();
    if (inputTerminal()) owner_ = runner_ < 0 && OwnsTerminal();
  }

  ~SystemBackend() override { RestoreTerminal(); }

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
  // A step back would leave from the column before the last one (the cursor stays on the
  // last column of a filled row): to the column, erased to the row's end.
  void StepBackAtRowEnd(int column) override {
    if (!outputTerminal_) {
      StepBack();
      return;
    }
    out_ += "\x1b[" + std::to_string(column + 1) + "G\x1b[K";
  }
  void Bell() override { out_ += '\a'; }
  void Clear() override { out_ += outputTerminal_ ? "\x1b[H\x1b[2J" : "\f"; }
  void Flush() override { WriteOut(); }

  int Columns() override {
    if (!outputTerminal_) return 0;
    if (TakeResize() || columns_ < 0) {
      int rows = 0;
      columns_ = kUnboundedColumns;  // a terminal that does not tell its size
      (void)TerminalSize(columns_, rows);
    }
    return columns_;
  }

  bool OwnsWindow() const override { return owner_ && outputTerminal_; }

  // Only after a dialog drew over the terminal: its closing blanked the text under it. The
  // rows are placed so that the model's cursor row is the row the terminal's cursor is on (the
  // dialog put it back where the console left it); rows that would lie above or below the
  // terminal are left out. A terminal that does not tell its cursor gets the rows from the top.
  void Repaint(const std::vector<std::string>& rows, int cursorRow, int cursorColumn) override {
    if (!inputTerminal() || !outputTerminal_ || !TerminalOverdrawn()) return;
    WriteOut();
    int width = 80;
    int height = 24;
    (void)TerminalSize(width, height);
    const int cursorLine = CursorLine();
    const int top = cursorLine > 0 ? cursorLine - cursorRow : std::min(1, height - cursorRow);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int line = top + static_cast<int>(r);
      if (line < 1 || line > height) continue;
      // Erased before it is written: erasing after a row that fills the last column would take
      // that column away again (the cursor still stands on it).
      out_ += CursorTo(line, 1) + "\x1b[2K";
      out_ += rows[r];
    }
    const int after = top + static_cast<int>(rows.size());
    if (cursorLine <= 0 && after <= height) out_ += CursorTo(std::max(after, 1), 1) + "\x1b[J";
    out_ += CursorTo(std::clamp(top + cursorRow, 1, height), cursorColumn + 1);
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
    // "inactive": a Ctrl+C or a fatal error, where the runner runs no more files; "closed":
    // a regular end, a quit or a closed window.
    TellRunner(after == WindowAfter::inactive ? "inactive\n" : "closed\n");
  }

  void TellRunnerAppended() override { TellRunner("appended\n"); }

 private:
  // A word on the runner's descriptor, when the runner started this run.
  void TellRunner(std::string_view word) const {
    if (runner_ < 0) return;
    while (::write(runner_, word.data(), word.size()) < 0 && errno == EINTR) {
    }
  }

  void SetTitle(std::string_view title) {
    out_ += "\x1b]0;";
    out_.append(title);
    out_ += '\a';
  }

  // The terminal's cursor row (1-based), asked with a cursor position report; 0 when no answer
  // comes in time or the input is not in raw mode (the answer would wait for a line end).
  int CursorLine() {
    if (!rawInput()) return 0;
    out_ += "\x1b[6n";
    WriteOut();
    return ReadCursorReport();
  }

  // Writes the buffered output whole; a closed output (EPIPE, EIO, ...) is a closed window.
  void WriteOut() {
    if (!outputFailed() && !out_.empty() && !WriteAll(STDOUT_FILENO, out_)) MarkOutputFailed();
    out_.clear();
  }

  const bool outputTerminal_;
  bool owner_ = false;
  const int runner_;  // the launcher's runner's descriptor, or -1
  bool titlePushed_ = false;
  int columns_ = -1;  // the terminal's width as last read (-1: not read yet)
  std::string out_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeSystemConsoleBackend() {
  return std::make_unique<SystemBackend>();
}

}  // namespace amassor
