// The close-signal policy: flags set by the handlers, a self-pipe that wakes a waiting poll,
// and the fault handlers that give the terminal back before the fault takes its course.
#include "platform/posix/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/raw_mode.h"

namespace amassor {
namespace {

volatile sig_atomic_t closeRequested = 0;      // a close signal (SIGHUP, SIGTERM, ...) arrived
volatile sig_atomic_t interruptRequested = 0;  // SIGINT arrived
volatile sig_atomic_t resized = 0;             // SIGWINCH arrived
int wakeRead = -1;
int wakeWrite = -1;

// Signals that end the program by default and are taken like a closed window (255).
constexpr std::array<int, 9> kCloseSignals = {SIGHUP,  SIGTERM, SIGQUIT,   SIGALRM, SIGUSR1,
                                              SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
// The program's own faults and aborts, which are only passed on after the terminal is given
// back. SIGKILL and SIGSTOP cannot be caught.
constexpr std::array<int, 7> kFatalSignals = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                                              SIGILL,  SIGTRAP, SIGSYS};
struct sigaction previousActions[NSIG];

extern "C" void OnCloseSignal(int signo) {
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

extern "C" void OnResize(int) { resized = 1; }

extern "C" void RestoreAtExit() { RestoreTerminalNow(); }

// Gives the terminal back, puts the previous action in place and lets the signal take it: a
// fault is met again when the instruction reruns (so a sanitizer's handler still reports it);
// any other signal is raised again and delivered when this handler returns.
extern "C" void OnFatalSignal(int signo, siginfo_t* info, void*) {
  const int saved = errno;
  RestoreTerminalNow();
  ::sigaction(signo, &previousActions[signo], nullptr);
  const bool fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL;
  if (!fault || info == nullptr || info->si_code <= 0) ::raise(signo);
  errno = saved;
}

}  // namespace

void InstallCloseSignals() {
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
  sa.sa_handler = OnCloseSignal;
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

void InstallResizeSignal() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
}

bool TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

void InstallTerminalRestoreOnFaults() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreAtExit);
  for (int signo : kFatalSignals) {
    struct sigaction current {};
    if (::sigaction(signo, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    if (::sigaction(signo, &sa, &previousActions[signo]) != 0) continue;
  }
}

bool CloseRequested() { return closeRequested != 0; }

bool TakeInterruptRequest() {
  if (interruptRequested == 0) return false;
  interruptRequested = 0;
  return true;
}

bool InterruptRequested() { return interruptRequested != 0; }

int WakePipe() { return wakeRead; }

void DrainWakePipe() {
  unsigned char buffer[64];
  while (wakeRead >= 0 && ::read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace amassor
