// Raw mode of the terminal on standard input, for the console backend and the window kit's box:
// the state found is saved, raw mode set, and the state given back on every way out (Restore,
// the destructor, exit, a fault, a stop by signal).
#pragma once

#include <termios.h>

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

}  // namespace amassor
