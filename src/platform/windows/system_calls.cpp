// The table of the Windows file layer's system calls, filled with the system's own.
#include "platform/windows/system_calls.h"

namespace amassor {

const SystemCalls kSystemCalls = {
    .CreateFileW = ::CreateFileW,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .SetFilePointerEx = ::SetFilePointerEx,
    .SetEndOfFile = ::SetEndOfFile,
    .FlushFileBuffers = ::FlushFileBuffers,
    .LockFileEx = ::LockFileEx,
    .UnlockFileEx = ::UnlockFileEx,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .GetFileSizeEx = ::GetFileSizeEx,
    .GetFileType = ::GetFileType,
    .DeleteFileW = ::DeleteFileW,
    .MoveFileExW = ::MoveFileExW,
    .CloseHandle = ::CloseHandle,
    .GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW,
    .FindFirstFileExW = ::FindFirstFileExW,
    .FindNextFileW = ::FindNextFileW,
    .FindClose = ::FindClose,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace amassor
