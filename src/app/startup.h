// Start-up and run selection: the command line, the program's paths, obtaining and storing the
// settings, the choice between a drop run and a stand-alone run, and the common end of run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/short_string.h"
#include "console/console.h"
#include "platform/clock.h"
#include "run/paths.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// Takes the parameters as the platform hands them over (parameter 0 is the program's path):
// false with none, true with one (droppedName set); two or more, or a name too long for the
// system, end the program through FatalError. Names are kept whole.
bool GetParameters(Console& console, const std::vector<std::string>& parameters, RunState& state);

// The end of a drop run's report of options that could not be stored: it says where they
// should have gone and waits for Enter, so that a window that closes when the program ends
// does not close over it.
void ReportOptionsNotStored(Console& console, std::string_view settingsPath);

// The whole run, from the console set-up to the end of the program (which it always reaches
// through EndProgram).
[[noreturn]] void MainRoutine(Console& console, const std::vector<std::string>& parameters,
                              Clock& clock);

// The process: the system console, the command line, MainRoutine, and the exit code.
int RunProgram(int argc, char** argv);

}  // namespace amassor
