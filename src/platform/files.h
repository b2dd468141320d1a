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
  // The same, opened for reading and writing.
  static IoResult OpenOwnRegularReadWrite(std::string_view name, File& out);
  // Whether `name` itself (no link followed) is a regular file of one link owned by the running
  // user, whatever its permissions let the user do with it: a file OpenOwnRegular refuses only
  // for its mode is this user's all the same.
  static bool IsOwnRegular(std::string_view name);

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
  // Forces written data to the storage device, with all the file's attributes.
  IoResult Sync();
  // Starts the written bytes of the range on their way to the storage device without waiting
  // for them, so that a later SyncData has less to wait for; a hint only, nothing is promised
  // and a failure is not reported (where the system has no such call, nothing is done).
  void StartWriteBack(std::uint64_t offset, std::uint64_t length);
  // Forces written data to the storage device with what reading it back needs (its length),
  // and none of the other attributes (times): enough for a file whose name is already there.
  IoResult SyncData();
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
  // The file's real path (links resolved): its folder as RealFolder gives it and its own name.
  IoResult RealPath(std::string& path);

 private:
  explicit File(NativeHandle handle) noexcept : handle_(handle) {}
  // The backend's close of a handle whose result nobody takes.
  static void Release(NativeHandle handle) noexcept;
  NativeHandle handle_ = kNoHandle;
};

// How OpenWalkedRegular opens the file.
enum class WalkedAccess {
  read,               // an existing file, for reading
  readWrite,          // an existing file, for reading and writing
  readWriteOrCreate,  // the same, or a new empty file made exclusively when nothing is there
};

// A name walked one component at a time from a folder handle, each symbolic link on the way
// judged before it is followed by the rule the kernel keeps for shared folders: a link in a
// sticky folder that everyone may write to is followed only when it belongs to the running user
// or to the folder's owner (another user's link there may point anywhere the running user can
// write). The walk ends at the folder that holds what the name names, kept open, and the name
// of that entry in it, which was no link to follow when the walk reached it. What is then done
// with the file (open, create, rename, erase) is done relative to that folder, never by the
// whole name again, so nothing is looked up twice between a check and its use.
// Windows: the name is first made whole as every Windows call makes it (the current folder in
// front, "." and ".." taken out), then walked by handles; a symbolic link or a junction is
// judged by its owner and by who may add entries to its folder (no folder there is sticky: a
// link that is not the running user's, the system's or the folder owner's is refused in a
// folder others may add entries to), and followed by the target read from its own handle. A
// device's name ("NUL") walks to something that is no regular file, in no folder.
class WalkedName {
 public:
  WalkedName() noexcept = default;
  WalkedName(WalkedName&& other) noexcept;
  WalkedName& operator=(WalkedName&& other) noexcept;
  WalkedName(const WalkedName&) = delete;
  WalkedName& operator=(const WalkedName&) = delete;
  ~WalkedName();

  // The folder reached, as a path ending in the path separator ("" for the current folder):
  // the name's folder part with every link on the way replaced by where it leads.
  const std::string& folderPath() const noexcept { return folderPath_; }
  // The entry's name in that folder (no separator).
  const std::string& entry() const noexcept { return entry_; }
  // Whether something had the entry's name when the walk reached it, and whether that was a
  // regular file.
  bool exists() const noexcept { return exists_; }
  bool regular() const noexcept { return regular_; }
  // Whether the walk ended at a link that may not be followed.
  bool linkRefused() const noexcept { return linkRefused_; }
  // Whether the name's last component was a link the walk followed (the entry is where it led).
  bool throughLastLink() const noexcept { return throughLastLink_; }
  // The backend's handle of the folder (kNoHandle for a Windows device, which is in none).
  File::NativeHandle folderHandle() const noexcept { return folder_; }

 private:
  friend IoResult WalkName(std::string_view name, bool followLastLink, WalkedName& out);
  void Reset() noexcept;
  // The backend's release of a folder handle whose result nobody takes.
  static void ReleaseFolder(File::NativeHandle handle) noexcept;
  File::NativeHandle folder_ = File::kNoHandle;
  std::string folderPath_;
  std::string entry_;
  bool exists_ = false;
  bool regular_ = false;
  bool linkRefused_ = false;
  bool throughLastLink_ = false;
};

// Walks `name` as WalkedName says; with followLastLink a link as the last component is judged
// and followed too (the walk then ends where it leads), otherwise the walk ends at it.
// kIoAccessDenied for a link that may not be followed; kIoPathNotFound when a folder on the way
// is missing or no folder, or the links go round in a loop; kIoAccessDenied for a name that
// ends in no entry ("/", "."). `out` is reset first; on a failure only linkRefused tells.
IoResult WalkName(std::string_view name, bool followLastLink, WalkedName& out);

