// The user's secret on POSIX: $XDG_CONFIG_HOME/amassor/undo-key (an absolute XDG_CONFIG_HOME
// only, else $HOME/.config), mode 600 in a folder of mode 700, both owned by the user. A new
// secret is written whole under a temporary name, synced, and given its name by a link, so a
// run that reads it never sees it in part and two runs that make one at once end with the same
// (a rename that replaces nothing; where the file system has none, a link, whose second name a
// reader waits out).
#include "platform/user_secret.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace amassor {
namespace {

constexpr const char* kSecretName = "undo-key";

// A descriptor closed when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string ConfigurationFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return {};
    home = user->pw_dir;
  }
  return std::string(home) + "/.config";
}

// Only the user may change what is in the folder, or read what is in the file.
bool OwnedAndClosed(int fd, bool folder) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  if (folder) return S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0;
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) == 0;
}

// Reads the whole secret: exactly its size.
bool ReadSecret(int fd, HashKey& key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(key.size())) return false;
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::pread(fd, key.data() + got, key.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens the secret of the folder; ENOENT leaves the descriptor closed.
bool OpenSecret(int folder, Descriptor& file) {
  file.fd = ::openat(folder, kSecretName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  return file.fd >= 0 || errno == ENOENT;
}

bool MakeSecret(int folder) {
  HashKey fresh{};
  RandomBytes(fresh);
  const std::string temp = std::string(kSecretName) + "." + std::to_string(::getpid()) + ".tmp";
  ::unlinkat(folder, temp.c_str(), 0);
  Descriptor file;
  file.fd =
      ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file.fd < 0) return false;
  std::size_t done = 0;
  while (done < fresh.size()) {
    const ssize_t n = ::write(file.fd, fresh.data() + done, fresh.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == fresh.size() && ::fsync(file.fd) == 0;
  // Both fail when another run made its secret first: that one is read.
  bool named = false;
  if (written) {
#if defined(RENAME_NOREPLACE)
    named = ::renameat2(folder, temp.c_str(), folder, kSecretName, RENAME_NOREPLACE) == 0;
    if (!named && (errno == EINVAL || errno == ENOSYS))
#endif
    {
      named = ::linkat(folder, temp.c_str(), folder, kSecretName, 0) == 0;
    }
  }
  ::unlinkat(folder, temp.c_str(), 0);
  if (named) ::fsync(folder);  // the new name is on the disk before a record relies on it
  return written;
}

}  // namespace

bool LoadUserSecret(HashKey& key) {
  const std::string base = ConfigurationFolder();
  if (base.empty()) return false;
  ::mkdir(base.c_str(), 0700);  // the configuration folder itself, when the user has none yet
  const std::string path = base + "/amassor";
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  Descriptor folder;
  folder.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.fd < 0 || !OwnedAndClosed(folder.fd, true)) return false;
  // A secret that another run is giving its name by a link has two names for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    Descriptor file;
    if (!OpenSecret(folder.fd, file)) return false;
    if (file.fd < 0) {
      if (!MakeSecret(folder.fd) || !OpenSecret(folder.fd, file) || file.fd < 0) return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return false;
    if (st.st_nlink == 2 && S_ISREG(st.st_mode)) {
      ::usleep(2000);
      continue;
    }
    return OwnedAndClosed(file.fd, false) && ReadSecret(file.fd, key);
  }
  return false;
}

}  // namespace amassor
