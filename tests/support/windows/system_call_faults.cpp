// The fault-injecting table of the Windows file layer's system calls. A CloseHandle that is to
// fail still releases the handle first, as the system's does.
#include "support/windows/system_call_faults.h"

#include "platform/windows/system_calls.h"
#include "support/call_record.h"

namespace amassor::testing {
namespace {

struct State {
  CallFaults plan;
  CallRecord record;
};
State state;

// Counts one call; true when it is to fail (the error set).
bool Fails(const char* name, bool writes) {
  const CallFaults& p = state.plan;
  if (state.record.Fails(state.record.Count(name, nullptr), p.failAt, p.failLater)) {
    SetLastError(p.error != 0 ? p.error : writes ? ERROR_DISK_FULL : ERROR_READ_FAULT);
    return true;
  }
  return false;
}

DWORD Shortened(DWORD size) { return state.plan.shortTransfers && size > 1 ? size / 2 : size; }

HANDLE WINAPI Create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD attributes, HANDLE templateFile) {
  if (Fails("CreateFileW", false)) return INVALID_HANDLE_VALUE;
  return kSystemCalls.CreateFileW(name, access, share, security, disposition, attributes,
                                  templateFile);
}
BOOL WINAPI Read(HANDLE h, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at) {
  if (Fails("ReadFile", false)) return FALSE;
  return kSystemCalls.ReadFile(h, buffer, Shortened(size), got, at);
}
BOOL WINAPI Write(HANDLE h, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at) {
  if (Fails("WriteFile", true)) return FALSE;
  return kSystemCalls.WriteFile(h, data, Shortened(size), done, at);
}
BOOL WINAPI Seek(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
  if (Fails("SetFilePointerEx", false)) return FALSE;
  return kSystemCalls.SetFilePointerEx(h, distance, position, method);
}
BOOL WINAPI SetEnd(HANDLE h) {
  if (Fails("SetEndOfFile", true)) return FALSE;
  return kSystemCalls.SetEndOfFile(h);
}
BOOL WINAPI Flush(HANDLE h) {
  if (Fails("FlushFileBuffers", true)) return FALSE;
  return kSystemCalls.FlushFileBuffers(h);
}
BOOL WINAPI Lock(HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
  if (Fails("LockFileEx", false)) return FALSE;
  return kSystemCalls.LockFileEx(h, flags, reserved, low, high, at);
}
BOOL WINAPI Unlock(HANDLE h, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
  if (Fails("UnlockFileEx", false)) return FALSE;
  return kSystemCalls.UnlockFileEx(h, reserved, low, high, at);
}
BOOL WINAPI Information(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  if (Fails("GetFileInformationByHandle", false)) return FALSE;
  return kSystemCalls.GetFileInformationByHandle(h, info);
}
BOOL WINAPI Size(HANDLE h, PLARGE_INTEGER size) {
  if (Fails("GetFileSizeEx", false)) return FALSE;
  return kSystemCalls.GetFileSizeEx(h, size);
}
DWORD WINAPI Type(HANDLE h) {
  if (Fails("GetFileType", false)) return FILE_TYPE_UNKNOWN;
  return kSystemCalls.GetFileType(h);
}
BOOL WINAPI Delete(LPCWSTR name) {
  if (Fails("DeleteFileW", false)) return FALSE;
  return kSystemCalls.DeleteFileW(name);
}
BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (Fails("MoveFileExW", false)) return FALSE;
  return kSystemCalls.MoveFileExW(from, to, flags);
}
BOOL WINAPI Close(HANDLE h) {
  if (Fails("CloseHandle", true)) {
    const DWORD error = GetLastError();
    (void)kSystemCalls.CloseHandle(h);
    SetLastError(error);
    return FALSE;
  }
  return kSystemCalls.CloseHandle(h);
}

DWORD WINAPI FinalPath(HANDLE h, LPWSTR path, DWORD size, DWORD flags) {
  if (Fails("GetFinalPathNameByHandleW", false)) return 0;
  return kSystemCalls.GetFinalPathNameByHandleW(h, path, size, flags);
}
HANDLE WINAPI FindFirst(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry,
                        FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
  if (Fails("FindFirstFileExW", false)) return INVALID_HANDLE_VALUE;
  return kSystemCalls.FindFirstFileExW(pattern, level, entry, search, filter, flags);
}
BOOL WINAPI FindNext(HANDLE search, LPWIN32_FIND_DATAW entry) {
  if (Fails("FindNextFileW", false)) return FALSE;
  return kSystemCalls.FindNextFileW(search, entry);
}
BOOL WINAPI FindEnd(HANDLE search) {
  if (Fails("FindClose", false)) {
    const DWORD error = GetLastError();
    (void)kSystemCalls.FindClose(search);
    SetLastError(error);
    return FALSE;
  }
  return kSystemCalls.FindClose(search);
}

DWORD WINAPI Security(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner,
                      PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (Fails("GetSecurityInfo", false)) return GetLastError();
  return kSystemCalls.GetSecurityInfo(h, type, wanted, owner, group, dacl, sacl, descriptor);
}

constexpr SystemCalls kFaultingCalls = {
    .CreateFileW = Create,
    .ReadFile = Read,
    .WriteFile = Write,
    .SetFilePointerEx = Seek,
    .SetEndOfFile = SetEnd,
    .FlushFileBuffers = Flush,
    .LockFileEx = Lock,
    .UnlockFileEx = Unlock,
    .GetFileInformationByHandle = Information,
    .GetFileSizeEx = Size,
    .GetFileType = Type,
    .DeleteFileW = Delete,
    .MoveFileExW = Move,
    .CloseHandle = Close,
    .GetFinalPathNameByHandleW = FinalPath,
    .FindFirstFileExW = FindFirst,
    .FindNextFileW = FindNext,
    .FindClose = FindEnd,
    .GetSecurityInfo = Security,
};

}  // namespace

SystemCallFaults::SystemCallFaults(const CallFaults& faults) {
  state = State{};
  state.plan = faults;
  systemCalls = kFaultingCalls;
}

SystemCallFaults::~SystemCallFaults() { systemCalls = kSystemCalls; }

const std::vector<std::string>& SystemCallFaults::calls() const { return state.record.calls; }

int SystemCallFaults::failures() const { return state.record.failures; }

}  // namespace amassor::testing
