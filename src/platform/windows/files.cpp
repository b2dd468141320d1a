// Windows file layer: File over a HANDLE, erasing, atomic replacing and exclusive temporary
// files, the folder lock and the folder listing. Every system call goes through the table of
// system_calls.h, so tests can fail any. Every file is opened sharing read, write and delete, as
// a POSIX descriptor shares: another run can read it, wait for its lock, or erase it.
// Windows writes and reads whole buffers of a disk file in one call; the loops still take a
// short count. Positional reads and writes leave the file pointer where it was, as pread and
// pwrite do.
#include "platform/files.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/file_handles.h"
#include "platform/windows/owners.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {

IoResult windows::OpenError(IoResult otherwise) {
  constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && RtlGetLastNtStatus() == kStatusDeletePending) {
    return kIoFileNotFound;
  }
  return windows::IoResultFromSystemError(error, otherwise);
}

namespace {

using windows::Native;
using windows::OpenError;

IoResult LastError(IoResult otherwise) {
  return windows::IoResultFromSystemError(GetLastError(), otherwise);
}

// How a file is opened: the access wanted and what to do when it exists or does not.
enum class OpenMode { readExisting, readWriteExisting, createNew, readWriteAlways };

// Opens `name` sharing read, write and delete; the handle is never inherited by child programs.
IoResult OpenWith(std::string_view name, OpenMode mode, File& out) {
  std::wstring wide;
  if (!windows::SystemName(name, wide) || wide.empty()) return kIoFileNotFound;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::readExisting:
      access = GENERIC_READ;
      break;
    case OpenMode::readWriteExisting:
      break;
    case OpenMode::createNew:
      disposition = CREATE_NEW;
      break;
    case OpenMode::readWriteAlways:
      disposition = OPEN_ALWAYS;
      break;
  }
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const HANDLE h = systemCalls.CreateFileW(wide.c_str(), access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           &noInherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenError(kIoAccessDenied);
  out = File::FromNativeHandle(reinterpret_cast<File::NativeHandle>(h));
  return kIoOk;
}

// The exclusive lock's byte range lies far past any data, so it keeps other lockers out
// without making the file's bytes unreadable (Windows locks are mandatory on their range).
constexpr DWORD kLockOffsetHigh = 0x40000000;

// Where a positional call goes: `at` set to offset + done, or nullptr (no offset) for the
// file pointer.
OVERLAPPED* Where(const std::uint64_t* offset, std::uint64_t done, OVERLAPPED& at) {
  if (offset == nullptr) return nullptr;
  const std::uint64_t position = *offset + done;
  at = OVERLAPPED{};
  at.Offset = static_cast<DWORD>(position & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return &at;
}

// The file pointer, to be put back after a positional call moved it.
class PointerKeeper {
 public:
  explicit PointerKeeper(HANDLE h) : h_(h) {
    LARGE_INTEGER zero{};
    kept_ = systemCalls.SetFilePointerEx(h_, zero, &at_, FILE_CURRENT) != 0;
  }
  ~PointerKeeper() {
    if (kept_) (void)systemCalls.SetFilePointerEx(h_, at_, nullptr, FILE_BEGIN);
  }
  PointerKeeper(const PointerKeeper&) = delete;
  PointerKeeper& operator=(const PointerKeeper&) = delete;

 private:
  HANDLE h_;
  LARGE_INTEGER at_{};
  bool kept_ = false;
};

constexpr DWORD kChunk = 1u << 30;

DWORD ChunkOf(std::size_t left) { return left > kChunk ? kChunk : static_cast<DWORD>(left); }

// Reads until capacity bytes are in or the file ends; without an offset at the pointer.
IoResult ReadLoop(HANDLE h, unsigned char* p, std::size_t capacity, std::size_t& got,
                  const std::uint64_t* offset) {
  got = 0;
  while (got < capacity) {
    DWORD n = 0;
    OVERLAPPED at{};
    if (!systemCalls.ReadFile(h, p + got, ChunkOf(capacity - got), &n, Where(offset, got, at))) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
      return windows::IoResultFromSystemError(error, kIoReadFault);
    }
    if (n == 0) break;
    got += n;
  }
  return kIoOk;
}

IoResult WriteLoop(HANDLE h, const unsigned char* p, std::size_t size,
                   const std::uint64_t* offset) {
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    OVERLAPPED at{};
    if (!systemCalls.WriteFile(h, p + done, ChunkOf(size - done), &n, Where(offset, done, at))) {
      return LastError(kIoWriteFault);
    }
    if (n == 0) return kIoWriteFault;  // no progress and no error: the device takes nothing more
    done += n;
  }
  return kIoOk;
}

}  // namespace

