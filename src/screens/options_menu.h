// The options menu after an interactive drop run, with the flash test and its help screen.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "drop/take_back.h"
#include "platform/clock.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// Offers bypass and a longer or shorter flash until an answer ends the menu; after a drop
// (`drop`, when it appended something) also taking that drop back out, which ends the menu
// with " Press Enter to exit... " and its wait, whatever came of it.
void OptionsMenu(Console& console, RunState& state, RunRec& record, Clock& clock,
                 const AppendedDrop* drop = nullptr);

// Shows a flash of flashTime tenths of a second on a cleared console.
void FlashTest(Console& console, Clock& clock, std::int16_t flashTime);

// The options' help screen, then the pause for Enter.
void ShowOptionsHelp(Console& console);

}  // namespace amassor
