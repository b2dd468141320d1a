// A child process that runs a piece of the test's own code (a drop through the library killed in
// place of a system call, a read that faults, one user's part of a test) and is waited for; and
// the change of user such a child, or a started program, makes first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace amassor::testing {

// Takes on user uid, with group gid and the supplementary groups given (none by default), for
// good: real, effective and saved ids. False when a step fails. Only calls that are safe
// between fork and exec.
bool BecomeUser(uid_t uid, gid_t gid, const gid_t* groups = nullptr, std::size_t groupCount = 0);

// Runs body in a child process, which ends with body's value as its exit code (unless it dies of
// a signal first); the child's wait status as waitpid gives it, or -1 when no child was started
// or collected. Failures of gtest assertions inside body are not seen by the test: body reports
// through its value.
int ChildStatus(const std::function<int()>& body);

}  // namespace amassor::testing
