// A file system in memory (FUSE) that keeps, across a power cut, only what was synced: a file's
// bytes as its last fsync or fdatasync left them, a folder's entries as its last fsync left them
// (folders themselves are kept from their making). SIGUSR1 is the power cut: everything else is
// dropped at once, and what the mount shows from then on is what the disk would hold after it.
// Nothing is cached by the kernel (direct I/O, no attribute or entry caching), so the next
// reader sees the state after the cut.
//
//   synced_only_fs MOUNTPOINT        (runs in the foreground until unmounted)
// Built where libfuse 3 is there; the power-cut test uses it where the machine has /dev/fuse.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Node {
  bool folder = false;
  std::string bytes;        // as written
  std::string syncedBytes;  // as the last sync left them
  mode_t mode = 0644;
};
using NodePtr = std::shared_ptr<Node>;

std::mutex lock;
std::map<std::string, NodePtr> names;        // path -> node, as the file system shows it now
std::map<std::string, NodePtr> syncedNames;  // the entries as the folders' syncs left them
volatile sig_atomic_t cutPending = 0;

std::string FolderOf(const std::string& path) {
  const std::size_t at = path.rfind('/');
  return at == 0 ? "/" : path.substr(0, at);
}

// The power cut, made at the next operation after the signal.
void CutIfPending() {
  if (!cutPending) return;
  cutPending = 0;
  names = syncedNames;
  for (auto& [name, node] : names) node->bytes = node->syncedBytes;
}

NodePtr Find(const char* path) {
  CutIfPending();
  const auto it = names.find(path);
  return it == names.end() ? nullptr : it->second;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  NodePtr node = fi != nullptr && fi->fh != 0 ? *reinterpret_cast<NodePtr*>(fi->fh) : Find(path);
  if (node == nullptr) return -ENOENT;
  std::memset(st, 0, sizeof *st);
  st->st_mode = (node->folder ? S_IFDIR : S_IFREG) | node->mode;
  st->st_nlink = 1;
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
  st->st_size = static_cast<off_t>(node->bytes.size());
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  std::lock_guard<std::mutex> hold(lock);
  if (Find(path) == nullptr) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  const std::string folder = path;
  for (const auto& [name, node] : names) {
    if (name != "/" && FolderOf(name) == folder) {
      fill(buffer, name.substr(name.rfind('/') + 1).c_str(), nullptr, 0,
           static_cast<fuse_fill_dir_flags>(0));
    }
  }
  return 0;
}

int MakeFolder(const char* path, mode_t mode) {
  std::lock_guard<std::mutex> hold(lock);
  if (Find(path) != nullptr) return -EEXIST;
  auto node = std::make_shared<Node>();
  node->folder = true;
  node->mode = mode & 07777;
  names[path] = node;
  syncedNames[path] = node;
  return 0;
}

NodePtr* Handle(const NodePtr& node) { return new NodePtr(node); }

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  if (Find(path) != nullptr) return -EEXIST;
  if (Find(FolderOf(path).c_str()) == nullptr) return -ENOENT;
  auto node = std::make_shared<Node>();
  node->mode = mode & 07777;
  names[path] = node;
  fi->fh = reinterpret_cast<std::uint64_t>(Handle(node));
  fi->direct_io = 1;
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  NodePtr node = Find(path);
  if (node == nullptr) return -ENOENT;
  if ((fi->flags & O_TRUNC) != 0) node->bytes.clear();
  fi->fh = reinterpret_cast<std::uint64_t>(Handle(node));
  fi->direct_io = 1;
  return 0;
}

int Release(const char*, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  delete reinterpret_cast<NodePtr*>(fi->fh);
  return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  CutIfPending();
  const std::string& bytes = (*reinterpret_cast<NodePtr*>(fi->fh))->bytes;
  if (static_cast<std::size_t>(offset) >= bytes.size()) return 0;
  const std::size_t n = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, bytes.data() + offset, n);
  return static_cast<int>(n);
}

int Write(const char*, const char* data, std::size_t size, off_t offset, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  CutIfPending();
  std::string& bytes = (*reinterpret_cast<NodePtr*>(fi->fh))->bytes;
  const auto at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + size) bytes.resize(at + size);
  bytes.replace(at, size, data, size);
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  NodePtr node = fi != nullptr && fi->fh != 0 ? *reinterpret_cast<NodePtr*>(fi->fh) : Find(path);
  if (node == nullptr) return -ENOENT;
  node->bytes.resize(static_cast<std::size_t>(size));
  return 0;
}

int Unlink(const char* path) {
  std::lock_guard<std::mutex> hold(lock);
  if (Find(path) == nullptr) return -ENOENT;
  names.erase(path);
  return 0;
}

int Rename(const char* from, const char* to, unsigned int flags) {
  std::lock_guard<std::mutex> hold(lock);
  NodePtr node = Find(from);
  if (node == nullptr) return -ENOENT;
  if ((flags & RENAME_NOREPLACE) != 0 && names.count(to) != 0) return -EEXIST;
  if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0) return -EINVAL;
  names.erase(from);
  names[to] = node;
  return 0;
}

int Sync(const char*, int, fuse_file_info* fi) {
  std::lock_guard<std::mutex> hold(lock);
  CutIfPending();
  NodePtr& node = *reinterpret_cast<NodePtr*>(fi->fh);
  node->syncedBytes = node->bytes;
  return 0;
}

int SyncFolder(const char* path, int, fuse_file_info*) {
  std::lock_guard<std::mutex> hold(lock);
  CutIfPending();
  const std::string folder = path;
  for (auto it = syncedNames.begin(); it != syncedNames.end();) {
    const bool child = it->first != "/" && FolderOf(it->first) == folder && !it->second->folder;
    it = child && names.count(it->first) == 0 ? syncedNames.erase(it) : std::next(it);
  }
  for (const auto& [name, node] : names) {
    if (name != "/" && FolderOf(name) == folder) syncedNames[name] = node;
  }
  return 0;
}

int Change(const char*, mode_t, fuse_file_info*) { return 0; }
int Own(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }
int Times(const char*, const struct timespec*, fuse_file_info*) { return 0; }
int Flush(const char*, fuse_file_info*) { return 0; }

void* Init(fuse_conn_info*, fuse_config* config) {
  config->direct_io = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->kernel_cache = 0;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto root = std::make_shared<Node>();
  root->folder = true;
  root->mode = 0755;
  names["/"] = root;
  syncedNames["/"] = root;
  struct sigaction cut {};
  cut.sa_handler = [](int) { cutPending = 1; };
  sigaction(SIGUSR1, &cut, nullptr);
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.mkdir = MakeFolder;
  ops.create = Create;
  ops.open = Open;
  ops.release = Release;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  ops.unlink = Unlink;
  ops.rename = Rename;
  ops.fsync = Sync;
  ops.fsyncdir = SyncFolder;
  ops.chmod = Change;
  ops.chown = Own;
  ops.utimens = Times;
  ops.flush = Flush;
  ops.init = Init;
  char* fuseArgs[] = {argv[0],
                      const_cast<char*>("-f"),
                      const_cast<char*>("-s"),
                      const_cast<char*>("-o"),
                      const_cast<char*>("default_permissions"),
                      argv[1]};
  return fuse_main(6, fuseArgs, &ops, nullptr);
}
