// Whether a box was drawn over the terminal's text: the window kit's box says so, and the
// console backend then draws its text again before an inactive end.
#pragma once

namespace amassor {

// A box drawn over the terminal's text (the window kit's) says so here; closing it blanks its
// rectangle, so the console, which owns the text under it, draws that text again.
void NoteTerminalOverdrawn();
// True once a box has been drawn over the terminal's text.
bool TerminalOverdrawn();

}  // namespace amassor
