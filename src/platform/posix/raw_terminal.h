// The terminal on standard input and output, for the console backend and the dialog kit's box:
// raw mode (saved as found, set, and given back on every way out), waiting for input or a close
// signal, writing whole, cursor moves, the terminal's size, and whether a box was drawn over
// its text.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace amassor {

// Raw mode for its lifetime: bytes arrive as typed (no line editing, no echo, no signals from
// Ctrl+C or Ctrl+Z, no CR to LF translation, no flow control); output processing stays as it
// was. The state found is given back by Restore or the destructor; the first raw mode of the
// process (the state the program found) is also given back at exit and on a fault.
class RawMode {
 public:
  enum class Typeahead { keep, discard };  // discard: keys typed before were meant for another
  explicit RawMode(Typeahead typeahead);
  ~RawMode() { Restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // False when standard input is no terminal or its mode could not be changed.
  bool active() const { return active_; }
  // Gives back the state found, once the output written so far has gone out.
  void Restore();

 private:
  termios found_{};
  bool active_ = false;
  bool outermost_ = false;
};

// Gives the terminal back the state the program found, if a raw mode is on (safe in a signal
// handler).
void RestoreTerminalNow();
// True while the program holds the terminal in raw mode.
bool RawModeActive();

// How long an Escape waits for the rest of a key's sequence before it is a key of its own.
inline constexpr int kEscapeTimeoutMs = 50;

enum class Wait { input, timeout, signal, failed };
// Waits for standard input to be readable (or hung up), a close signal or SIGINT (see
// close_signals.h), or timeoutMs (-1: no timeout). failed: the input cannot be waited for.
Wait WaitForInput(int timeoutMs);

// Writes all of data, waiting while an output left non-blocking is full; interruptions are
// retried. False when the output failed (closed, an error).
bool WriteAll(int fd, std::string_view data);

// The sequence that moves the cursor to row and column (1-based).
std::string CursorTo(int row, int column);

// The size of the terminal on standard output; false, with the values untouched, when it does
// not tell.
bool TerminalSize(int& columns, int& rows);

// A box drawn over the terminal's text (the dialog kit's) says so here; closing it blanks its
// rectangle, so the console, which owns the text under it, draws that text again.
void NoteTerminalOverdrawn();
// True once a box has been drawn over the terminal's text.
bool TerminalOverdrawn();

}  // namespace amassor
