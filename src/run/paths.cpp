// The program's path helpers, over the platform's path separator.
#include "run/paths.h"

#include <string>

#include "common/text_scan.h"
#include "dialogue/short_strings.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace amassor {

int LastSeparator(const ShortString<127>& path) { return LastPos(kPathSeparator, path); }

ShortString<127> DirectoryOf(const ShortString<127>& path) {
  return ShortString<127>(path.view().substr(0, static_cast<std::size_t>(LastSeparator(path))));
}

ShortString<127> FileNameOf(const ShortString<127>& path) {
  return ShortString<127>(path.view().substr(static_cast<std::size_t>(LastSeparator(path))));
}

void RefuseLongName(Console& console, const char* which, std::string_view name) {
  std::string shown;
  int characters = 0;
  ScanOutsideText(name, [&](std::string_view c) {
    if (characters++ < 40) shown.append(c);
  });
  FatalError(console, std::string(kNameTooLongMessage) + " (" + which + ": " + shown + "...)");
}

ShortString<127> JoinOrRefuse(Console& console, const char* which, std::string_view a,
                              std::string_view b) {
  if (a.size() + b.size() > 127) RefuseLongName(console, which, std::string(a) + std::string(b));
  ShortString<127> joined = a;
  joined += b;
  return joined;
}

ShortString<127> InProgramFolder(Console& console, const RunState& state,
                                 const ShortString<127>& name) {
  if (state.programDirectory.empty() || IsAbsoluteName(name.view())) return name;
  return JoinOrRefuse(console, kDestinationName, state.programDirectory.view(), name.view());
}

bool NamesTheSettingsFile(const RunState& state, const ShortString<127>& name) {
  FileIdentity settings;
  FileIdentity named;
  if (NameIdentity(state.settingsPath.view(), settings) == kIoOk) {
    return NameIdentity(name.view(), named) == kIoOk && named == settings;
  }
  if (kFileNamesIgnoreCase) return CompareNoCase(name, state.settingsPath) == 0;
  return name.view() == state.settingsPath.view();
}

}  // namespace amassor
