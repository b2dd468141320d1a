// Placeholder: replaced by the options menu.
#include "run/options_menu.h"

namespace amassor {

void OptionsMenu(Console&, RunState&, RunRec&, Clock&) {}
void FlashTest(Console&, Clock&, std::int16_t) {}
void ShowOptionsHelp(Console&) {}

}  // namespace amassor