void File::Release(NativeHandle handle) noexcept { (void)systemCalls.CloseHandle(Native(handle)); }

namespace {

// Opens an existing regular file. A directory cannot be opened this way at all (access
// denied); a pipe, a console or a device is refused once open.
IoResult OpenRegular(std::string_view name, OpenMode mode, File& out) {
  File file;
  const IoResult code = OpenWith(name, mode, file);
  if (code != kIoOk) return code;
  BY_HANDLE_FILE_INFORMATION info{};
  if (systemCalls.GetFileType(Native(file.nativeHandle())) != FILE_TYPE_DISK ||
      !systemCalls.GetFileInformationByHandle(Native(file.nativeHandle()), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kIoAccessDenied;
  }
  out = std::move(file);
  return kIoOk;
}

}  // namespace

namespace {

IoResult OpenOwn(std::string_view name, DWORD access, File& out) {
  std::wstring wide;
  if (!windows::SystemText(name, wide) || wide.empty()) return kIoFileNotFound;
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // A reparse point (a symbolic link, a junction) is opened itself, not followed.
  const HANDLE h = systemCalls.CreateFileW(
      wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &noInherit,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return OpenError(kIoAccessDenied);
  }
  File file = File::FromNativeHandle(reinterpret_cast<File::NativeHandle>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (systemCalls.GetFileType(h) != FILE_TYPE_DISK ||
      !systemCalls.GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1 || !windows::OwnedByProcessUser(h)) {
    return kIoAccessDenied;
  }
  out = std::move(file);
  return kIoOk;
}

}  // namespace

IoResult File::OpenOwnRegular(std::string_view name, File& out) {
  return OpenOwn(name, GENERIC_READ, out);
}

IoResult File::OpenOwnRegularReadWrite(std::string_view name, File& out) {
  return OpenOwn(name, GENERIC_READ | GENERIC_WRITE, out);
}

// Only the attributes and the owner are asked for, which the owner is always let read.
bool File::IsOwnRegular(std::string_view name) {
  File file;
  return OpenOwn(name, FILE_READ_ATTRIBUTES | READ_CONTROL, file) == kIoOk;
}

IoResult File::OpenReadRegular(std::string_view name, File& out) {
  return OpenRegular(name, OpenMode::readExisting, out);
}

IoResult File::OpenReadWriteRegular(std::string_view name, File& out) {
  return OpenRegular(name, OpenMode::readWriteExisting, out);
}

IoResult File::CreateNewReadWrite(std::string_view name, File& out) {
  return OpenWith(name, OpenMode::createNew, out);
}

IoResult File::OpenReadWrite(std::string_view name, File& out) {
  return OpenWith(name, OpenMode::readWriteExisting, out);
}

IoResult File::CreateNew(std::string_view name, File& out) {
  return OpenWith(name, OpenMode::createNew, out);
}

IoResult File::OpenOrCreate(std::string_view name, File& out) {
  return OpenWith(name, OpenMode::readWriteAlways, out);
}

IoResult File::Size(std::uint64_t& size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  LARGE_INTEGER n{};
  if (!systemCalls.GetFileSizeEx(Native(handle_), &n)) return LastError(kIoReadFault);
  size = static_cast<std::uint64_t>(n.QuadPart);
  return kIoOk;
}

IoResult File::Identity(FileIdentity& identity) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!systemCalls.GetFileInformationByHandle(Native(handle_), &info))
    return LastError(kIoReadFault);
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return kIoOk;
}

// Nothing beyond the identity: on NTFS the file ID already holds what changes when its number
// is used again (the high 16 bits are the file record's sequence number). The creation time
// would not help: Windows gives a file made under a name erased moments before the erased
// file's creation time (tunnelling), which is just the case of a backup copied over a
// collection, and Wine gives the last change's time.
IoResult File::Origin(FileOrigin& origin) {
  origin = FileOrigin{};
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  return kIoOk;
}

