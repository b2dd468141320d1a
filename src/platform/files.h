// File services: a move-only file handle whose operations return an IoResult (0 = success),
// and whole-name operations (erase, atomic replace). Names pass to the file system unchanged.
// The destructor closes a still-open file and ignores the result: callers that care close
// explicitly and take the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_result.h"

namespace amassor {

// What identifies a file independently of the name used for it (device and inode, or the
// Windows volume serial and file ID).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind { regular, directory, other };

class File;
class WindowVisitor;
IoResult ReadInWindows(File& file, WindowVisitor& visitor);  // platform/mapped_reader.h

class File {
 public:
  File() noexcept = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const noexcept { return handle_ >= 0; }

  // Opens an existing file for reading.
  static IoResult OpenRead(std::string_view name, File& out);
  // Opens an existing file for reading and writing, without truncating it.
  static IoResult OpenReadWrite(std::string_view name, File& out);
  // Creates a new, empty file for writing; fails with kIoFileExists when the name exists
  // (never truncates anything).
  static IoResult CreateNew(std::string_view name, File& out);
  // Opens the file for reading and writing, creating it empty when absent; never truncates.
  static IoResult OpenOrCreate(std::string_view name, File& out);
  // Creates the file, or truncates an existing one, for writing.
  static IoResult CreateTruncate(std::string_view name, File& out);
  // Opens an existing regular file (or a link to one) for reading. A directory, a pipe or a
  // device is refused with kIoAccessDenied at once: it is opened without waiting, so a pipe
  // with no writer cannot block. (Defined in files_extra.cpp.)
  static IoResult OpenReadRegular(std::string_view name, File& out);

  IoResult Size(std::uint64_t& size);
  IoResult Kind(FileKind& kind);
  IoResult Identity(FileIdentity& identity);
  // Reads up to `capacity` bytes at the current position; got = 0 at the end of the file.
  IoResult Read(void* buffer, std::size_t capacity, std::size_t& got);
  // Reads at an absolute position, not moving the current one.
  IoResult ReadAt(std::uint64_t offset, void* buffer, std::size_t capacity, std::size_t& got);
  // Writes all bytes at the current position (short writes and interruptions are retried).
  IoResult Write(const void* data, std::size_t size);
  // Writes all bytes at an absolute position without moving the current one. Used to put back
  // bytes after a failed append, so the test hook's write faults do not apply to it.
  // (Defined in files_extra.cpp.)
  IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  IoResult SeekEnd(std::uint64_t& position);
  IoResult Truncate(std::uint64_t size);
  // Forces written data to the storage device.
  IoResult Sync();
  // An exclusive advisory lock on the whole file; TryLock gives kIoLockViolation when another
  // process holds it, Lock waits for it.
  IoResult TryLock();
  IoResult Lock();
  IoResult Close();

 private:
  explicit File(int handle) noexcept : handle_(handle) {}
  // The backend's open with its own flags.
  static IoResult OpenWith(std::string_view name, int flags, File& out);
  friend IoResult ReadInWindows(File& file, WindowVisitor& visitor);  // maps the handle
  int handle_ = -1;
};

// Erases the file of that name.
IoResult EraseFile(std::string_view name);
// Renames `from` to `to`, replacing `to` atomically when it exists.
IoResult RenameReplace(std::string_view from, std::string_view to);
// Creates a new file for writing in the same folder as `name`, exclusively, under a name no
// other running program uses ("<name>.<process id>.tmp", a counter added when that exists), and
// gives that name back. Write it and RenameReplace it over `name` to replace a file atomically.
IoResult CreateTempBeside(std::string_view name, File& out, std::string& tempName);

// Test hook: make the file layer fail. With writesBeforeFailure = n (n >= 0) the next n calls of
// Write succeed and every later one fails with writeCode, writing nothing; -1 (or a code of 0)
// never fails. Likewise for Close, which still releases the file, and for Read and ReadAt
// (and each window of ReadInWindows).
// SetFileFaultsForTesting({}) switches it off. Used by fault-injection tests.
struct FileFaults {
  int writesBeforeFailure = -1;  // -1: never fail
  IoResult writeCode = kIoDiskFull;
  int closesBeforeFailure = -1;
  IoResult closeCode = kIoWriteFault;
  int readsBeforeFailure = -1;  // Read and ReadAt
  IoResult readCode = kIoReadFault;
};
void SetFileFaultsForTesting(const FileFaults& faults);

}  // namespace amassor
