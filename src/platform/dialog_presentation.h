// How the backend presents the window kit's dialogs: a framed box on a terminal (POSIX) or a
// window of the system (Windows). Where it can show none, the kit's portable half writes the
// dialog's message to standard error instead (platform/window_kit.cpp).
#pragma once

#include <optional>
#include <string_view>

#include "platform/window_kit.h"

namespace amassor::kit {

// Runs the dialog in the backend's box or window until it is closed; false, with nothing
// done, when it can show none (no terminal, dialogs shown as a stream, no window made).
bool PresentDialog(Dialog& dialog);

// Asks the question in a box with a stop icon and Yes / No: true for Yes, false for No (a
// hang-up is No); nothing when no box can be shown.
std::optional<bool> AskYesNo(std::string_view caption, std::string_view message);

}  // namespace amassor::kit
