// The terminal's size from the system, and the cursor sequence.
#include "platform/posix/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace amassor {

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

bool TerminalSize(int& columns, int& rows) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

}  // namespace amassor
