// The stand-alone set-up dialogue: choosing the destination.
#pragma once

#include <string>

#include "common/short_string.h"
#include "console/console.h"
#include "platform/clock.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// The banner, editing and testing the destination name, the existing-file question and the
// help screens; returns with the chosen destination in the record, or ends the program.
void SetupDialogue(Console& console, RunState& state, RunRec& record, Clock& clock);

void ShowBanner(Console& console);
void EditDestination(Console& console, RunState& state, RunRec& record, Clock& clock);
// Tests name as the drops will use it, in the program's folder (see InProgramFolder). A name
// that the record cannot store whole (more than 127 bytes), a pattern, a reserved device
// name or one of the program's own files is a bad path.
void CheckDestination(Console& console, const RunState& state, RunRec& record,
                      ShortString<63> label, std::string& name);
void ShowHelp(Console& console);

}  // namespace amassor
