// Windows: a name walked one component at a time from a folder handle, and what is then done
// with its entry, relative to the folder the walk reached. The name is first made whole as
// every Windows call makes it (GetFullPathNameW: the current folder in front, "." and ".." taken
// out, the last component's trailing dots and blanks dropped, a device's name as the device).
// Each component is then opened relative to the folder handle before it (NtCreateFile with the
// folder as its root), the reparse point itself when it is one (FILE_OPEN_REPARSE_POINT), and
// judged by that handle: a symbolic link or a junction (a reparse point that stands for another
// name) is followed only when its owner may be trusted for the folder it is in, and then by the
// target read from that same handle; a folder on the way is entered by its handle. Nothing is
// looked up by a name twice between its check and its use: the file is opened, made, renamed
// to, erased and listed relative to the walked folder's handle.
//
// The rule for a link: followed when it belongs to the running user, to one of the system's own
// accounts (SYSTEM, Administrators, TrustedInstaller) or to the folder's owner, or when nobody
// else may add entries to the folder (owners.h); otherwise another user may have planted it
// there, leading anywhere the running user may write, and the walk is refused.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/owners.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {

using windows::Handle;
using windows::Native;
using windows::OpenError;

namespace {

// At most this many links in one walk (a loop of links ends there).
constexpr int kMostLinks = 40;
// The reparse tags whose points stand for another name (symbolic links, junctions) have this
// bit; the others (a cloud file's placeholder, a deduplicated file) are ordinary entries.
constexpr DWORD kNameSurrogate = 0x20000000;

// Opens `entry` relative to the open folder `folder` (an empty entry: the object of `folder`
// itself, opened again with no name looked up).
IoResult OpenEntry(HANDLE folder, const std::wstring& entry, DWORD access, DWORD disposition,
                   DWORD options, HANDLE& out) {
  out = systemCalls.OpenRelative(folder, entry.c_str(), access, disposition, options);
  if (out == INVALID_HANDLE_VALUE) return OpenError(kIoAccessDenied);
  return kIoOk;
}

// Closes a handle when it goes.
class HeldHandle {
 public:
  explicit HeldHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~HeldHandle() { Reset(); }
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE) (void)systemCalls.CloseFolder(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

// The attributes and the reparse tag of an open entry; false when they cannot be read.
bool EntryKind(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& kind) {
  kind = FILE_ATTRIBUTE_TAG_INFO{};
  return systemCalls.GetFileInformationByHandleEx(h, FileAttributeTagInfo, &kind, sizeof kind) != 0;
}

bool IsLink(const FILE_ATTRIBUTE_TAG_INFO& kind) {
  return (kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (kind.ReparseTag & kNameSurrogate) != 0;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Splits a whole path into its root (ending in a separator: "C:\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\", "\\?\Volume{...}\") and its components, in order. A path in the
// long form ("\\?\") takes only "\" as a separator. False for a path of no such form.
bool SplitRoot(std::wstring_view path, std::wstring& root, std::vector<std::wstring>& parts) {
  const bool literal = path.rfind(L"\\\\?\\", 0) == 0;
  const auto separator = [&](wchar_t c) { return literal ? c == L'\\' : IsSeparator(c); };
  // The end of the `count` components after `from`, past their separator.
  const auto skip = [&](std::size_t from, int count) -> std::size_t {
    std::size_t at = from;
    for (int i = 0; i < count; ++i) {
      while (at < path.size() && !separator(path[at])) ++at;
      if (at >= path.size()) return std::wstring_view::npos;
      ++at;
    }
    return at;
  };
  std::size_t rootEnd = std::wstring_view::npos;
  if (literal) {
    rootEnd = path.substr(4, 4) == L"UNC\\" ? skip(8, 2) : skip(4, 1);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    rootEnd = skip(2, 2);
  } else if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) {
    rootEnd = 3;
  }
  if (rootEnd == std::wstring_view::npos) return false;
  root.assign(path.substr(0, rootEnd));
  parts.clear();
  std::size_t at = rootEnd;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !separator(path[end])) ++end;
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

// The whole path of a name as the system's calls take it (see the top of this file).
bool WholePath(const std::wstring& name, std::wstring& whole) {
  if (name.rfind(L"\\\\?\\", 0) == 0) {
    whole = name;
    return true;
  }
  const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  whole.assign(needed, L'\0');
  const DWORD n = GetFullPathNameW(name.c_str(), needed, whole.data(), nullptr);
  if (n == 0 || n >= needed) return false;
  whole.resize(n);
  return true;
}

// The folders a walk went through, the last one open; each with its path as walked.
class WalkFolders {
 public:
  WalkFolders() = default;
  ~WalkFolders() { Clear(); }
  WalkFolders(const WalkFolders&) = delete;
  WalkFolders& operator=(const WalkFolders&) = delete;

  // Starts again at a root (links followed: it is where the walk starts).
  IoResult StartAt(const std::wstring& root) {
    Clear();
    SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    const HANDLE h =
        systemCalls.CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &noInherit,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const IoResult code = OpenError(kIoPathNotFound);
      return code == kIoFileNotFound ? kIoPathNotFound : code;
    }
    steps_.push_back({h, root});
    return kIoOk;
  }
  HANDLE top() const { return steps_.back().handle; }
  const std::wstring& topPath() const { return steps_.back().path; }
  // The folder the root-relative name of a link ("\x") starts from.
  void ToRoot() {
    while (steps_.size() > 1) Up();
  }
  // "..": the folder before, as Windows takes it (by the path, not the folder's own parent);
  // the root stays.
  void Up() {
    if (steps_.size() <= 1) return;
    (void)systemCalls.CloseFolder(steps_.back().handle);
    steps_.pop_back();
  }
  void Enter(HANDLE h, const std::wstring& part) {
    steps_.push_back({h, steps_.back().path + part + L"\\"});
  }
  // The last folder's handle, no longer closed here.
  HANDLE ReleaseTop() {
    const HANDLE h = steps_.back().handle;
    steps_.pop_back();
    return h;
  }

 private:
  struct Step {
    HANDLE handle;
    std::wstring path;
  };
  void Clear() {
    while (!steps_.empty()) {
      (void)systemCalls.CloseFolder(steps_.back().handle);
      steps_.pop_back();
    }
  }
  std::vector<Step> steps_;
};

// The object of an open handle opened again (no name looked up) with the given access, the
// reparse point itself when it is one.
IoResult Reopen(HANDLE h, DWORD access, DWORD options, HANDLE& out) {
  return OpenEntry(h, std::wstring(), access, FILE_OPEN, options | FILE_OPEN_REPARSE_POINT, out);
}

// Whether the link (open) in the folder (open) may be followed: see the top of this file. A link
// or a folder whose owner cannot be read counts as another user's, in a shared folder.
bool MayFollow(HANDLE folder, HANDLE link) {
  HANDLE linkSecurity = INVALID_HANDLE_VALUE;
  if (Reopen(link, READ_CONTROL, 0, linkSecurity) != kIoOk) return false;
  const HeldHandle heldLink(linkSecurity);
  const windows::Security owner(linkSecurity, false);
  if (!owner.read()) return false;
  if (windows::IsProcessUser(owner.owner()) || windows::IsSystemAccount(owner.owner())) return true;
  HANDLE folderSecurity = INVALID_HANDLE_VALUE;
  if (Reopen(folder, READ_CONTROL, 0, folderSecurity) != kIoOk) return false;
  const HeldHandle heldFolder(folderSecurity);
  const windows::Security shared(folderSecurity, true);
  if (!shared.read()) return false;
  if (EqualSid(owner.owner(), shared.owner())) return true;
  return !windows::OthersMayCreate(shared);
}

// The layout of a reparse point's data as FSCTL_GET_REPARSE_POINT gives it: a symbolic link's
// and a junction's names, then (a link's) flags, then the names' characters.
struct ReparseHeader {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};

// Where the link (open) leads: `target` and whether it is relative to the link's folder. The
// system's own names of targets ("\??\C:\x", "\??\UNC\server\share\x") are given as the
// program's calls take them ("C:\x", "\\server\share\x"). kIoPathNotFound for a link of a kind
// the system cannot follow either.
IoResult LinkTarget(HANDLE link, std::wstring& target, bool& relative) {
  alignas(8) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!systemCalls.DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer,
                                   &got, nullptr)) {
    return windows::IoResultFromSystemError(GetLastError(), kIoReadFault);
  }
  if (got < sizeof(ReparseHeader)) return kIoPathNotFound;
  ReparseHeader header;
  std::memcpy(&header, buffer, sizeof header);
  std::size_t names = sizeof header;
  relative = false;
  if (header.tag == IO_REPARSE_TAG_SYMLINK) {
    DWORD flags = 0;
    if (got < names + sizeof flags) return kIoPathNotFound;
    std::memcpy(&flags, buffer + names, sizeof flags);
    relative = (flags & SYMLINK_FLAG_RELATIVE) != 0;
    names += sizeof flags;
  } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return kIoPathNotFound;
  }
  const std::size_t from = names + header.substituteOffset;
  if (header.substituteLength == 0 || from + header.substituteLength > got) return kIoPathNotFound;
  target.assign(reinterpret_cast<const wchar_t*>(buffer + from),
                header.substituteLength / sizeof(wchar_t));
  if (relative) return kIoOk;
  if (target.rfind(L"\\??\\UNC\\", 0) == 0) {
    target = L"\\\\" + target.substr(8);
  } else if (target.rfind(L"\\??\\", 0) == 0) {
    // "\??\C:\x" is "C:\x"; "\??\Volume{...}\x" has no such form and keeps the long one.
    const bool drive = target.size() >= 7 && target[5] == L':';
    target = drive ? target.substr(4) : L"\\\\?\\" + target.substr(4);
  } else if (!target.empty() && target[0] == L'\\') {
    target = L"\\\\?\\GLOBALROOT" + target;
  }
  return kIoOk;
}

