// Waiting for the terminal's (or the pipe's) input on standard input, woken early by a close
// signal or Ctrl+C, for the console backend and the window kit's box.
#pragma once

namespace amassor {

// How long an Escape waits for the rest of a key's sequence before it is a key of its own.
inline constexpr int kEscapeTimeoutMs = 50;

enum class Wait { input, timeout, signal, failed };
// Waits for standard input to be readable (or hung up), a close signal or SIGINT (see
// close_signals.h), or timeoutMs (-1: no timeout). failed: the input cannot be waited for.
Wait WaitForInput(int timeoutMs);

}  // namespace amassor
