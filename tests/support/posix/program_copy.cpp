// The built program copied into a test's folder, and runs as an ordinary user.
#include "support/posix/program_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "support/posix/child_process.h"

namespace amassor::testing {

// Puts a copy of the built program into a test's folder, gives the folder to an unprivileged user,
// runs test code as that user in a forked child, and polls a process until it sleeps in a pipe
// write. The change of owner must come before the child gives up root, which it needs. When the
// tests do not run as root, both steps are skipped and the body runs as the current user.
std::string CopyProgramInto(const std::filesystem::path& folder) {
  const std::filesystem::path copy = folder / "amassor";
  std::filesystem::copy_file(AMASSOR_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  return copy.string();
}

void AsOrdinaryUser(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return;
  struct stat info {};
  EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
  // Keeps the folder's mode bits and adds search permission for everyone: 0700 becomes 0711.
  EXPECT_EQ(::chmod(folder.c_str(), (info.st_mode & 07777) | 0111), 0) << folder;
  EXPECT_EQ(::lchown(folder.c_str(), kOrdinaryUser, kOrdinaryUser), 0) << folder;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // lchown changes a symbolic link itself, so a link's target outside the folder keeps its
    // owner.
    EXPECT_EQ(::lchown(it->path().c_str(), kOrdinaryUser, kOrdinaryUser), 0) << it->path();
  }
}

bool InChildAsOrdinaryUser(const std::filesystem::path& folder, const std::function<bool()>& body) {
  const bool root = ::geteuid() == 0;
  if (root) AsOrdinaryUser(folder);
  const int status = ChildStatus([&] {
    if (root && !BecomeUser(kOrdinaryUser, kOrdinaryUser)) return 2;
    return body() ? 0 : 1;
  });
  // Exit code 1 is a body that returned false, 2 a failed change of user; a death by signal gives
  // false too.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WaitUntilBlockedOnPipeWrite(int pid) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  // 30000 looks, 2 ms apart, make the 60 s bound.
  for (int i = 0; i < 30000; ++i) {
    std::ifstream in(wchan);
    std::string where;
    if (!std::getline(in, where)) return false;  // gone
    if (where.find("pipe_write") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace amassor::testing
