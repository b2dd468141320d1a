// The fatal box: a small dialog window of its own, apart from the console, that shows one
// message and ends the program with exit code 999 once the user has closed it.
#pragma once

#include <string>
#include <string_view>

namespace amassor {

// Names the fatal box's dialog template, window class and icon alike; set to "FATALD" by
// ShowFatalBox before the box is made.
extern std::string dialogName;

// Shows the message (at most 255 characters) in the fatal box, waits until it is closed, and
// ends the program with exit code 999. Does not return.
[[noreturn]] void ShowFatalBox(std::string_view message);

}  // namespace amassor
