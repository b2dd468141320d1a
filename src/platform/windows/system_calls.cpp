// The table of the Windows file layer's system calls, filled with the system's own.
#include "platform/windows/system_calls.h"

namespace amassor {

const SystemCalls kSystemCalls = {
    ::CreateFileW,   ::ReadFile,     ::WriteFile,  ::SetFilePointerEx, ::SetEndOfFile,
    ::FlushFileBuffers, ::LockFileEx, ::UnlockFileEx, ::GetFileInformationByHandle,
    ::GetFileSizeEx, ::GetFileType,  ::DeleteFileW, ::MoveFileExW,     ::CloseHandle,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace amassor