IoResult File::Read(void* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  return ReadLoop(Native(handle_), static_cast<unsigned char*>(buffer), capacity, got, nullptr);
}

IoResult File::ReadAt(std::uint64_t offset, void* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const PointerKeeper keep(Native(handle_));
  return ReadLoop(Native(handle_), static_cast<unsigned char*>(buffer), capacity, got, &offset);
}

IoResult File::Write(const void* data, std::size_t size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  return WriteLoop(Native(handle_), static_cast<const unsigned char*>(data), size, nullptr);
}

IoResult File::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const PointerKeeper keep(Native(handle_));
  return WriteLoop(Native(handle_), static_cast<const unsigned char*>(data), size, &offset);
}

IoResult File::SeekEnd(std::uint64_t& position) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  LARGE_INTEGER zero{}, at{};
  if (!systemCalls.SetFilePointerEx(Native(handle_), zero, &at, FILE_END))
    return LastError(kIoReadFault);
  position = static_cast<std::uint64_t>(at.QuadPart);
  return kIoOk;
}

IoResult File::Truncate(std::uint64_t size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const PointerKeeper keep(Native(handle_));
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(size);
  if (!systemCalls.SetFilePointerEx(Native(handle_), to, nullptr, FILE_BEGIN) ||
      !systemCalls.SetEndOfFile(Native(handle_))) {
    return LastError(kIoWriteFault);
  }
  return kIoOk;
}

IoResult File::Sync() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  if (systemCalls.GetFileType(Native(handle_)) != FILE_TYPE_DISK)
    return kIoOk;  // nothing kept to force out
  if (!systemCalls.FlushFileBuffers(Native(handle_))) return LastError(kIoWriteFault);
  return kIoOk;
}

// Windows starts the write-back of a file's cached pages by itself; FlushFileBuffers waits for
// all of them.
void File::StartWriteBack(std::uint64_t, std::uint64_t) {}

// FlushFileBuffers forces the data with the file's length; there is nothing finer to ask for.
IoResult File::SyncData() { return Sync(); }

IoResult File::TryLock() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (!systemCalls.LockFileEx(Native(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                              0, 1, 0, &at)) {
    return LastError(kIoLockViolation);
  }
  return kIoOk;
}

IoResult File::Lock() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (!systemCalls.LockFileEx(Native(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    return LastError(kIoLockViolation);
  }
  return kIoOk;
}

IoResult File::Close() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const HANDLE h = Native(std::exchange(handle_, kNoHandle));
  // A lock goes with the handle; released first, so the next locker need not wait for the
  // system to clean up after the close.
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  (void)systemCalls.UnlockFileEx(h, 0, 1, 0, &at);
  const BOOL ok = systemCalls.CloseHandle(h);
  if (!ok) return LastError(kIoWriteFault);
  return kIoOk;
}

IoResult File::RealPath(std::string& path) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  std::vector<wchar_t> buffer(32768);
  const DWORD n = systemCalls.GetFinalPathNameByHandleW(Native(handle_), buffer.data(), 32768,
                                                        FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return LastError(kIoPathNotFound);
  if (!windows::ProgramText(std::wstring_view(buffer.data(), n), path)) return kIoPathNotFound;
  return kIoOk;
}

IoResult File::RealFolder(std::string& folder) {
  std::string path;
  const IoResult code = RealPath(path);
  if (code == kIoOk) folder = path.substr(0, path.rfind('\\') + 1);
  return code;
}

IoResult NameIdentity(std::string_view name, FileIdentity& identity) {
  std::wstring wide;
  if (!windows::SystemName(name, wide) || wide.empty()) return kIoFileNotFound;
  // No access asked for: only the file's information is read, whoever holds it open.
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const HANDLE h = systemCalls.CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &noInherit,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenError(kIoReadFault);
  File file = File::FromNativeHandle(reinterpret_cast<File::NativeHandle>(h));
  return file.Identity(identity);
}

