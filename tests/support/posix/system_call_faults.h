// Fault injection at the system-call edge: while a SystemCallFaults lives, the file layer's
// system-call table (platform/posix/system_calls.h) counts every call and fails, shortens or
// interrupts the calls a plan names.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace amassor::testing {

struct CallFaults {
  int failAt = 0;           // the call, counted from 1, that fails; 0: none
  bool failLater = false;   // every (counted) call after failAt fails too (a vanished disk)
  const char* only = nullptr;  // failAt counts only the calls of this name ("write", ...)
  int error = 0;            // errno of a failed call; 0: ENOSPC for writes, EIO for the rest
  bool shortTransfers = false;  // reads and writes move at most half the bytes asked for
  bool interruptEach = false;   // every call first fails with EINTR, then is made
  bool killInstead = false;     // the call at failAt raises SIGKILL in its place: the process
                                // dies there, as a killed program or a crash leaves its files
  bool noFileOrigin = false;    // the file system keeps neither birth times nor inode
                                // generations (statx gives no birth time, the generation's
                                // ioctl is not known)
  std::function<void()> whenFailed = nullptr;  // called as the call at failAt fails (what another program
                                     // does at that moment)
};

class SystemCallFaults {
 public:
  explicit SystemCallFaults(const CallFaults& faults = {});
  ~SystemCallFaults();  // the system's own calls again
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The calls made so far (interruptions not counted), by name: "open", "write", ...
  const std::vector<std::string>& calls() const;
  // How many calls were failed.
  int failures() const;
};

}  // namespace amassor::testing
