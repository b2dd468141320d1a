// The recorder of file operations: a system-call table whose changing calls note what they
// changed (the file by its inode, the folder entry by its absolute name) before giving the
// system's own result. Descriptors are followed from their open to their close, so a write or
// a sync is known by the file it reaches.
#include "support/posix/file_operations.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/posix/system_calls.h"

namespace amassor::testing {

namespace {

struct Opened {
  std::uint64_t inode = 0;
  std::string path;
  bool folder = false;
};

struct Recording {
  std::string root;  // ends in '/'
  std::function<std::size_t()> shown;
  std::vector<FileOperation> operations;
  std::map<int, Opened> descriptors;               // those reaching below root
  std::map<int, std::string> folders;              // every open descriptor's absolute name
  std::map<std::uint64_t, std::uint64_t> numbers;  // inode -> the file's number, for made files
  std::uint64_t made = 0;
};

Recording* recording = nullptr;

// The absolute, lexically normal form of a name the run gave, relative to the descriptor
// `folder` (AT_FDCWD: the current folder).
std::string Absolute(const char* path, int folder = AT_FDCWD) {
  std::filesystem::path name(path);
  if (name.is_relative()) {
    const auto known = recording->folders.find(folder);
    if (folder != AT_FDCWD && known != recording->folders.end()) {
      name = std::filesystem::path(known->second) / name;
    } else {
      char here[PATH_MAX];
      if (::getcwd(here, sizeof here) == nullptr) return path;
      name = std::filesystem::path(here) / name;
    }
  }
  std::string normal = name.lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::uint64_t NumberOf(std::uint64_t inode) {
  const auto it = recording->numbers.find(inode);
  return it == recording->numbers.end() ? inode : it->second;
}

bool Below(const std::string& path) {
  return path.compare(0, recording->root.size(), recording->root) == 0 ||
         path + "/" == recording->root;
}

void Note(FileOperation::Kind kind, std::uint64_t inode, std::string path, std::string to = {},
          std::uint64_t offset = 0, std::string bytes = {}) {
  FileOperation op;
  op.kind = kind;
  op.inode = inode;
  op.path = std::move(path);
  op.to = std::move(to);
  op.offset = offset;
  op.bytes = std::move(bytes);
  op.shown = recording->shown ? recording->shown() : 0;
  recording->operations.push_back(std::move(op));
}

const Opened* Reached(int fd) {
  const auto it = recording->descriptors.find(fd);
  return it == recording->descriptors.end() ? nullptr : &it->second;
}

int OpenRelative(int folder, const char* path, int flags, mode_t mode) {
  const std::string name = Absolute(path, folder);
  struct stat before {};
  const bool existed = kSystemCalls.fstatat(folder, path, &before, AT_SYMLINK_NOFOLLOW) == 0;
  const int fd = kSystemCalls.openat(folder, path, flags, mode);
  if (fd < 0) return fd;
  recording->folders[fd] = name;
  const int error = errno;
  struct stat st {};
  if (kSystemCalls.fstat(fd, &st) == 0) {
    // A link below the root may lead out of it, and one outside into it: the file reached
    // counts, by the name it was opened under when that lies below the root.
    if (Below(name)) {
      const auto inode = static_cast<std::uint64_t>(st.st_ino);
      const bool made = !existed && (flags & O_CREAT) != 0;
      if (made) recording->numbers[inode] = kMadeFile | ++recording->made;
      recording->descriptors[fd] = {NumberOf(inode), name, S_ISDIR(st.st_mode)};
      if (made) Note(FileOperation::Kind::create, NumberOf(inode), name);
    }
  }
  errno = error;
  return fd;
}

int Open(const char* path, int flags, mode_t mode) {
  return OpenRelative(AT_FDCWD, path, flags, mode);
}
int Openat(int folder, const char* path, int flags, mode_t mode) {
  return OpenRelative(folder, path, flags, mode);
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  const Opened* file = Reached(fd);
  const off_t at = file != nullptr ? kSystemCalls.lseek(fd, 0, SEEK_CUR) : 0;
  const ssize_t n = kSystemCalls.write(fd, data, size);
  if (n > 0 && file != nullptr) {
    const int error = errno;
    Note(FileOperation::Kind::write, file->inode, {}, {}, static_cast<std::uint64_t>(at),
         std::string(static_cast<const char*>(data), static_cast<std::size_t>(n)));
    errno = error;
  }
  return n;
}

ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  const ssize_t n = kSystemCalls.pwrite(fd, data, size, offset);
  if (const Opened* file = Reached(fd); n > 0 && file != nullptr) {
    const int error = errno;
    Note(FileOperation::Kind::write, file->inode, {}, {}, static_cast<std::uint64_t>(offset),
         std::string(static_cast<const char*>(data), static_cast<std::size_t>(n)));
    errno = error;
  }
  return n;
}

int Ftruncate(int fd, off_t size) {
  const int rc = kSystemCalls.ftruncate(fd, size);
  if (const Opened* file = Reached(fd); rc == 0 && file != nullptr) {
    Note(FileOperation::Kind::resize, file->inode, {}, {}, static_cast<std::uint64_t>(size));
  }
  return rc;
}

// A sync is noted once it returned: what it forced is on the disk from then on.
int Synced(int fd, int rc) {
  if (const Opened* file = Reached(fd); rc == 0 && file != nullptr) {
    if (file->folder) {
      Note(FileOperation::Kind::syncFolder, 0, file->path);
    } else {
      Note(FileOperation::Kind::syncFile, file->inode, {});
    }
  }
  return rc;
}

int Fsync(int fd) { return Synced(fd, kSystemCalls.fsync(fd)); }
int Fdatasync(int fd) { return Synced(fd, kSystemCalls.fdatasync(fd)); }

int Rename(const char* from, const char* to) {
  const int rc = kSystemCalls.rename(from, to);
  const std::string source = Absolute(from);
  const std::string target = Absolute(to);
  if (rc == 0 && (Below(source) || Below(target))) {
    Note(FileOperation::Kind::rename, 0, source, target);
  }
  return rc;
}

int Unlink(const char* path) {
  const int rc = kSystemCalls.unlink(path);
  const std::string name = Absolute(path);
  if (rc == 0 && Below(name)) Note(FileOperation::Kind::remove, 0, name);
  return rc;
}

int Renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  const int rc = kSystemCalls.renameat(fromFolder, from, toFolder, to);
  const std::string source = Absolute(from, fromFolder);
  const std::string target = Absolute(to, toFolder);
  if (rc == 0 && (Below(source) || Below(target))) {
    Note(FileOperation::Kind::rename, 0, source, target);
  }
  return rc;
}

int Unlinkat(int folder, const char* path, int flags) {
  const int rc = kSystemCalls.unlinkat(folder, path, flags);
  const std::string name = Absolute(path, folder);
  if (rc == 0 && Below(name)) Note(FileOperation::Kind::remove, 0, name);
  return rc;
}

void Forget(int fd) {
  recording->descriptors.erase(fd);
  recording->folders.erase(fd);
}

int Close(int fd) {
  Forget(fd);
  return kSystemCalls.close(fd);
}

int CloseFolder(int fd) {
  Forget(fd);
  return kSystemCalls.closeFolder(fd);
}

// A DIR owns its descriptor from here on: closedir releases it.
DIR* Fdopendir(int fd) {
  DIR* folder = kSystemCalls.fdopendir(fd);
  if (folder != nullptr) Forget(fd);
  return folder;
}

}  // namespace

FileOperationRecorder::FileOperationRecorder(std::string root, std::function<std::size_t()> shown) {
  if (root.empty() || root.back() != '/') root += '/';
  recording = new Recording;
  recording->root = std::move(root);
  recording->shown = std::move(shown);
  SystemCalls calls = kSystemCalls;
  calls.open = Open;
  calls.openat = Openat;
  calls.renameat = Renameat;
  calls.unlinkat = Unlinkat;
  calls.closeFolder = CloseFolder;
  calls.fdopendir = Fdopendir;
  calls.write = Write;
  calls.pwrite = Pwrite;
  calls.ftruncate = Ftruncate;
  calls.fsync = Fsync;
  calls.fdatasync = Fdatasync;
  calls.rename = Rename;
  calls.unlink = Unlink;
  calls.close = Close;
  systemCalls = calls;
}

FileOperationRecorder::~FileOperationRecorder() {
  systemCalls = kSystemCalls;
  delete recording;
  recording = nullptr;
}

const std::vector<FileOperation>& FileOperationRecorder::operations() const {
  return recording->operations;
}

std::uint64_t FileOperationRecorder::FileNumber(std::uint64_t inode) const {
  return NumberOf(inode);
}

}  // namespace amassor::testing
