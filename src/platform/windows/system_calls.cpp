// The table of the Windows file layer's system calls, filled with the system's own.
#include "platform/windows/system_calls.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

// Sets the thread's last error from a status, and the status itself (RtlGetLastNtStatus), as
// the system's own calls do on a failure (ntdll, every Windows has it).
extern "C" __declspec(dllimport) void NTAPI RtlSetLastWin32ErrorAndNtStatusFromNtStatus(NTSTATUS);

namespace amassor {

namespace {

// The counted string of a name that NtCreateFile and the rename take.
UNICODE_STRING Counted(LPCWSTR text) {
  UNICODE_STRING counted;
  counted.Buffer = const_cast<PWSTR>(text);
  counted.Length = static_cast<USHORT>(std::wcslen(text) * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  return counted;
}

HANDLE WINAPI OpenRelative(HANDLE folder, LPCWSTR entry, DWORD access, DWORD disposition,
                           DWORD options) {
  UNICODE_STRING name = Counted(entry);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS status =
      NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                   FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   disposition, options | kFileSynchronousIoNonAlert, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    RtlSetLastWin32ErrorAndNtStatusFromNtStatus(status);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

BOOL WINAPI RenameRelative(HANDLE file, HANDLE folder, LPCWSTR entry) {
  // FILE_RENAME_INFO is laid out as the system's FILE_RENAME_INFORMATION: the name after it.
  constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
  const std::size_t nameBytes = std::wcslen(entry) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, entry, nameBytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(
      file, &io, buffer.data(), static_cast<ULONG>(buffer.size()), kFileRenameInformation);
  if (!NT_SUCCESS(status)) {
    RtlSetLastWin32ErrorAndNtStatusFromNtStatus(status);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// In the order of the table's fields.
const SystemCalls kSystemCalls = {
    ::CreateFileW,
    ::ReadFile,
    ::WriteFile,
    ::SetFilePointerEx,
    ::SetEndOfFile,
    ::FlushFileBuffers,
    ::LockFileEx,
    ::UnlockFileEx,
    ::GetFileInformationByHandle,
    ::GetFileSizeEx,
    ::GetFileType,
    ::DeleteFileW,
    ::MoveFileExW,
    ::CloseHandle,
    ::GetFinalPathNameByHandleW,
    ::FindFirstFileExW,
    ::FindNextFileW,
    ::FindClose,
    ::GetSecurityInfo,
    OpenRelative,
    RenameRelative,
    ::CloseHandle,
    ::GetFileInformationByHandleEx,
    ::SetFileInformationByHandle,
    ::DeviceIoControl,
    ::GetSystemTimeAsFileTime,
    ::GetTickCount64,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace amassor
