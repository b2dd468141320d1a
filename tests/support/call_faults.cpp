// The portable half of fault injection: the record of the calls a run makes, and which of them a
// plan fails, shortens or interrupts. The backends' injectors ask it about each call.
#include "support/call_faults.h"

#include <gtest/gtest.h>

#include "support/fault_injection.h"

namespace amassor::testing {
namespace {

struct State {
  CallFaults plan;
  std::vector<std::string> calls;  // every call made, by name
  std::vector<CallKind> kinds;     // and by kind
  int counted = 0;                 // the calls the plan counts
  int failures = 0;
  bool interrupted = false;  // the last call was interrupted: its retry goes through
};
State state;

// Whether the plan counts the call just recorded, of this kind.
bool Counts(CallKind kind) {
  const CallFaults& p = state.plan;
  if (p.only != nullptr && state.calls.back() != p.only) return false;
  return p.onlyKind == CallKind::any || p.onlyKind == kind;
}

}  // namespace

namespace injection {

Decision Enter(const char* name, CallKind kind, bool writes) {
  const CallFaults& p = state.plan;
  if (p.interruptEach) {
    state.interrupted = !state.interrupted;
    if (state.interrupted) return {.fails = true, .error = CallError::interrupted};
  }
  state.calls.emplace_back(name);
  state.kinds.push_back(kind);
  if (!Counts(kind)) return {};
  const int n = ++state.counted;
  if (p.failAt <= 0 || !(n == p.failAt || (p.failLater && n > p.failAt))) return {};
  if (p.killInstead && n == p.failAt) return {.kills = true};
  ++state.failures;
  if (n == p.failAt && p.whenFailed) p.whenFailed();
  const CallError error = p.error != CallError::automatic ? p.error
                          : writes                        ? CallError::diskFull
                                                          : CallError::deviceFault;
  return {.fails = true, .error = error};
}

void Released() { state.interrupted = false; }

std::size_t Shortened(std::size_t size) {
  return state.plan.shortTransfers && size > 1 ? size / 2 : size;
}

const CallFaults& Plan() { return state.plan; }

}  // namespace injection

SystemCallFaults::SystemCallFaults(const CallFaults& faults) {
  state = State{};
  state.plan = faults;
  if ((faults.interruptEach && !kInjectorCan.interrupt) ||
      (faults.killInstead && !kInjectorCan.kill) ||
      (faults.noFileOrigin && !kInjectorCan.hideFileOrigin)) {
    ADD_FAILURE() << "this backend's injector cannot interrupt, kill or hide file origins "
                     "(see kInjectorCan)";
  }
  injection::UseFaultingCalls(true);
}

SystemCallFaults::~SystemCallFaults() { injection::UseFaultingCalls(false); }

const std::vector<std::string>& SystemCallFaults::calls() const { return state.calls; }

const std::vector<CallKind>& SystemCallFaults::kinds() const { return state.kinds; }

int SystemCallFaults::failures() const { return state.failures; }

}  // namespace amassor::testing
