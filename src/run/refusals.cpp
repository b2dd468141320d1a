// The refusals of names a run cannot use.
#include "run/refusals.h"

#include <string>

#include "common/text_scan.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"

namespace amassor {

void RefuseLongName(Console& console, const char* which, std::string_view name) {
  std::string shown;
  // Counts every character of the name, though only the first 40 are kept. The scan hands over
  // whole characters, so a name of multi-byte characters is cut between two of them, not inside
  // one.
  int characters = 0;
  ScanNameText(name, [&](std::string_view c) {
    if (characters++ < 40) shown.append(c);
  });
  FatalError(console, std::string(kNameTooLongMessage) + " (" + which + ": " + shown + "...)");
}

void RefuseUnlessFits(Console& console, const char* which, std::string_view name) {
  if (!NameFitsSystem(name)) RefuseLongName(console, which, name);
}

}  // namespace amassor
