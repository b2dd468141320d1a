// The run state that start-up and the two kinds of run share.
#pragma once

#include <cstdint>

#include "common/short_string.h"

namespace amassor {

struct RunState {
  ShortString<127> programPath;       // the program file's full path (parameter 0)
  ShortString<127> programDirectory;  // its folder: the settings file and relative names live there
  ShortString<127> droppedName;       // the one parameter of a drop run
  ShortString<127> settingsPath;      // programDirectory followed by "Amassor.INI"
  std::int32_t linesAppended = 0;     // lines written by the drop run, separator included
  std::uint32_t gamesAppended = 0;    // copied lines holding the first tag of a game
  ShortString<9> optionsAnswer;       // the answer typed at the options menu
};

inline constexpr const char* kSettingsFileName = "Amassor.INI";

}  // namespace amassor
