// File services: a move-only file handle whose operations return an IoResult (0 = success),
// and whole-name operations (erase, atomic replace). Names pass to the file system unchanged.
// The destructor closes a still-open file and ignores the result: callers that care close
// explicitly and take the code. The header is the same for every backend: the handle is an
// integer wide enough for any native handle, and how a file is opened is the backend's affair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_result.h"

namespace amassor {

// What identifies a file independently of the name used for it (device and inode, or the
// Windows volume serial and file ID).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What tells a file from a later one that the system gave the same identity (an inode or file
// ID used again after the first file was erased): its birth time and its inode generation,
// each where the file system keeps it (a field not known is 0 with its flag false).
struct FileOrigin {
  std::uint64_t birth = 0;       // nanoseconds since 1970 (POSIX), or the Windows creation time
  std::uint64_t generation = 0;  // the inode generation (Linux file systems that keep one)
  bool birthKnown = false;
  bool generationKnown = false;
  friend bool operator==(const FileOrigin&, const FileOrigin&) = default;
};

class File {
 public:
  // A descriptor on POSIX, a HANDLE on Windows; kNoHandle when no file is open.
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kNoHandle = -1;

  File() noexcept = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const noexcept { return handle_ != kNoHandle; }

  // The backend's own handle of the open file (kNoHandle when closed), for the platform
  // layer's services that work on it directly (mapping a file); the File still owns it.
  NativeHandle nativeHandle() const noexcept { return handle_; }
  // A File that owns a handle the backend has just opened.
  static File FromNativeHandle(NativeHandle handle) noexcept { return File(handle); }

  // Opens an existing file for reading and writing, without truncating it.
  static IoResult OpenReadWrite(std::string_view name, File& out);
  // Creates a new, empty file for writing; fails with kIoFileExists when the name exists
  // (never truncates anything).
  static IoResult CreateNew(std::string_view name, File& out);
  // Opens the file for reading and writing, creating it empty when absent; never truncates.
  static IoResult OpenOrCreate(std::string_view name, File& out);
  // Opens an existing regular file (or a link to one) for reading. A directory, a pipe or a
  // device is refused with kIoAccessDenied at once: it is opened without waiting, so a pipe
  // with no writer cannot block.
  static IoResult OpenReadRegular(std::string_view name, File& out);
  // Opens an existing regular file (or a link to one) for reading and writing, never
  // truncating it; anything else (a device, a pipe, a folder) is refused with kIoAccessDenied,
  // opened without waiting.
  static IoResult OpenReadWriteRegular(std::string_view name, File& out);
  // Creates a new, empty file for reading and writing; kIoFileExists when the name exists in
  // any form (a dangling link included).
  static IoResult CreateNewReadWrite(std::string_view name, File& out);
  // Opens for reading a file that only the running user can have made for this program: a
  // regular file under the name itself (a link is not followed), with no other name (one
  // link), owned by the running user (on Windows: its owner is the process's user or the
  // owner the process gives its new files). kIoFileNotFound when nothing has the name; anything
  // else there is refused with kIoAccessDenied, opened without waiting.
  static IoResult OpenOwnRegular(std::string_view name, File& out);

  IoResult Size(std::uint64_t& size);
  IoResult Identity(FileIdentity& identity);
  // What the file system keeps of the file's origin; kIoOk with nothing known where it keeps
  // neither field.
  IoResult Origin(FileOrigin& origin);
  // Reads up to `capacity` bytes at the current position; got = 0 at the end of the file.
  IoResult Read(void* buffer, std::size_t capacity, std::size_t& got);
  // Reads at an absolute position, not moving the current one.
  IoResult ReadAt(std::uint64_t offset, void* buffer, std::size_t capacity, std::size_t& got);
  // Writes all bytes at the current position (short writes and interruptions are retried).
  IoResult Write(const void* data, std::size_t size);
  // Writes all bytes at an absolute position without moving the current one (short writes
  // and interruptions are retried).
  IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  IoResult SeekEnd(std::uint64_t& position);
  IoResult Truncate(std::uint64_t size);
  // Forces written data to the storage device.
  IoResult Sync();
  // An exclusive advisory lock on the whole file; TryLock gives kIoLockViolation when another
  // process holds it, Lock waits for it (on POSIX a close signal or SIGINT that arrives
  // meanwhile ends the wait with kIoAborted: the program is to end).
  IoResult TryLock();
  IoResult Lock();
  // Closes the file; it is released even when the close reports a failure.
  IoResult Close();
  // The folder of the file's real path (links resolved), ending in the path separator: the
  // same for every name the file is reached by.
  IoResult RealFolder(std::string& folder);

