// Fatal errors and I/O checks.
#include "fatal/fatal_error.h"

#include <string>

#include "console/program_end.h"
#include "fatal/fatal_box.h"

namespace amassor {

void FatalError(Console& console, ShortString<255> message) {
  console.WriteLn();
  console.WriteLn("Terminating Error: ", message);
  console.Write("Press Enter to Halt...");
  // The prompt has no line end, so it is flushed before ReadLine starts to wait.
  console.Flush();
  ShortString<5> answer;
  console.ReadLine(answer);
  // Five characters are room enough, since just the emptiness of the answer counts, not what was
  // typed.
  if (answer.empty()) EndProgram(0, WindowAfter::inactive);
  ShowFatalBox(message.view());
}

ShortString<255> IoErrorMessage(std::int16_t site, IoResult code) {
  ShortString<255> text = "An I/O error has occurred at ";
  text += std::to_string(site);
  text += ". The result code is ";
  // Site 12 with code 2 gives "An I/O error has occurred at 12. The result code is 2".
  text += std::to_string(code);
  return text;
}

void CheckIO(std::int16_t site, IoResult code) {
  if (code == kIoOk) return;
  ShowFatalBox(IoErrorMessage(site, code).view());
}

}  // namespace amassor