// Walks `name` (every link judged, the last one too) and opens what it names without following
// a link: a regular file only (a folder, a device or a pipe is refused with kIoAccessDenied,
// opened without waiting); a new file is made exclusively relative to the walked folder. When
// the entry changed between the walk and the open (a link planted, a file removed or made),
// the walk is made again, a bounded number of times (then kIoAccessDenied). `created` tells
// whether this call made the file; `where` is the walk the file was opened by.
IoResult OpenWalkedRegular(std::string_view name, WalkedAccess access, WalkedName& where, File& out,
                           bool& created);

// Opens the walked entry, in the walked folder and without following a link, as
// OpenWalkedRegular does, but walks nothing again: kIoPathNotFound when a link has the entry's
// name now, kIoFileNotFound when nothing has it (and `access` makes nothing, or the name ends
// in a link to nothing: no file is made through a link), kIoFileExists when a file to be made
// exclusively is there now.
IoResult OpenInWalkedFolder(const WalkedName& where, WalkedAccess access, File& out, bool& created);

// The identity of what the walked entry names now, no link followed (a link's own);
// kIoFileNotFound when nothing has the name.
IoResult EntryIdentity(const WalkedName& where, FileIdentity& identity);

// Whether the open file of a walked name is owned as the shared-folder rule allows: in a sticky
// folder that everyone may write to, by the running user or by the folder's owner (another
// user's file there is that user's, whatever name it was given). kIoAccessDenied otherwise.
// Windows: in a folder others may add entries to, by the running user, the folder's owner or
// one of the system's own accounts.
IoResult CheckWalkedOwner(const WalkedName& where, File& file);
// Whether the open file of a walked name is one that another user could have placed: owned by
// another user (not the system's administrator), in a folder where others may write (sticky,
// or writable by its group or by everyone). Windows: owned by another than the running user and
// the system's own accounts, in a folder others may add entries to.
bool PlacedByAnotherUser(const WalkedName& where, File& file);

// Creates a new file for writing in the walked folder, exclusively and without following a
// link, under a name no other running program uses ("<entry>.<process id>.tmp", a counter added
// when that exists), and gives that entry's name back.
IoResult CreateTempIn(const WalkedName& where, File& out, std::string& tempEntry);
// The backend's part of CreateTempIn: a new file for writing under the folder's entry `entry`,
// made exclusively (kIoFileExists when anything has the name, a link included).
IoResult CreateNewIn(const WalkedName& where, std::string_view entry, File& out);
// Renames the folder's entry `fromEntry` to the walked entry, replacing it atomically (a link
// of that name is replaced, never followed), then forces the folder's change out to the device
// (Windows: the folder's flush, where its file system takes one). A failure of that last step
// is the result: the
// rename is made, but a power cut could still take it back.
IoResult RenameInto(const WalkedName& where, std::string_view fromEntry);
// Erases the entry `entry` of the walked folder (a link is erased, not followed).
IoResult EraseIn(const WalkedName& where, std::string_view entry);
// Erases the entry `name` ends in (a link there itself, not what it leads to), the folders on
// its way walked with every link judged (WalkName): kIoAccessDenied for a link on the way that
// may not be followed, kIoFileNotFound when nothing has the name.
IoResult EraseByWalk(std::string_view name);
// The names of the walked folder's entries, without "." and "..".
IoResult ListWalkedFolder(const WalkedName& where, std::vector<std::string>& names);
// LockFolder (wait) and TryLockFolder for the walked folder itself.
IoResult LockWalkedFolder(const WalkedName& where, std::string_view lockFileName, File& lock,
                          bool wait);
// The backend's part of LockWalkedFolder: opens, without locking, what stands for the lock.
IoResult OpenWalkedFolderLock(const WalkedName& where, std::string_view lockFileName, File& out);

// Erases the file of that name.
IoResult EraseFile(std::string_view name);
// Forces to the storage device the entries of the folder that holds the file `name` (the
// current folder for a bare name): a file created in it, renamed into it or erased from it is
// then so after a power cut too. kIoOk where the file system keeps its folders' entries in
// the order they were made and gives a folder nothing to force (Windows: there its renames
// are written through, RenameReplace).
IoResult SyncFolderOf(std::string_view name);

// What tells this boot of the system from another: Linux's boot id, Windows' boot time, both
// read through the file layer's call table. Not known where it cannot be read.
struct BootMark {
  unsigned char bytes[16] = {};
  bool known = false;
};
BootMark CurrentBoot();
// Whether two known marks are of one boot (Windows: boot times less than a minute apart, as
// the clock reads them).
bool SameBoot(const BootMark& a, const BootMark& b);
// The backend's part of SyncFolderOf: the folder itself ("" is the current one).
IoResult SyncFolder(std::string_view folder);
// Renames `from` to `to`, replacing `to` atomically when it exists.
IoResult RenameReplace(std::string_view from, std::string_view to);
// Creates a new file for writing in the same folder as `name`, exclusively, under a name no
// other running program uses ("<name>.<process id>.tmp", a counter added when that exists), and
// gives that name back. Write it and RenameReplace it over `name` to replace a file atomically.
IoResult CreateTempBeside(std::string_view name, File& out, std::string& tempName);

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
