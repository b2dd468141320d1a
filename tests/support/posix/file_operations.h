// The changes a run makes to the files below one folder, recorded at the file layer's system-call
// table in the order they were made: what a crash at any moment can leave is built from them
// (tests/drop/posix/crash_states_test.cpp). Reads are not recorded; every call is made as the
// system makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace amassor::testing {

inline constexpr std::uint64_t kMadeFile = std::uint64_t{1} << 63;

struct FileOperation {
  enum class Kind {
    create,      // `path` names a new, empty file `inode`
    write,       // `bytes` written into `inode` at `offset`
    resize,      // `inode` cut or grown to `offset` bytes
    syncFile,    // `inode`'s data and length forced to the disk (fsync, fdatasync)
    syncFolder,  // the entries of the folder `path` forced to the disk
    rename,      // `path` renamed to `to`, replacing what `to` named
    remove,      // `path` erased
  };
  Kind kind = Kind::create;
  // The file: its inode number where it was there before the recording began, a number of the
  // recorder's own (kMadeFile set) for one made since, so that an inode the system gives again
  // to a later file is never taken for the earlier one.
  std::uint64_t inode = 0;
  std::string path;  // absolute, as the run named it
  std::string to;
  std::uint64_t offset = 0;
  std::string bytes;
  // How much the console had shown when the operation was made (the `shown` given to the
  // recorder, called just before it).
  std::size_t shown = 0;
};

// While it lives, every change to a file or folder entry below `root` (an absolute folder name
// without links) is recorded, and its effect made as usual. One recorder at a time; not with a
// SystemCallFaults plan.
class FileOperationRecorder {
 public:
  FileOperationRecorder(std::string root, std::function<std::size_t()> shown);
  ~FileOperationRecorder();
  FileOperationRecorder(const FileOperationRecorder&) = delete;
  FileOperationRecorder& operator=(const FileOperationRecorder&) = delete;

  const std::vector<FileOperation>& operations() const;
  // The number the operations give the file that has this inode now.
  std::uint64_t FileNumber(std::uint64_t inode) const;
};

}  // namespace amassor::testing
