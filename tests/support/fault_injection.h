// What a backend's injector (support/<backend>/system_call_faults.cpp) builds on: the portable
// counting and deciding of support/call_faults.cpp, and the one function each backend provides
// (its faulting table in place, or the system's own).
#pragma once

#include <cstddef>

#include "support/call_faults.h"

namespace amassor::testing::injection {

// What becomes of one call.
struct Decision {
  bool fails = false;                      // the call fails with `error` instead of being made
  bool kills = false;                      // the process is to die in its place (killInstead)
  CallError error = CallError::automatic;  // never automatic where the call fails
};

// A backend's own value (an errno, a Windows error) for each way a call fails.
template <typename Value>
struct ErrorValues {
  Value diskFull;
  Value deviceFault;
  Value accessDenied;
  Value fileNotFound;
  Value pathNotFound;
  Value interrupted;

  constexpr Value operator[](CallError error) const {
    switch (error) {
      case CallError::diskFull:
        return diskFull;
      case CallError::accessDenied:
        return accessDenied;
      case CallError::fileNotFound:
        return fileNotFound;
      case CallError::pathNotFound:
        return pathNotFound;
      case CallError::interrupted:
        return interrupted;
      case CallError::automatic:  // never so for a failed call
      case CallError::deviceFault:
        break;
    }
    return deviceFault;
  }
};

// Counts one call of the table (its system name and kind; `writes`: a failure the plan leaves
// open is a full disk, else a device fault) and decides what becomes of it. Runs the plan's
// whenFailed as call failAt fails.
Decision Enter(const char* name, CallKind kind, bool writes);

// A call that failed or was interrupted released its resource all the same (close, closedir,
// CloseHandle): nothing is made again, the next call is the one interrupted.
void Released();

// The bytes a read or write of `size` moves: half of them with shortTransfers.
std::size_t Shortened(std::size_t size);

// The plan in force.
const CallFaults& Plan();

// Provided by the backend: its faulting table in place of the system's own, or the system's own
// again.
void UseFaultingCalls(bool faulting);

}  // namespace amassor::testing::injection