 private:
  explicit File(NativeHandle handle) noexcept : handle_(handle) {}
  // The backend's close of a handle whose result nobody takes.
  static void Release(NativeHandle handle) noexcept;
  NativeHandle handle_ = kNoHandle;
};

// Erases the file of that name.
IoResult EraseFile(std::string_view name);
// Renames `from` to `to`, replacing `to` atomically when it exists.
IoResult RenameReplace(std::string_view from, std::string_view to);
// Creates a new file for writing in the same folder as `name`, exclusively, under a name no
// other running program uses ("<name>.<process id>.tmp", a counter added when that exists), and
// gives that name back. Write it and RenameReplace it over `name` to replace a file atomically.
IoResult CreateTempBeside(std::string_view name, File& out, std::string& tempName);

// The name a file's contents are reached by when `name` is a symbolic link: the name its
// links lead to in the end (a link's relative target taken from the link's own folder), also
// where that name does not exist yet (a dangling link); `name` itself when it is no link, or
// when the links go round in a loop. Windows: `name` itself.
std::string FollowLinks(std::string_view name);

// Whether the symbolic links that `name` leads through in its last part may be followed by the
// rule the kernel keeps for shared folders: a link in a sticky folder that everyone may write
// to is followed only when it belongs to the running user or to the folder's owner (another
// user's link there may point anywhere the running user can write). kIoAccessDenied for a link
// that may not be followed; kIoOk otherwise (no link, links that may be followed, a name that
// is not there, links that go round in a loop: the open says what those are). Windows: kIoOk.
IoResult CheckLinksMayBeFollowed(std::string_view name);
// The identity of the file the name names now (links followed).
IoResult NameIdentity(std::string_view name, FileIdentity& identity);
// Whether the file the name names (links followed) is marked read-only for the running user by
// its own mode or attribute: on POSIX the write bit of the class the user falls in (owner,
// group, others) is clear; on Windows its read-only attribute is set. False when it cannot be
// told (no such file), whatever the folder or the file system allow.
bool MarkedReadOnly(std::string_view name);
// Whether a failed open's sharing violation means another program holds the file open without
// letting it be written (Windows); elsewhere the code stands for other causes.
extern const bool kSharingViolationIsAnOpenFile;
// Takes an exclusive lock that stands for the folder ("" is the current one), waiting while
// another process holds it (kIoAborted when a close signal ends the wait, as for Lock),
// until `lock` is closed. On POSIX the folder itself is locked, so nothing is created in it;
// where a folder takes no lock (Windows) a file of the folder named `lockFileName` stands for
// it, made when missing and never erased.
IoResult LockFolder(std::string_view folder, std::string_view lockFileName, File& lock);
// The same lock without waiting: kIoLockViolation while another process holds it.
IoResult TryLockFolder(std::string_view folder, std::string_view lockFileName, File& lock);
// The backend's part of LockFolder: opens, without locking, what stands for the folder's lock.
IoResult OpenFolderLock(std::string_view folder, std::string_view lockFileName, File& out);
// Whether a file of the folder stands for its lock (Windows), rather than the folder itself.
extern const bool kFolderLockIsAFile;
// The names of the folder's entries ("" is the current one), without "." and "..".
IoResult ListFolder(std::string_view folder, std::vector<std::string>& names);

}  // namespace amassor
