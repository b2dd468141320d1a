// The console window's platform side: what a terminal, a pipe or a test script provides to
// the Console. The Console (console/) owns the screen model, the line editing and the
// control-character filter; a backend only shows what it is told and delivers keys.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace amassor {

// How the window is left when the program ends.
enum class WindowAfter {
  closed,    // destroyed by the program (regular end, Quit) or by the user (hang-up)
  inactive,  // left open with the title "(Inactive <path>)" until the user closes it
};

// The console geometry, set before the window opens. -1 lets the system choose.
struct ConsoleGeometry {
  int columns = 80;
  int rows = 25;
  int x = -1;
  int y = -1;
  int width = -1;   // pixels
  int height = -1;  // pixels
};

enum class KeyKind {
  none,       // nothing pending (PendingEvent only)
  character,  // a byte 32..255 to keep (UTF-8 arrives byte by byte)
  enter,
  backspace,
  interrupt,  // Ctrl+C / Ctrl+Break
  closed,     // the window was closed: hang-up, end of input, SIGHUP/SIGTERM
  ignored,    // any other control key or escape sequence, consumed whole
};

struct Key {
  KeyKind kind = KeyKind::none;
  unsigned char byte = 0;  // for KeyKind::character
};

// Columns() of an output at least as wide as the console's buffer.
inline constexpr int kUnboundedColumns = 1 << 15;

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // The window opens at its first use: the title is the program's path (already free of
  // control characters), the geometry is what was set before.
  virtual void Open(std::string_view title, const ConsoleGeometry& geometry) = 0;

  // Output. Text holds only printable characters (whole UTF-8 sequences); line ends, wrapping,
  // stepping back and clearing are decided by the Console and passed on as calls.
  virtual void Text(std::string_view text) = 0;
  virtual void LineEnd() = 0;
  // The break after a row the text filled to the output's width: a line end, where the output
  // keeps its cursor on the row until more comes (a terminal); nothing where the output has
  // moved it to the next row's start already (a Windows console).
  virtual void EndFilledRow() { LineEnd(); }
  virtual void StepBack() = 0;  // one column back, blanking it
  // Back over a wrap: onto the previous row's cell at `column` (0-based), blanking it.
  virtual void StepBackOverWrap(int column) = 0;
  // Back from the end of a filled row whose wrap is still to come (a terminal's cursor then
  // stays on the last column): onto that row's cell at `column` (0-based), blanking it.
  virtual void StepBackAtRowEnd(int column) {
    (void)column;
    StepBack();
  }
  virtual void Bell() = 0;
  virtual void Clear() = 0;
  // The end of a write statement: output becomes visible.
  virtual void Flush() = 0;

  // How many columns the output shows now (a terminal's width, read at the start and after a
  // resize): the console wraps its lines there where that is narrower than its buffer. 0 for
  // an output without columns (a pipe, a file), where the console inserts no line breaks.
  virtual int Columns() { return kUnboundedColumns; }
  // True when the window was made for the program (a console window of its own, a terminal
  // started for it); false in a terminal that a shell owns, or on pipes. There the program
  // ends its last line, so that what comes after it begins a line of its own.
  virtual bool OwnsWindow() const { return true; }

  // Input. ReadKey blocks until a key is there; closed when the window is gone.
  virtual Key ReadKey() = 0;
  // At the end of a write statement: interrupt or closed if one is pending, else none. Keys
  // typed meanwhile are kept for later reads.
  virtual Key PendingEvent() = 0;

  // Before an inactive end: the window's rows (printable text only, the first row on top) and
  // the cursor (0-based), so that text a dialog drew over can be shown again. Only a backend
  // whose window can have been drawn over does anything.
  virtual void Repaint(const std::vector<std::string>& rows, int cursorRow, int cursorColumn) {
    (void)rows;
    (void)cursorRow;
    (void)cursorColumn;
  }

  // The program ends. For inactive, where the program owns its window, the title becomes
  // inactiveTitle and this waits (keys doing nothing) until the window is closed; in a window
  // the program does not own, every end gives the title back. Always restores the terminal.
  // Called once, also when the window never opened (opened == false).
  virtual void Finish(WindowAfter after, bool opened, std::string_view inactiveTitle) = 0;

  // The dropped file's append is complete (its bytes and their removal of the undo record are
  // on the disk): a runner that started this run (several files dropped at once) is told, so
  // that a run stopped after this point is not named among the files not appended.
  virtual void TellRunnerAppended() {}
};

// The backend for this process's standard input and output (a terminal or pipes).
std::unique_ptr<ConsoleBackend> MakeSystemConsoleBackend();

}  // namespace amassor
