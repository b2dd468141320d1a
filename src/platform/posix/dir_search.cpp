// Directory search on POSIX. The name's directory (up to its last '/', or the current one) is
// searched for an ordinary file whose name matches the last component, where '*' stands for
// any run of characters and '?' for any one character. Nothing else is pattern syntax: '[',
// '\\' and the rest are themselves. POSIX has no archive, hidden or system attributes; the
// search's attribute rule becomes "regular files only" (after following links), and names
// starting with '.' are matched like any other. Every system call goes through the file
// layer's table (platform/posix/system_calls.h).
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix/errno_codes.h"
#include "platform/posix/system_calls.h"

namespace amassor {
namespace {

// Whether `text` matches `pattern` ('*' and '?' only). Iterative, with one backtrack point for
// the last '*', so it takes at most |pattern| x |text| steps.
bool Matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The code for a name that is not there: 2 when its directory exists, 3 when it does not.
IoResult Missing(const std::string& directory) {
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.stat(directory.c_str(), &st); }) == 0 &&
      S_ISDIR(st.st_mode)) {
    return kIoFileNotFound;
  }
  return kIoPathNotFound;
}

// A failed stat or opendir: a missing or broken path is "path not found"; the rest goes by the
// platform's one errno table.
IoResult FromErrno(int error) {
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) return kIoPathNotFound;
  return IoResultFromErrno(error, kIoPathNotFound);
}

}  // namespace

IoResult FindFirstFile(std::string_view name) {
  // A zero byte would end the name early for the system and test another file.
  if (name.empty() || name.find('\0') != std::string_view::npos) return kIoPathNotFound;

  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string_view::npos ? std::string(".")
                                : slash == 0                    ? std::string("/")
                                             : std::string(name.substr(0, slash));
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty()) return Missing(directory);

  if (!HasWildcard(last)) {
    // No pattern: the entry either is there or is not, and stat says which at once.
    const std::string path(name);
    struct stat st {};
    if (RetryOnInterrupt([&] { return systemCalls.stat(path.c_str(), &st); }) == 0) {
      return S_ISREG(st.st_mode) ? kIoOk : kIoFileNotFound;
    }
    if (errno == ENOENT || errno == ELOOP) return Missing(directory);
    return FromErrno(errno);
  }

  DIR* dir = OpenFolderRetrying(directory.c_str());
  if (dir == nullptr) return FromErrno(errno);
  IoResult result = kIoFileNotFound;
  const int fd = dirfd(dir);
  for (;;) {
    const dirent* entry = ReadFolderRetrying(dir);
    if (entry == nullptr) {
      // A search cut short by a failure cannot say that no file matches.
      if (errno != 0) result = FromErrno(errno);
      break;
    }
    if (!Matches(last, entry->d_name)) continue;
    struct stat st {};
    if (RetryOnInterrupt([&] { return systemCalls.fstatat(fd, entry->d_name, &st, 0); }) == 0 &&
        S_ISREG(st.st_mode)) {
      result = kIoOk;
      break;
    }
  }
  (void)systemCalls.closedir(dir);
  return result;
}

}  // namespace amassor
