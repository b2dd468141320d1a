// The system calls of the Windows file layer, made through one table so that tests can replace
// any of them (fail the Nth call with an error code, transfer short); the program itself always
// uses the system's own calls.
#pragma once

#include "platform/windows/windows_api.h"

namespace amassor {

struct SystemCalls {
  HANDLE(WINAPI* CreateFileW)
  (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD attributes, HANDLE templateFile);
  BOOL(WINAPI* ReadFile)(HANDLE h, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at);
  BOOL(WINAPI* WriteFile)(HANDLE h, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at);
  BOOL(WINAPI* SetFilePointerEx)
  (HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
  BOOL(WINAPI* SetEndOfFile)(HANDLE h);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE h);
  BOOL(WINAPI* LockFileEx)
  (HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at);
  BOOL(WINAPI* UnlockFileEx)(HANDLE h, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at);
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info);
  BOOL(WINAPI* GetFileSizeEx)(HANDLE h, PLARGE_INTEGER size);
  DWORD(WINAPI* GetFileType)(HANDLE h);
  BOOL(WINAPI* DeleteFileW)(LPCWSTR name);
  BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
  // Releases the handle whatever it reports.
  BOOL(WINAPI* CloseHandle)(HANDLE h);
  DWORD(WINAPI* GetFinalPathNameByHandleW)(HANDLE h, LPWSTR path, DWORD size, DWORD flags);
  HANDLE(WINAPI* FindFirstFileExW)
  (LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry, FINDEX_SEARCH_OPS search, LPVOID filter,
   DWORD flags);
  BOOL(WINAPI* FindNextFileW)(HANDLE search, LPWIN32_FIND_DATAW entry);
  // Releases the search whatever it reports.
  BOOL(WINAPI* FindClose)(HANDLE search);
  DWORD(WINAPI* GetSecurityInfo)
  (HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner, PSID* group, PACL* dacl,
   PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
  // The clock and the time since the system started: its boot time.
  void(WINAPI* GetSystemTimeAsFileTime)(LPFILETIME now);
  ULONGLONG(WINAPI* GetTickCount64)();
};

// The system's own calls.
extern const SystemCalls kSystemCalls;

// The calls the file layer makes: kSystemCalls unless a test put others in.
extern SystemCalls systemCalls;

}  // namespace amassor
