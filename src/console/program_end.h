// Ending the program: one mechanism for Quit, fatal errors, Ctrl+C and a closed window.
// EndProgram throws a ProgramEnd that only main (and the test harness) catches, so every
// scope on the way out is unwound.
#pragma once

#include "platform/console_backend.h"

namespace amassor {

struct ProgramEnd {
  int exitCode;
  WindowAfter window;
};

[[noreturn]] inline void EndProgram(int exitCode, WindowAfter window) {
  throw ProgramEnd{exitCode, window};
}

// Exit codes of the program.
inline constexpr int kExitInterrupted = 255;  // Ctrl+C, or the window closed while running
inline constexpr int kExitFatalBox = 999;     // the fatal box was shown (231 as a POSIX status)

}  // namespace amassor
