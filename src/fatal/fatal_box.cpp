// Placeholder fatal box: the message goes to standard error. Replaced by the dialog-kit box.
#include "fatal/fatal_box.h"

#include <cstdio>

#include "console/program_end.h"

namespace amassor {

std::string dialogName;

void ShowFatalBox(std::string_view message) {
  dialogName = "FATALD";
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  EndProgram(kExitFatalBox, WindowAfter::inactive);
}

}  // namespace amassor
