// What the Windows file layer's files share about handles: the HANDLE of a File and the result
// of a failed open.
#pragma once

#include "platform/files.h"
#include "platform/io_result.h"
#include "platform/windows/windows_api.h"

namespace amassor::windows {

// The HANDLE of an open File, and the File's handle of a HANDLE.
inline HANDLE Native(File::NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline File::NativeHandle Handle(HANDLE h) { return reinterpret_cast<File::NativeHandle>(h); }

// The result of a failed open of a name, from the thread's last error. A file erased while
// another handle still holds it waits to be deleted until that handle goes; Windows refuses to
// open it with "access denied", but the status underneath says it is waiting
// (STATUS_DELETE_PENDING): its name names no file any more (kIoFileNotFound), so the caller
// closes its own handle and opens the name again, as after an erase.
IoResult OpenError(IoResult otherwise);

}  // namespace amassor::windows