// The components of a relative path, in order, without empty ones.
std::vector<std::wstring> SplitParts(std::wstring_view path) {
  std::vector<std::wstring> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Pushes a path's components so that the first comes next (the next one is at the back).
void PushParts(const std::vector<std::wstring>& parts, std::vector<std::wstring>& rest) {
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// The program's bytes of a system text, false when there are none.
bool Bytes(const std::wstring& wide, std::string& bytes) {
  return windows::ProgramText(wide, bytes);
}

// Follows the link (open) of the walk's folder: its target's components go onto `rest`, the walk
// starting again at the target's root where it has one. kIoAccessDenied with `refused` for a
// link that may not be followed.
IoResult FollowLink(WalkFolders& folders, HANDLE link, int& links, std::vector<std::wstring>& rest,
                    bool& refused) {
  if (!MayFollow(folders.top(), link)) {
    refused = true;
    return kIoAccessDenied;
  }
  if (++links > kMostLinks) return kIoPathNotFound;
  std::wstring target;
  bool relative = false;
  IoResult code = LinkTarget(link, target, relative);
  if (code != kIoOk) return code;
  std::vector<std::wstring> targetParts;
  if (relative) {
    if (!target.empty() && IsSeparator(target[0])) folders.ToRoot();
    targetParts = SplitParts(target);
  } else {
    std::wstring root;
    if (!SplitRoot(target, root, targetParts)) return kIoPathNotFound;
    code = folders.StartAt(root);
    if (code != kIoOk) return code;
  }
  PushParts(targetParts, rest);
  return kIoOk;
}

}  // namespace

void WalkedName::ReleaseFolder(File::NativeHandle handle) noexcept {
  (void)systemCalls.CloseFolder(Native(handle));
}

IoResult WalkName(std::string_view name, bool followLastLink, WalkedName& out) {
  out.Reset();
  std::wstring wide;
  if (name.empty() || !windows::SystemText(name, wide) || wide.empty()) return kIoFileNotFound;
  std::wstring whole;
  if (!WholePath(wide, whole)) return kIoPathNotFound;
  // A device ("CON", "\\.\COM1"): something that is no regular file, with no folder to walk.
  if (whole.rfind(L"\\\\.\\", 0) == 0) {
    if (!Bytes(whole, out.entry_)) return kIoPathNotFound;
    out.exists_ = true;
    return kIoOk;
  }
  std::wstring root;
  std::vector<std::wstring> parts;
  if (!SplitRoot(whole, root, parts)) return kIoPathNotFound;
  WalkFolders folders;
  IoResult code = folders.StartAt(root);
  if (code != kIoOk) return code;
  std::vector<std::wstring> rest;
  PushParts(parts, rest);
  std::wstring entry;
  int links = 0;
  while (!rest.empty()) {
    const std::wstring part = std::move(rest.back());
    rest.pop_back();
    const bool last = rest.empty();
    // Only a link's target brings these (a whole path has none).
    if (part == L".") continue;
    if (part == L"..") {
      folders.Up();
      continue;
    }
    HANDLE opened = INVALID_HANDLE_VALUE;
    code = OpenEntry(folders.top(), part, 0, FILE_OPEN, FILE_OPEN_REPARSE_POINT, opened);
    if (code != kIoOk) {
      if (code == kIoFileNotFound && last) {
        entry = part;
        break;
      }
      // A folder on the way that is not there.
      return code == kIoFileNotFound ? kIoPathNotFound : code;
    }
    HeldHandle held(opened);
    FILE_ATTRIBUTE_TAG_INFO kind;
    if (!EntryKind(held.get(), kind)) {
      return windows::IoResultFromSystemError(GetLastError(), kIoReadFault);
    }
    const bool link = IsLink(kind);
    if (link && (!last || followLastLink)) {
      code = FollowLink(folders, held.get(), links, rest, out.linkRefused_);
      if (code != kIoOk) return code;
      if (last) out.throughLastLink_ = true;
      continue;
    }
    if (last) {
      entry = part;
      out.exists_ = true;
      out.regular_ = (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !link;
      break;
    }
    // A file on the way is no folder.
    if ((kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kIoPathNotFound;
    folders.Enter(held.Release(), part);
  }
  // Nothing names an entry ("C:\", a link's target ending in ".."): no file.
  if (entry.empty()) {
    out.exists_ = false;
    return kIoAccessDenied;
  }
  if (!Bytes(entry, out.entry_) || !Bytes(folders.topPath(), out.folderPath_)) {
    out.Reset();
    return kIoPathNotFound;
  }
  out.folder_ = Handle(folders.ReleaseTop());
  return kIoOk;
}

namespace {

// The walked folder's handle; INVALID_HANDLE_VALUE for a device's walk, which has none.
HANDLE FolderOf(const WalkedName& where) {
  return where.folderHandle() == File::kNoHandle ? INVALID_HANDLE_VALUE
                                                 : Native(where.folderHandle());
}

// The system's spelling of a walked folder's entry; false for none.
bool EntryName(const WalkedName& where, std::string_view entry, std::wstring& wide) {
  return FolderOf(where) != INVALID_HANDLE_VALUE && windows::SystemText(entry, wide) &&
         !wide.empty();
}

// Keeps an entry opened (the reparse point itself) when it is a regular file, on a disk; a
// link that took the entry's name since the walk is kIoPathNotFound (walked again), anything
// else is refused with kIoAccessDenied. A reparse point that stands for no other name (a cloud
// file's placeholder) is opened again as itself, so that the system gives its data.
IoResult KeepIfRegular(HANDLE h, DWORD access, File& out) {
  HeldHandle held(h);
  FILE_ATTRIBUTE_TAG_INFO kind;
  if (systemCalls.GetFileType(h) != FILE_TYPE_DISK || !EntryKind(h, kind) ||
      (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kIoAccessDenied;
  }
  if (IsLink(kind)) return kIoPathNotFound;
  if ((kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE data = INVALID_HANDLE_VALUE;
    const IoResult code =
        OpenEntry(h, std::wstring(), access, FILE_OPEN, FILE_NON_DIRECTORY_FILE, data);
    if (code != kIoOk) return code;
    held.Reset(data);
  }
  out = File::FromNativeHandle(Handle(held.Release()));
  return kIoOk;
}

}  // namespace

IoResult OpenInWalkedFolder(const WalkedName& where, WalkedAccess access, File& out,
                            bool& created) {
  created = false;
  if (FolderOf(where) == INVALID_HANDLE_VALUE) return kIoAccessDenied;
  std::wstring entry;
  if (!EntryName(where, where.entry(), entry)) return kIoFileNotFound;
  const DWORD wanted = access == WalkedAccess::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!where.exists()) {
    // No file is made through a link: a name ending in one to nothing is no new collection.
    if (access != WalkedAccess::readWriteOrCreate || where.throughLastLink()) {
      return kIoFileNotFound;
    }
    const IoResult made = OpenEntry(FolderOf(where), entry, wanted, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
    if (made != kIoOk) return made;
    created = true;
  } else {
    const IoResult opened = OpenEntry(FolderOf(where), entry, wanted, FILE_OPEN,
                                      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
    if (opened != kIoOk) return opened;
  }
  return KeepIfRegular(h, wanted, out);
}

IoResult EntryIdentity(const WalkedName& where, FileIdentity& identity) {
  std::wstring entry;
  if (!EntryName(where, where.entry(), entry)) return kIoFileNotFound;
  HANDLE h = INVALID_HANDLE_VALUE;
  const IoResult code = OpenEntry(FolderOf(where), entry, 0, FILE_OPEN, FILE_OPEN_REPARSE_POINT, h);
  if (code != kIoOk) return code == kIoAccessDenied ? kIoReadFault : code;
  File file = File::FromNativeHandle(Handle(h));
  return file.Identity(identity);
}

namespace {

// The walked folder's owner and access list; `read` false when they cannot be read.
struct FolderSecurity {
  HeldHandle handle;
  std::unique_ptr<windows::Security> security;
  DWORD error = ERROR_SUCCESS;
};

void ReadFolderSecurity(const WalkedName& where, FolderSecurity& out) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (FolderOf(where) == INVALID_HANDLE_VALUE ||
      Reopen(FolderOf(where), READ_CONTROL, 0, h) != kIoOk) {
    out.error = GetLastError();
    return;
  }
  out.handle.Reset(h);
  out.security = std::make_unique<windows::Security>(h, true);
  if (!out.security->read()) out.error = out.security->error();
}

}  // namespace

IoResult CheckWalkedOwner(const WalkedName& where, File& file) {
  // A file whose owner cannot be read (a file system that keeps none, as FAT) is not known to
  // be another user's.
  const windows::Security owner(Native(file.nativeHandle()), false);
  if (!owner.read() || windows::IsProcessUser(owner.owner()) ||
      windows::IsSystemAccount(owner.owner())) {
    return kIoOk;
  }
  FolderSecurity folder;
  ReadFolderSecurity(where, folder);
  if (folder.security == nullptr || !folder.security->read()) {
    return windows::IoResultFromSystemError(folder.error, kIoAccessDenied);
  }
  if (EqualSid(owner.owner(), folder.security->owner())) return kIoOk;
  return windows::OthersMayCreate(*folder.security) ? kIoAccessDenied : kIoOk;
}

bool PlacedByAnotherUser(const WalkedName& where, File& file) {
  // Not known to be another user's: what cannot be looked at is judged as it would be without.
  const windows::Security owner(Native(file.nativeHandle()), false);
  if (!owner.read() || windows::IsProcessUser(owner.owner()) ||
      windows::IsSystemAccount(owner.owner())) {
    return false;
  }
  FolderSecurity folder;
  ReadFolderSecurity(where, folder);
  return folder.security != nullptr && folder.security->read() &&
         windows::OthersMayCreate(*folder.security);
}

IoResult CreateNewIn(const WalkedName& where, std::string_view entry, File& out) {
  std::wstring wide;
  if (!EntryName(where, entry, wide)) {
    return FolderOf(where) == INVALID_HANDLE_VALUE ? kIoAccessDenied : kIoFileNotFound;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  const IoResult code = OpenEntry(FolderOf(where), wide, GENERIC_READ | GENERIC_WRITE, FILE_CREATE,
                                  FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
  if (code != kIoOk) return code;
  out = File::FromNativeHandle(Handle(h));
  return kIoOk;
}

IoResult RenameInto(const WalkedName& where, std::string_view fromEntry) {
  std::wstring from, to;
  if (!EntryName(where, fromEntry, from) || !EntryName(where, where.entry(), to)) {
    return kIoFileNotFound;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  const IoResult opened = OpenEntry(FolderOf(where), from, DELETE, FILE_OPEN,
                                    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
  if (opened != kIoOk) return opened;
  const HeldHandle moving(h);
  // A reader that opened the target without sharing delete (another program) makes the
  // replace fail for a moment: retried for about a second.
  for (int attempt = 0;; ++attempt) {
    if (systemCalls.RenameRelative(h, FolderOf(where), to.c_str())) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 50) {
      return windows::IoResultFromSystemError(error, kIoAccessDenied);
    }
    Sleep(20);
  }
  // The folder's entries forced out, as SyncFolder forces them: a file system that refuses a
  // folder's flush keeps its own order of those changes.
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (Reopen(FolderOf(where), GENERIC_WRITE, FILE_DIRECTORY_FILE, folder) != kIoOk) return kIoOk;
  const HeldHandle flushed(folder);
  if (!systemCalls.FlushFileBuffers(folder)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_PARAMETER) {
      return windows::IoResultFromSystemError(error, kIoWriteFault);
    }
  }
  return kIoOk;
}

IoResult EraseIn(const WalkedName& where, std::string_view entry) {
  std::wstring wide;
  if (!EntryName(where, entry, wide)) return kIoFileNotFound;
  HANDLE h = INVALID_HANDLE_VALUE;
  const IoResult opened = OpenEntry(FolderOf(where), wide, DELETE, FILE_OPEN,
                                    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
  if (opened != kIoOk) return opened;
  const HeldHandle erased(h);
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!systemCalls.SetFileInformationByHandle(h, FileDispositionInfo, &disposition,
                                              sizeof disposition)) {
    return windows::IoResultFromSystemError(GetLastError(), kIoAccessDenied);
  }
  return kIoOk;
}

IoResult ListWalkedFolder(const WalkedName& where, std::vector<std::string>& names) {
  names.clear();
  HANDLE h = INVALID_HANDLE_VALUE;
  if (FolderOf(where) == INVALID_HANDLE_VALUE) return kIoPathNotFound;
  const IoResult opened = Reopen(FolderOf(where), FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, h);
  if (opened != kIoOk) return opened;
  const HeldHandle listed(h);
  alignas(8) unsigned char buffer[16384];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (systemCalls.GetFileInformationByHandleEx(h, kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    std::size_t at = 0;
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::wstring_view wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      std::string name;
      if (wide != L"." && wide != L".." && windows::ProgramText(wide, name)) {
        names.push_back(std::move(name));
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  // A listing cut short by a failure is no listing.
  if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
    names.clear();
    return windows::IoResultFromSystemError(error, kIoReadFault);
  }
  return kIoOk;
}

// A folder takes no lock on Windows: a lock file of the walked folder stands for it, made when
// missing (a link of that name is opened itself, never followed) and never erased.
IoResult OpenWalkedFolderLock(const WalkedName& where, std::string_view lockFileName, File& out) {
  std::wstring wide;
  if (!EntryName(where, lockFileName, wide)) return kIoAccessDenied;
  HANDLE h = INVALID_HANDLE_VALUE;
  const IoResult code = OpenEntry(FolderOf(where), wide, GENERIC_READ | GENERIC_WRITE, kFileOpenIf,
                                  FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
  if (code != kIoOk) return code;
  out = File::FromNativeHandle(Handle(h));
  return kIoOk;
}

}  // namespace amassor
