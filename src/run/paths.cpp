// The program's path helpers, over the platform's path separator.
#include "run/paths.h"

#include "dialogue/short_strings.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"

namespace amassor {

int LastSeparator(const ShortString<127>& path) { return LastPos(kPathSeparator, path); }

ShortString<127> DirectoryOf(const ShortString<127>& path) {
  return ShortString<127>(path.view().substr(0, static_cast<std::size_t>(LastSeparator(path))));
}

ShortString<127> FileNameOf(const ShortString<127>& path) {
  return ShortString<127>(path.view().substr(static_cast<std::size_t>(LastSeparator(path))));
}

ShortString<127> JoinOrRefuse(Console& console, std::string_view a, std::string_view b) {
  if (a.size() + b.size() > 127) FatalError(console, kNameTooLongMessage);
  ShortString<127> joined = a;
  joined += b;
  return joined;
}

ShortString<127> InProgramFolder(Console& console, const RunState& state,
                                 const ShortString<127>& name) {
  if (state.programDirectory.empty() || IsAbsoluteName(name.view())) return name;
  return JoinOrRefuse(console, state.programDirectory.view(), name.view());
}

}  // namespace amassor
