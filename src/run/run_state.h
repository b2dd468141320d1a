// The run state that start-up and the two kinds of run share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/short_string.h"

namespace amassor {

// A dropped file or member whose copy stopped at an end-of-file mark with text after it.
struct EndMarkNote {
  std::string name;  // the dropped file's name, or the member's
  std::uint64_t line = 0;
  std::uint64_t bytesAfter = 0;
};

struct RunState {
  // The paths are held whole, as long as the system takes them.
  std::string programPath;          // the program file's full path (parameter 0)
  std::string programDirectory;     // its folder: the settings file and relative names live there
  std::string droppedName;          // the one parameter of a drop run
  std::string settingsPath;         // programDirectory followed by "Amassor.INI"
  std::int32_t linesAppended = 0;     // lines written by the drop run, separator included
  std::uint32_t gamesAppended = 0;    // copied lines holding the first tag of a game
  ShortString<9> optionsAnswer;       // the answer typed at the options menu
  std::vector<EndMarkNote> endMarks;  // said under the summary
};

inline constexpr const char* kSettingsFileName = "Amassor.INI";

}  // namespace amassor
