// Console set-up and the small prompts every dialogue uses: quitting, the beep, y/n and
// append/overwrite/cancel questions, and the pause for Enter.
#pragma once

#include <string_view>

#include "common/short_string.h"
#include "console/console.h"

namespace amassor {

// Sets the console geometry (100 x 100 buffer, window at (0, 0), 639 x 415 pixels); runs before
// anything is written.
void SetupConsole(Console& console);

// Closes the console window and ends the program with exit code 0. Saves nothing.
[[noreturn]] void Quit(Console& console);

// Sounds the warning: BEL, which shows nothing.
void Beep(Console& console);

// Reads the answer to a y/n question the caller wrote on the current line: true for an answer
// beginning with y or Y; an answer beginning with q or Q ends the program (Quit).
bool AskYes(Console& console);

// Asks what to do with an existing file: 'A' append (also for Enter), 'O' overwrite, or 'C'
// cancel (also for any other answer).
char AskExistingFile(Console& console, ShortString<255> name);

// Writes an empty line and " Press Enter to continue... ", then waits for a line.
void PressEnterToContinue(Console& console);

}  // namespace amassor
