// How the file system spells names: the one character that separates directories, and whether
// letter case tells names apart. The build picks the platform (AMASSOR_WINDOWS_NAMES).
#pragma once

#include <string_view>

#ifndef AMASSOR_WINDOWS_NAMES
#define AMASSOR_WINDOWS_NAMES 0
#endif

namespace amassor {

// The backslash on Windows; the slash on POSIX, where it plays every role of the backslash.
inline constexpr char kPathSeparator = AMASSOR_WINDOWS_NAMES ? '\\' : '/';
// Windows compares file names without regard to the case of a to z; POSIX compares exactly.
inline constexpr bool kFileNamesIgnoreCase = AMASSOR_WINDOWS_NAMES != 0;

// Whether a name locates its file without a folder to start from: on POSIX a name that begins
// with the slash; on Windows one that begins with the backslash (the current drive's root, or
// \\server\share) or with a drive letter and its colon. Every other name is relative.
constexpr bool IsAbsoluteName(std::string_view name) {
  if (!name.empty() && name[0] == kPathSeparator) return true;
  if (AMASSOR_WINDOWS_NAMES == 0 || name.size() < 2 || name[1] != ':') return false;
  const char drive = name[0];
  return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

}  // namespace amassor
