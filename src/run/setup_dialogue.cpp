// Placeholder: replaced by the set-up dialogue.
#include "run/setup_dialogue.h"

namespace amassor {

void SetupDialogue(Console&, RunState&, RunRec&, Clock&) {}
void ShowBanner(Console&) {}
void EditDestination(Console&, RunState&, RunRec&, Clock&) {}
void CheckDestination(Console&, RunRec&, ShortString<63>, ShortString<127>&) {}
void ShowHelp(Console&) {}

}  // namespace amassor
