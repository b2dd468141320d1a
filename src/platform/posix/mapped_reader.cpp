// POSIX side of mapped_reader.h. Windows of kMappedWindowSize are mapped read-only together
// with the page after them (the slack) and unmapped behind, so the memory in use stays small
// whatever the file's size. The file's last page is read into a zero-padded buffer
// (its slack could lie past the mapping), and so is every file that cannot be mapped. A page
// of a mapping that lies past the file's end, because another program shortened the file,
// raises SIGBUS when touched: a handler installed only while this runs jumps back to the window
// being visited, and the reading reports a read fault. Any other SIGBUS goes to the handler
// that was installed before (the terminal's restore, a sanitizer's report, the default).
#include "platform/mapped_reader.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/posix/system_calls.h"

namespace amassor {

namespace {

// Where the handler jumps to, and the mapping whose faults are this reader's.
struct FaultGuard {
  sigjmp_buf* volatile jump = nullptr;
  volatile std::uintptr_t begin = 0;
  volatile std::uintptr_t end = 0;
};
FaultGuard g_guard;
bool g_mapping = true;
// The SIGBUS action in place before the reader's own, for faults that are not the reader's.
struct sigaction g_earlier {};

void OnBusError(int signo, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  sigjmp_buf* jump = g_guard.jump;
  const bool fault = info->si_code > 0;  // raised by the hardware, not sent
  if (fault && jump != nullptr && at >= g_guard.begin && at < g_guard.end) siglongjmp(*jump, 1);
  // Not a fault of the window: the earlier action takes it, as if this handler were not there.
  // A fault is met again when the instruction reruns; a sent signal is sent again.
  (void)sigaction(SIGBUS, &g_earlier, nullptr);
  if (!fault) (void)raise(signo);
}

// Installs the SIGBUS handler for its lifetime and puts the earlier one back.
class BusErrorCatcher {
 public:
  BusErrorCatcher() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGBUS, &action, &g_earlier) == 0;
  }
  ~BusErrorCatcher() {
    g_guard.jump = nullptr;
    if (installed_) (void)sigaction(SIGBUS, &g_earlier, nullptr);
  }
  BusErrorCatcher(const BusErrorCatcher&) = delete;
  BusErrorCatcher& operator=(const BusErrorCatcher&) = delete;
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

class Mapping {
 public:
  Mapping(void* at, std::size_t size) : at_(at), size_(size) {}
  ~Mapping() { (void)::munmap(at_, size_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

 private:
  void* at_;
  std::size_t size_;
};

// Lets the visitor see a mapped window [window.data, mapEnd is the mapping's end). False when
// its bytes vanished (SIGBUS); goOn gets the visitor's answer otherwise.
bool VisitMapped(WindowVisitor& visitor, const ReadWindow& window, const unsigned char* mapEnd,
                 bool& goOn) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    g_guard.jump = nullptr;
    return false;
  }
  g_guard.begin = reinterpret_cast<std::uintptr_t>(window.data);
  g_guard.end = reinterpret_cast<std::uintptr_t>(mapEnd);
  g_guard.jump = &jump;
  goOn = visitor.Visit(window);
  g_guard.jump = nullptr;
  return true;
}

}  // namespace

IoResult ReadInWindows(File& file, WindowVisitor& visitor, std::uint64_t limit) {
  if (!file.isOpen()) return kIoInvalidHandle;
  const int fd = static_cast<int>(file.nativeHandle());
  std::uint64_t offset = 0;
  struct stat st {};
  const long page = ::sysconf(_SC_PAGESIZE);
  const bool statted = RetryOnInterrupt([&] { return systemCalls.fstat(fd, &st); }) == 0;
  const bool positioned = !statted || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  // A regular file is read as far as its size now, whatever is appended to it meanwhile. One
  // that reports no size (the kernel's files under /proc and /sys) is read to its end.
  const bool sized = statted && S_ISREG(st.st_mode) && st.st_size > 0;
  const std::uint64_t end =
      sized ? std::min(static_cast<std::uint64_t>(st.st_size), limit) : limit;
  if (g_mapping && sized && end > 0 && page > 0 &&
      kMappedWindowSize % static_cast<std::size_t>(page) == 0) {
    const auto pageSize = static_cast<std::uint64_t>(page);
    // Up to the start of the last page; each window's next page is mapped with it. The slack
    // after the last mapped window stays before `end`: past it lie bytes that are not read
    // (appended since), where the buffer gives zeros.
    const std::uint64_t mappedEnd = end > kWindowSlack ? (end - kWindowSlack) / pageSize * pageSize : 0;
    if (mappedEnd > 0) {
      BusErrorCatcher catcher;
      while (catcher.installed() && offset < mappedEnd) {
        const auto windowSize =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMappedWindowSize, mappedEnd - offset));
        const std::size_t mapSize = windowSize + static_cast<std::size_t>(page);
        void* at = RetryOnInterrupt([&] {
          return systemCalls.mmap(nullptr, mapSize, PROT_READ, MAP_SHARED, fd,
                                  static_cast<off_t>(offset));
        });
        if (at == MAP_FAILED) break;  // a file system without mappings: read the rest
        const Mapping mapping(at, mapSize);
        (void)::madvise(at, mapSize, MADV_SEQUENTIAL);
        const auto* data = static_cast<const unsigned char*>(at);
        bool goOn = true;
        if (!VisitMapped(visitor, {data, windowSize, false}, data + mapSize, goOn)) {
          return kIoReadFault;
        }
        if (!goOn) return kIoOk;
        offset += windowSize;
      }
    }
  }
  return ReadInBuffer(file, offset, end, positioned, visitor);
}

void SetFileMappingForTesting(bool enabled) { g_mapping = enabled; }

}  // namespace amassor
