// The fatal box's resources, built into the program: the dialog template and the icon, both
// named "FATALD". Item 2 shows the message (up to 255 characters); OK and Cancel close the box.
#pragma once

#include "platform/window_kit.h"

namespace amassor::resources {

inline constexpr const char* kFataldName = "FATALD";

// A stop sign, as the caption shows it.
inline constexpr const char* kFataldIcon = "(!)";

inline kit::DialogTemplate FataldTemplate() {
  return kit::DialogTemplate{
      kFataldName,
      "Amassor",
      {
          {2, kit::ItemKind::text, "", kit::Command::none, 255},
          {1, kit::ItemKind::button, "OK", kit::Command::ok, 255},
          {3, kit::ItemKind::button, "Cancel", kit::Command::cancel, 255},
      },
  };
}

}  // namespace amassor::resources
