// The Windows injector: the file layer's system-call table (platform/windows/system_calls.h)
// with each call asking the portable plan first, and a failure's Windows error. A CloseHandle
// or FindClose that is to fail still releases its handle first, as the system's does. Windows
// calls are never interrupted, and the program's file origins come from the file ID alone, so
// this injector can neither interrupt, nor hide file origins, nor kill.
#include "platform/windows/system_calls.h"
#include "support/fault_injection.h"

namespace amassor::testing {

const InjectorAbilities kInjectorCan = {.interrupt = false, .kill = false, .hideFileOrigin = false};

namespace {

using injection::Shortened;

// Fails looks the decision's error up in this table, so the portable plan names an error by
// meaning and the file layer sees the Windows code. ERROR_NO_MORE_FILES is not among the values;
// an injected failure therefore can't pass for the normal end of a folder listing.
constexpr injection::ErrorValues<DWORD> kWindowsErrors = {.diskFull = ERROR_DISK_FULL,
                                                          .deviceFault = ERROR_READ_FAULT,
                                                          .accessDenied = ERROR_ACCESS_DENIED,
                                                          .fileNotFound = ERROR_FILE_NOT_FOUND,
                                                          .pathNotFound = ERROR_PATH_NOT_FOUND,
                                                          .interrupted = ERROR_OPERATION_ABORTED};

// Counts one call; true when it is to fail (the error set).
bool Fails(const char* name, CallKind kind, bool writes = false) {
  // Each wrapper below comes here once, before it touches the system, so a call that is made to
  // fail is entered in the plan just like one that goes through.
  const injection::Decision d = injection::Enter(name, kind, writes);
  // The last error is written only for a failure. When the call goes ahead, whatever the system
  // sets is what the caller reads.
  if (d.fails) SetLastError(kWindowsErrors[d.error]);
  return d.fails;
}

// Only the size handed to the system changes. If Shortened makes 100 into 50, the system moves at
// most 50 bytes and reports that count itself, so the caller sees an ordinary partial transfer.
DWORD Short(DWORD size) { return static_cast<DWORD>(Shortened(size)); }

HANDLE WINAPI Create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD attributes, HANDLE templateFile) {
  // CreateFileW tells failure by INVALID_HANDLE_VALUE, not by null; a null handle would pass a
  // caller's check as an open file.
  if (Fails("CreateFileW", CallKind::open)) return INVALID_HANDLE_VALUE;
  // The wrappers forward through kSystemCalls, never through systemCalls: while faults are on,
  // that one holds these same wrappers, and the call would recurse without end.
  return kSystemCalls.CreateFileW(name, access, share, security, disposition, attributes,
                                  templateFile);
}
BOOL WINAPI Read(HANDLE h, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at) {
  // A read that is to fail never reaches the system, so the buffer, the count in got and the
  // file's position stay as they were.
  if (Fails("ReadFile", CallKind::read)) return FALSE;
  return kSystemCalls.ReadFile(h, buffer, Short(size), got, at);
}
BOOL WINAPI Write(HANDLE h, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at) {
  // The true marks a call that writes. SetEnd, Flush and Close pass it too; Delete and Move leave
  // it false.
  if (Fails("WriteFile", CallKind::write, true)) return FALSE;
  return kSystemCalls.WriteFile(h, data, Short(size), done, at);
}
BOOL WINAPI Seek(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
  if (Fails("SetFilePointerEx", CallKind::seek)) return FALSE;
  return kSystemCalls.SetFilePointerEx(h, distance, position, method);
}
BOOL WINAPI SetEnd(HANDLE h) {
  if (Fails("SetEndOfFile", CallKind::resize, true)) return FALSE;
  return kSystemCalls.SetEndOfFile(h);
}
BOOL WINAPI Flush(HANDLE h) {
  if (Fails("FlushFileBuffers", CallKind::sync, true)) return FALSE;
  return kSystemCalls.FlushFileBuffers(h);
}
BOOL WINAPI Lock(HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
  if (Fails("LockFileEx", CallKind::lock)) return FALSE;
  return kSystemCalls.LockFileEx(h, flags, reserved, low, high, at);
}
BOOL WINAPI Unlock(HANDLE h, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
  if (Fails("UnlockFileEx", CallKind::lock)) return FALSE;
  return kSystemCalls.UnlockFileEx(h, reserved, low, high, at);
}
BOOL WINAPI Information(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  if (Fails("GetFileInformationByHandle", CallKind::status)) return FALSE;
  return kSystemCalls.GetFileInformationByHandle(h, info);
}
BOOL WINAPI Size(HANDLE h, PLARGE_INTEGER size) {
  if (Fails("GetFileSizeEx", CallKind::status)) return FALSE;
  return kSystemCalls.GetFileSizeEx(h, size);
}
DWORD WINAPI Type(HANDLE h) {
  // FILE_TYPE_UNKNOWN can also be a genuine answer. A caller tells the two apart by GetLastError,
  // so here the error set by Fails is what makes it a failure.
  if (Fails("GetFileType", CallKind::status)) return FILE_TYPE_UNKNOWN;
  return kSystemCalls.GetFileType(h);
}
BOOL WINAPI Delete(LPCWSTR name) {
  if (Fails("DeleteFileW", CallKind::remove)) return FALSE;
  return kSystemCalls.DeleteFileW(name);
}
BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (Fails("MoveFileExW", CallKind::rename)) return FALSE;
  return kSystemCalls.MoveFileExW(from, to, flags);
}
BOOL WINAPI Close(HANDLE h) {
  if (Fails("CloseHandle", CallKind::close, true)) {
    // The real close and Released may both change the thread's last error, so the injected one is
    // kept here and put back just before returning.
    const DWORD error = GetLastError();
    (void)kSystemCalls.CloseHandle(h);
    // Reported only after the real close, and only on this path, where the caller is told FALSE
    // although the handle is gone. The caller must not close it again.
    injection::Released();
    SetLastError(error);
    return FALSE;
  }
  return kSystemCalls.CloseHandle(h);
}
DWORD WINAPI FinalPath(HANDLE h, LPWSTR path, DWORD size, DWORD flags) {
  // Zero is this call's failure; any other result is a length, even when the buffer was too small.
  if (Fails("GetFinalPathNameByHandleW", CallKind::path)) return 0;
  return kSystemCalls.GetFinalPathNameByHandleW(h, path, size, flags);
}
HANDLE WINAPI FindFirst(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry,
                        FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
  if (Fails("FindFirstFileExW", CallKind::folder)) return INVALID_HANDLE_VALUE;
  return kSystemCalls.FindFirstFileExW(pattern, level, entry, search, filter, flags);
}
BOOL WINAPI FindNext(HANDLE search, LPWIN32_FIND_DATAW entry) {
  if (Fails("FindNextFileW", CallKind::folder)) return FALSE;
  return kSystemCalls.FindNextFileW(search, entry);
}
BOOL WINAPI FindEnd(HANDLE search) {
  if (Fails("FindClose", CallKind::folder)) {
    // Same order as in Close: keep the error, release the search handle, report it, restore the
    // error.
    const DWORD error = GetLastError();
    (void)kSystemCalls.FindClose(search);
    injection::Released();
    SetLastError(error);
    return FALSE;
  }
  return kSystemCalls.FindClose(search);
}
DWORD WINAPI Security(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner,
                      PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  // GetSecurityInfo returns its error code directly, and 0 means success. Returning FALSE as the
  // other wrappers do would tell the caller that the owner and lists had been filled in.
  if (Fails("GetSecurityInfo", CallKind::status)) return GetLastError();
  return kSystemCalls.GetSecurityInfo(h, type, wanted, owner, group, dacl, sacl, descriptor);
}

