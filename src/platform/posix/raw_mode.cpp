// Raw mode of the terminal on standard input, with the handlers that give the terminal back
// when the program is stopped by a signal and set raw mode again when it goes on.
#include "platform/posix/raw_mode.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/close_signals.h"

namespace amassor {
namespace {

// What the first raw mode found, for the exit and fault handlers.
termios original{};
volatile sig_atomic_t rawActive = 0;
// The raw mode in force, put back when the program goes on after being stopped: a shell with
// job control sets the terminal up for itself while the program is stopped.
termios applied{};

// Stopped by a signal (kill -TSTP; Ctrl+Z is a key in raw mode): the terminal is given back
// first, so the shell gets it as it was, and the raw mode comes back when the program goes on.
extern "C" void OnStopRequest(int) {
  const int saved = errno;
  if (rawActive) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &original);
  (void)::kill(::getpid(), SIGSTOP);
  errno = saved;
}

extern "C" void OnContinue(int) {
  const int saved = errno;
  if (rawActive) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &applied);
  errno = saved;
}

void InstallStopAndContinue() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnContinue;
  ::sigaction(SIGCONT, &sa, nullptr);
  // Left alone when ignored (a program started with job control off keeps that).
  struct sigaction current {};
  if (::sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    sa.sa_handler = OnStopRequest;
    ::sigaction(SIGTSTP, &sa, nullptr);
  }
}

}  // namespace

RawMode::RawMode(Typeahead typeahead) {
  if (::tcgetattr(STDIN_FILENO, &found_) != 0) return;
  termios raw = found_;
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  const bool outermost = rawActive == 0;
  if (outermost) {
    InstallTerminalRestoreOnFaults();
    InstallStopAndContinue();
    original = found_;
    applied = raw;
    rawActive = 1;  // before the change, so that a signal during it restores
  }
  const int when = typeahead == Typeahead::discard ? TCSAFLUSH : TCSANOW;
  if (::tcsetattr(STDIN_FILENO, when, &raw) != 0) {
    if (outermost) rawActive = 0;
    return;
  }
  applied = raw;
  active_ = true;
  outermost_ = outermost;
}

void RawMode::Restore() {
  if (!active_) return;
  active_ = false;
  if (outermost_) {
    rawActive = 0;
  } else {
    applied = found_;  // the raw mode this one was made inside
  }
  (void)::tcsetattr(STDIN_FILENO, TCSADRAIN, &found_);
}

void RestoreTerminalNow() {
  if (rawActive) {
    rawActive = 0;
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &original);
  }
}

bool RawModeActive() { return rawActive != 0; }

}  // namespace amassor
