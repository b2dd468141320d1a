// Fault injection at the system-call edge on Windows: while a SystemCallFaults lives, the file
// layer's system-call table (platform/windows/system_calls.h) counts every call and fails or
// shortens the calls a plan names. The twin of support/posix/system_call_faults.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace amassor::testing {

struct CallFaults {
  int failAt = 0;              // the call, counted from 1, that fails; 0: none
  bool failLater = false;      // every call after failAt fails too (a vanished disk)
  std::uint32_t error = 0;     // its Windows error; 0: disk full for writes, a read fault else
  bool shortTransfers = false;  // reads and writes move at most half the bytes asked for
};

class SystemCallFaults {
 public:
  explicit SystemCallFaults(const CallFaults& faults = {});
  ~SystemCallFaults();  // the system's own calls again
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The calls made so far, by name: "CreateFileW", "WriteFile", ...
  const std::vector<std::string>& calls() const;
  int failures() const;
};

}  // namespace amassor::testing