HANDLE WINAPI OpenRelative(HANDLE folder, LPCWSTR entry, DWORD access, DWORD disposition,
                           DWORD options) {
  if (Fails("OpenRelative", CallKind::open)) return INVALID_HANDLE_VALUE;
  return kSystemCalls.OpenRelative(folder, entry, access, disposition, options);
}
BOOL WINAPI RenameRelative(HANDLE file, HANDLE folder, LPCWSTR entry) {
  if (Fails("RenameRelative", CallKind::rename)) return FALSE;
  return kSystemCalls.RenameRelative(file, folder, entry);
}
BOOL WINAPI CloseFolder(HANDLE h) {
  if (Fails("CloseFolder", CallKind::folder)) {
    const DWORD error = GetLastError();
    (void)kSystemCalls.CloseFolder(h);
    injection::Released();
    SetLastError(error);
    return FALSE;
  }
  return kSystemCalls.CloseFolder(h);
}
// A folder's listing is a folder call, anything else read of a file a status call.
BOOL WINAPI InformationEx(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  // Both listing classes count, the one that restarts from the first entry and the one that
  // continues; FileBasicInfo, for example, gives a status call.
  const bool listing = kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo;
  if (Fails("GetFileInformationByHandleEx", listing ? CallKind::folder : CallKind::status)) {
    return FALSE;
  }
  return kSystemCalls.GetFileInformationByHandleEx(h, kind, info, size);
}
// The file layer sets a file's disposition only to erase it.
BOOL WINAPI SetInformation(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  if (Fails("SetFileInformationByHandle", CallKind::remove)) return FALSE;
  return kSystemCalls.SetFileInformationByHandle(h, kind, info, size);
}
// The file layer asks a device only for a link's target.
BOOL WINAPI Control(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD got, LPOVERLAPPED at) {
  if (Fails("DeviceIoControl", CallKind::path)) return FALSE;
  return kSystemCalls.DeviceIoControl(h, code, in, inSize, out, outSize, got, at);
}

// Designated initializers must follow the order of the members in SystemCalls. A call added there
// needs a wrapper and an entry here, or faults won't reach it.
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
    .OpenRelative = OpenRelative,
    .RenameRelative = RenameRelative,
    .CloseFolder = CloseFolder,
    .GetFileInformationByHandleEx = InformationEx,
    .SetFileInformationByHandle = SetInformation,
    .DeviceIoControl = Control,
    // The clock cannot fail.
    .GetSystemTimeAsFileTime = ::GetSystemTimeAsFileTime,
    .GetTickCount64 = ::GetTickCount64,
};

}  // namespace

void injection::UseFaultingCalls(bool faulting) {
  // The whole table is replaced at once. Handles stay valid across the switch, since the wrappers
  // hand out the system's own handles unchanged.
  systemCalls = faulting ? kFaultingCalls : kSystemCalls;
}

}  // namespace amassor::testing
