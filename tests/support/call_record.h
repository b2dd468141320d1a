// The portable half of fault injection at the system-call edge: the record of the calls a run
// makes and which of them a plan fails. Each backend's injector (support/<backend>/) wraps its
// own system calls around it.
#pragma once

#include <string>
#include <vector>

namespace amassor::testing {

struct CallRecord {
  std::vector<std::string> calls;  // every call made, by name
  int counted = 0;                 // the calls the plan counts
  int failures = 0;

  // Records a call; gives its number among the counted calls, from 1 (0: not counted, the plan
  // counts only the calls named `only`).
  int Count(const char* name, const char* only) {
    calls.emplace_back(name);
    if (only != nullptr && calls.back() != only) return 0;
    return ++counted;
  }

  // True, counted as a failure, when counted call n is to fail: call failAt, and with failLater
  // every one after it (a vanished disk).
  bool Fails(int n, int failAt, bool failLater) {
    if (n == 0 || failAt <= 0 || !(n == failAt || (failLater && n > failAt))) return false;
    ++failures;
    return true;
  }
};

}  // namespace amassor::testing
