// The system calls of the Windows file layer, made through one table so that tests can replace
// any of them (fail the Nth call with an error code, transfer short); the program itself always
// uses the system's own calls.
#pragma once

#include "platform/windows/windows_api.h"

namespace amassor {

// NtCreateFile's dispositions and options that the Windows headers of user programs leave out.
inline constexpr DWORD kFileOpenIf = 0x00000003;
inline constexpr DWORD kFileSynchronousIoNonAlert = 0x00000020;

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
  // Opens or makes `entry` relative to the open folder `folder` (an empty entry: the object of
  // `folder` itself, opened again), as the system's NtCreateFile does, sharing read, write and
  // delete, for synchronous use and never inherited; `access` gets SYNCHRONIZE and
  // FILE_READ_ATTRIBUTES added as CreateFileW adds them. `disposition` and `options` are
  // NtCreateFile's (FILE_OPEN, FILE_CREATE, FILE_OPEN_IF; FILE_OPEN_REPARSE_POINT,
  // FILE_NON_DIRECTORY_FILE, ...). INVALID_HANDLE_VALUE on a failure, with the last error and
  // the last status set as the system's own calls set them.
  HANDLE(WINAPI* OpenRelative)
  (HANDLE folder, LPCWSTR entry, DWORD access, DWORD disposition, DWORD options);
  // Renames the open file (opened with DELETE access) to `entry` of the open folder `folder`,
  // replacing what has that name (a link there itself, never what it leads to); FALSE with
  // the last error set on a failure.
  BOOL(WINAPI* RenameRelative)(HANDLE file, HANDLE folder, LPCWSTR entry);
  // Releases a handle the file layer opened for its own look (a walk's folders and entries,
  // the handles of a rename, an erase or a listing), whatever it reports: CloseHandle, counted
  // apart from the closes of files.
  BOOL(WINAPI* CloseFolder)(HANDLE h);
  BOOL(WINAPI* GetFileInformationByHandleEx)
  (HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size);
  BOOL(WINAPI* SetFileInformationByHandle)
  (HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size);
  BOOL(WINAPI* DeviceIoControl)
  (HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD got,
   LPOVERLAPPED at);
  // The clock and the time since the system started: its boot time.
  void(WINAPI* GetSystemTimeAsFileTime)(LPFILETIME now);
  ULONGLONG(WINAPI* GetTickCount64)();
};

// The system's own calls.
extern const SystemCalls kSystemCalls;

// The calls the file layer makes: kSystemCalls unless a test put others in.
extern SystemCalls systemCalls;

}  // namespace amassor
