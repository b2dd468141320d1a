// The options menu after an interactive drop run, with the flash test and its help screen.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "platform/clock.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// Offers bypass and a longer or shorter flash until an answer ends the menu.
void OptionsMenu(Console& console, RunState& state, RunRec& record, Clock& clock);

// Shows a flash of flashTime tenths of a second on a cleared console.
void FlashTest(Console& console, Clock& clock, std::int16_t flashTime);

// The options' help screen, then the pause for Enter.
void ShowOptionsHelp(Console& console);

}  // namespace amassor
