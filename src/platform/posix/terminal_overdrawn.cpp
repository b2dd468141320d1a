// The note that a box was drawn over the terminal's text.
#include "platform/posix/terminal_overdrawn.h"

namespace amassor {
namespace {

bool overdrawn = false;

}  // namespace

void NoteTerminalOverdrawn() { overdrawn = true; }

bool TerminalOverdrawn() { return overdrawn; }

}  // namespace amassor
