// The portable half of the file layer: the File handle's ownership (moving hands the handle
// over, the destructor closes a file still open through the backend's Release), the temporary
// file beside a name, and the folder lock over what the backend opens for it.
#include "platform/files.h"

#include <string>
#include <utility>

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

namespace {

IoResult LockFolderWith(std::string_view folder, std::string_view lockFileName, File& lock,
                        bool wait) {
  File opened;
  const IoResult code = OpenFolderLock(folder, lockFileName, opened);
  if (code != kIoOk) return code;
  const IoResult locked = wait ? opened.Lock() : opened.TryLock();
  if (locked == kIoOk) lock = std::move(opened);
  return locked;
}

}  // namespace

IoResult LockFolder(std::string_view folder, std::string_view lockFileName, File& lock) {
  return LockFolderWith(folder, lockFileName, lock, true);
}

IoResult TryLockFolder(std::string_view folder, std::string_view lockFileName, File& lock) {
  return LockFolderWith(folder, lockFileName, lock, false);
}

}  // namespace amassor
