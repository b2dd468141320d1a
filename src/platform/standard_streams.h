// The standard streams: filled in at process start (a program started with standard input,
// output or error closed would hand those numbers to the next files it opens, and then read,
// write or wait on the wrong file), and text written to standard error.
#pragma once

#include <string_view>

namespace amassor {

// Opens the null device on every standard stream that is closed (input for reading, output and
// error for writing), so a closed input reads as its end and closed outputs take everything.
// Must run before the program opens anything else.
void OpenClosedStandardStreams() noexcept;

// Writes text to standard output as it is, outside any console (on Windows each line end as
// CR LF, and no console window is made for it); false when it could not be written whole.
bool WriteStandardOutput(std::string_view text) noexcept;

// Writes the text whole to standard error, unbuffered; a failure is ignored (there is nowhere
// left to report it).
void WriteStandardError(std::string_view text) noexcept;

}  // namespace amassor
