// How the file system spells names: the one character that separates directories, and whether
// letter case tells names apart. The build picks the platform (AMASSOR_WINDOWS_NAMES).
#pragma once

#ifndef AMASSOR_WINDOWS_NAMES
#define AMASSOR_WINDOWS_NAMES 0
#endif

namespace amassor {

// The backslash on Windows; the slash on POSIX, where it plays every role of the backslash.
inline constexpr char kPathSeparator = AMASSOR_WINDOWS_NAMES ? '\\' : '/';
// Windows compares file names without regard to the case of a to z; POSIX compares exactly.
inline constexpr bool kFileNamesIgnoreCase = AMASSOR_WINDOWS_NAMES != 0;

}  // namespace amassor
