// The program's policy for signals, once for the whole process: the signals that ask it to end
// are a closed window (SIGINT is Ctrl+C), caught and acted on at the next console event or key
// wait, never left to kill it in the middle of an append; SIGPIPE and SIGXFSZ are ignored (a
// failed write is reported as such); the program's own faults give the terminal back and are
// then passed on to the handler that was there before.
#pragma once

namespace amassor {

// Installs the close-signal handlers, the ignored signals and the wake-up pipe (idempotent).
void InstallCloseSignals();
// Installs the handlers that give a raw terminal back on a fault or abort, and at exit
// (idempotent). Each passes the signal on to the handler installed before it.
void InstallTerminalRestoreOnFaults();

// Notes every SIGWINCH (the terminal's size may have changed), restarting the calls it
// interrupts so that a resize never disturbs a file operation (idempotent).
void InstallResizeSignal();
// True when the terminal was resized since the last call; taking it clears it.
bool TakeResize();

// True once a close signal (SIGHUP, SIGTERM, SIGQUIT, ...) arrived; it stays true.
bool CloseRequested();
// True when SIGINT arrived since the last call; taking it clears it.
bool TakeInterruptRequest();
// True while a SIGINT waits to be taken.
bool InterruptRequested();

// The read end of the pipe a signal handler writes to, so that a poll wakes up (-1 when the
// pipe could not be made); DrainWakePipe empties it.
int WakePipe();
void DrainWakePipe();

}  // namespace amassor
