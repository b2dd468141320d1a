// The table of the Windows file layer's system calls, filled with the system's own.
#include "platform/windows/system_calls.h"

namespace amassor {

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
    ::GetSystemTimeAsFileTime,
    ::GetTickCount64,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace amassor
