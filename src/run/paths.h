// The program's path helpers: a path's folder part and file name, joining a folder and a name,
// and the file a destination name stands for. Paths are held whole up to the system's limit;
// what a run says of a name past it is in run/refusals.h.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "run/run_state.h"

namespace amassor {

// Position of the path's last separator (1-based), or 0 when it has none.
int LastSeparator(std::string_view path);
// The beginning of path up to and including its last separator; empty when it has none.
std::string DirectoryOf(std::string_view path);
// Path without everything up to and including its last separator; never cut.
std::string FileNameOf(std::string_view path);
// a followed by b; RefuseLongName (run/refusals.h) for the joined name, as `which` (one of
// the names there), when the system cannot take it whole.
std::string JoinOrRefuse(Console& console, const char* which, std::string_view a,
                         std::string_view b);

// The file a destination name stands for: a relative name (bare, or with a folder part) names
// the file in the program's folder, whatever the current folder is; an absolute name, or any
// name while the program's folder is unknown (empty), is itself. A result too long for the
// system ends the program through FatalError.
std::string InProgramFolder(Console& console, const RunState& state, std::string_view name);

// Whether a destination name (bare, relative or absolute) names a file of the program's own
// folder itself: a bare name, or a name whose folder part is that folder, spelt the same way
// (letter case as the file system compares names) or reaching the same folder.
bool InProgramsOwnFolder(const RunState& state, std::string_view name);

// The form a destination is stored in: a name of the program's own folder by its bare name, so
// that a copied or moved program folder keeps its own collection; any other name as it is.
std::string StoredDestination(const RunState& state, std::string_view name);

// Whether a destination name (as InProgramFolder gives it) names one of the program's own
// files: the program file, the run's settings file or the folder's lock file (where there is
// one), the same file under any name (a link, another spelling of its folder), or, while there
// is no such file, the same name. Appended to, the settings file would be "bad .INI" to the next
// run, which replaces it, games and all; the lock file is taken and kept by every run; the
// program file would be erased by the set-up's overwrite or damaged by a drop.
bool NamesAProgramFile(const RunState& state, std::string_view name);

// Whether two names are the same text as the file system compares names: ignoring the case
// of a to z on Windows, exactly on POSIX.
bool SameName(std::string_view a, std::string_view b);

}  // namespace amassor
