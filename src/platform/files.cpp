// The portable half of the file layer: the File handle's ownership (moving hands the handle
// over, the destructor closes a file still open through the backend's Release) and a walked
// name's folder handle, the open of a walked name that walks again while the entry changes, the
// temporary file beside a name or in a walked folder, the folder of a name to sync, and the
// folder lock over what the backend opens for it.
#include "platform/files.h"

#include <string>
#include <utility>

#include "platform/file_names.h"
#include "platform/process.h"

namespace amassor {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) Release(handle_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

File::~File() {
  if (handle_ != kNoHandle) Release(handle_);
}

WalkedName::WalkedName(WalkedName&& other) noexcept
    : folder_(std::exchange(other.folder_, File::kNoHandle)),
      folderPath_(std::move(other.folderPath_)),
      entry_(std::move(other.entry_)),
      exists_(other.exists_),
      regular_(other.regular_),
      linkRefused_(other.linkRefused_),
      throughLastLink_(other.throughLastLink_) {}

WalkedName& WalkedName::operator=(WalkedName&& other) noexcept {
  if (this != &other) {
    Reset();
    folder_ = std::exchange(other.folder_, File::kNoHandle);
    folderPath_ = std::move(other.folderPath_);
    entry_ = std::move(other.entry_);
    exists_ = other.exists_;
    regular_ = other.regular_;
    linkRefused_ = other.linkRefused_;
    throughLastLink_ = other.throughLastLink_;
  }
  return *this;
}

WalkedName::~WalkedName() { Reset(); }

void WalkedName::Reset() noexcept {
  if (folder_ != File::kNoHandle) ReleaseFolder(std::exchange(folder_, File::kNoHandle));
  folderPath_.clear();
  entry_.clear();
  exists_ = false;
  regular_ = false;
  linkRefused_ = false;
  throughLastLink_ = false;
}

IoResult CreateTempBeside(std::string_view name, File& out, std::string& tempName) {
  const std::string base = std::string(name) + "." + std::to_string(CurrentProcessId());
  // The process id makes the name unique among running programs; a counter steps past a file
  // a program of the same id left behind earlier.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base;
    if (attempt > 0) candidate += "-" + std::to_string(attempt);
    candidate += ".tmp";
    const IoResult code = File::CreateNew(candidate, out);
    if (code == kIoOk) {
      tempName = std::move(candidate);
      return kIoOk;
    }
    if (code != kIoFileExists) return code;
  }
  return kIoFileExists;
}

IoResult CreateTempIn(const WalkedName& where, File& out, std::string& tempEntry) {
  const std::string base = where.entry() + "." + std::to_string(CurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base;
    if (attempt > 0) candidate += "-" + std::to_string(attempt);
    candidate += ".tmp";
    const IoResult code = CreateNewIn(where, candidate, out);
    if (code == kIoOk) {
      tempEntry = std::move(candidate);
      return kIoOk;
    }
    if (code != kIoFileExists) return code;
  }
  return kIoFileExists;
}

IoResult SyncFolderOf(std::string_view name) {
  const std::size_t separator = name.rfind(kPathSeparator);
  return SyncFolder(separator == std::string_view::npos ? std::string_view()
                                                        : name.substr(0, separator + 1));
}

IoResult EraseByWalk(std::string_view name) {
  WalkedName where;
  const IoResult walked = WalkName(name, false, where);
  if (walked != kIoOk) return walked;
  if (!where.exists()) return kIoFileNotFound;
  return EraseIn(where, where.entry());
}

namespace {

// Locks what `open` opened for a folder's lock, waiting or not.
template <typename Open>
IoResult LockOpened(Open open, File& lock, bool wait) {
  File opened;
  const IoResult code = open(opened);
  if (code != kIoOk) return code;
  const IoResult locked = wait ? opened.Lock() : opened.TryLock();
  if (locked == kIoOk) lock = std::move(opened);
  return locked;
}

IoResult LockFolderWith(std::string_view folder, std::string_view lockFileName, File& lock,
                        bool wait) {
  return LockOpened([&](File& opened) { return OpenFolderLock(folder, lockFileName, opened); },
                    lock, wait);
}

}  // namespace

IoResult LockFolder(std::string_view folder, std::string_view lockFileName, File& lock) {
  return LockFolderWith(folder, lockFileName, lock, true);
}

IoResult TryLockFolder(std::string_view folder, std::string_view lockFileName, File& lock) {
  return LockFolderWith(folder, lockFileName, lock, false);
}

IoResult LockWalkedFolder(const WalkedName& where, std::string_view lockFileName, File& lock,
                          bool wait) {
  return LockOpened([&](File& opened) { return OpenWalkedFolderLock(where, lockFileName, opened); },
                    lock, wait);
}

// How often a walk and its open are made again while the entry changes between them.
constexpr int kWalkAttempts = 16;

IoResult OpenWalkedRegular(std::string_view name, WalkedAccess access, WalkedName& where, File& out,
                           bool& created) {
  created = false;
  for (int attempt = 0; attempt < kWalkAttempts; ++attempt) {
    const IoResult walked = WalkName(name, true, where);
    if (walked != kIoOk) return walked;
    const IoResult opened = OpenInWalkedFolder(where, access, out, created);
    // The entry changed since the walk: a link took the name, the file went, or a file was
    // made under it. It is walked again.
    if (opened == kIoPathNotFound || opened == kIoFileExists) continue;
    if (opened == kIoFileNotFound && where.exists()) continue;
    return opened;
  }
  return kIoAccessDenied;
}

}  // namespace amassor
