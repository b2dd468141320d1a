// The places on the terminal's screen: how large it is, and the sequence that moves the cursor
// to a place on it.
#pragma once

#include <string>

namespace amassor {

// The sequence that moves the cursor to row and column (1-based).
std::string CursorTo(int row, int column);

// The size of the terminal on standard output; false, with the values untouched, when it does
// not tell.
bool TerminalSize(int& columns, int& rows);

}  // namespace amassor