bool MarkedReadOnly(std::string_view name) {
  std::wstring wide;
  if (!windows::SystemName(name, wide) || wide.empty()) return false;
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const HANDLE h = systemCalls.CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &noInherit,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  File file = File::FromNativeHandle(reinterpret_cast<File::NativeHandle>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  return systemCalls.GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

const bool kSharingViolationIsAnOpenFile = true;

const bool kFolderLockIsAFile = true;

// A folder takes no lock on Windows: a lock file of our own stands for it. It is never renamed
// or erased, so every run locks the same file.
IoResult OpenFolderLock(std::string_view folder, std::string_view lockFileName, File& out) {
  return OpenWith(std::string(folder) + std::string(lockFileName), OpenMode::readWriteAlways, out);
}

IoResult ListFolder(std::string_view folder, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern;
  if (!windows::SystemName(std::string(folder) + "*", pattern)) return kIoPathNotFound;
  WIN32_FIND_DATAW entry{};
  const HANDLE find = systemCalls.FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return LastError(kIoPathNotFound);
  IoResult result = kIoOk;
  for (;;) {
    const std::wstring_view wide = entry.cFileName;
    std::string name;
    if (wide != L"." && wide != L".." && windows::ProgramText(wide, name)) names.push_back(name);
    if (systemCalls.FindNextFileW(find, &entry)) continue;
    // A listing cut short by a failure is no listing.
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
      result = windows::IoResultFromSystemError(error, kIoReadFault);
      names.clear();
    }
    break;
  }
  (void)systemCalls.FindClose(find);
  return result;
}

IoResult EraseFile(std::string_view name) {
  std::wstring wide;
  if (!windows::SystemName(name, wide) || wide.empty()) return kIoFileNotFound;
  if (!systemCalls.DeleteFileW(wide.c_str())) return LastError(kIoAccessDenied);
  return kIoOk;
}

// A folder's handle (opened for writing, with backup semantics) takes FlushFileBuffers on
// NTFS and FAT, which forces the folder's entries, an erase included. A file system that
// refuses it (access denied, a function it does not know) keeps its own order of those
// changes; renames are written through anyway (RenameReplace).
IoResult SyncFolder(std::string_view folder) {
  std::wstring wide;
  if (!windows::SystemName(folder.empty() ? std::string_view(".") : folder, wide) || wide.empty()) {
    return kIoPathNotFound;
  }
  const auto refused = [](DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
  };
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  const HANDLE h = systemCalls.CreateFileW(
      wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &noInherit, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return refused(error) ? kIoOk : windows::IoResultFromSystemError(error, kIoPathNotFound);
  }
  IoResult result = kIoOk;
  if (!systemCalls.FlushFileBuffers(h)) {
    const DWORD error = GetLastError();
    if (!refused(error)) result = windows::IoResultFromSystemError(error, kIoWriteFault);
  }
  (void)systemCalls.CloseHandle(h);
  return result;
}

IoResult RenameReplace(std::string_view from, std::string_view to) {
  std::wstring source, target;
  if (!windows::SystemName(from, source) || !windows::SystemName(to, target) || source.empty() ||
      target.empty()) {
    return kIoFileNotFound;
  }
  // A reader that opened the target without sharing delete (another program) makes the
  // replace fail for a moment: retried for about a second.
  for (int attempt = 0;; ++attempt) {
    if (systemCalls.MoveFileExW(source.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return kIoOk;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 50) {
      return windows::IoResultFromSystemError(error, kIoAccessDenied);
    }
    Sleep(20);
  }
}

BootMark CurrentBoot() {
  FILETIME now{};
  systemCalls.GetSystemTimeAsFileTime(&now);
  const std::uint64_t clock =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // The boot time in 100-nanosecond units of the clock.
  const std::uint64_t boot = clock - systemCalls.GetTickCount64() * 10000u;
  BootMark mark;
  for (int i = 0; i < 8; ++i) mark.bytes[i] = static_cast<unsigned char>(boot >> (8 * i));
  mark.known = true;
  return mark;
}

bool SameBoot(const BootMark& a, const BootMark& b) {
  std::uint64_t x = 0, y = 0;
  for (int i = 0; i < 8; ++i) {
    x |= static_cast<std::uint64_t>(a.bytes[i]) << (8 * i);
    y |= static_cast<std::uint64_t>(b.bytes[i]) << (8 * i);
  }
  constexpr std::uint64_t kMinute = 60ull * 10000000u;
  return (x > y ? x - y : y - x) < kMinute;
}

}  // namespace amassor
