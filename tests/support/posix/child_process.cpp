// The test's own code in a child process, and the child's change of user.
#include "support/posix/child_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace amassor::testing {

bool BecomeUser(uid_t uid, gid_t gid, const gid_t* groups, std::size_t groupCount) {
  return ::setgroups(groupCount, groups) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

int ChildStatus(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(body());
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return got == pid ? status : -1;
}

}  // namespace amassor::testing
