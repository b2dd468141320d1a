// The program's path helpers: a path's folder part and file name, and joining a folder and a
// name without cutting the result.
#pragma once

#include <string_view>

#include "common/short_string.h"
#include "console/console.h"
#include "run/run_state.h"

namespace amassor {

// The message for a name that would have to be cut to fit, and the names it can be about.
inline constexpr const char* kNameTooLongMessage =
    " Amassor cannot use a file name longer than 127 characters";
// The message for a name the system could not hand over (not valid Unicode on Windows).
inline constexpr const char* kNameNotUnicodeMessage =
    " Amassor cannot use a file name that is not valid Unicode";
inline constexpr const char* kProgramPathName = "the program's path";
inline constexpr const char* kDroppedFileName = "the dropped file";
inline constexpr const char* kDestinationName = "the destination";

// Ends the program through FatalError for a name too long to keep whole (a cut name names
// another file): the message says which name it is ("the program's path", ...) and shows its
// first 40 characters, control characters as "?".
[[noreturn]] void RefuseLongName(Console& console, const char* which, std::string_view name);

// Position of the path's last separator (1-based), or 0 when it has none.
int LastSeparator(const ShortString<127>& path);
// The beginning of path up to and including its last separator; empty when it has none.
ShortString<127> DirectoryOf(const ShortString<127>& path);
// Path without everything up to and including its last separator.
ShortString<127> FileNameOf(const ShortString<127>& path);
// a followed by b; RefuseLongName for the joined name, as `which`, when that does not fit in
// 127 characters.
ShortString<127> JoinOrRefuse(Console& console, const char* which, std::string_view a,
                              std::string_view b);

// The file a destination name stands for: a relative name (bare, or with a folder part) names
// the file in the program's folder, whatever the current folder is; an absolute name, or any
// name while the program's folder is unknown (empty), is itself. A result that would not fit
// in 127 characters ends the program through FatalError.
ShortString<127> InProgramFolder(Console& console, const RunState& state,
                                 const ShortString<127>& name);

// Whether a destination name (as InProgramFolder gives it) names the run's settings file: the
// same file under any name (a link, another spelling of its folder), or, while there is no
// settings file, the same name. Appended to, that file would be "bad .INI" to the next run,
// which replaces it, games and all.
bool NamesTheSettingsFile(const RunState& state, const ShortString<127>& name);

}  // namespace amassor
