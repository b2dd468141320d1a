// The running program on POSIX.
#include "platform/process.h"

#include <locale.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace amassor {

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

void LimitDataTo(std::uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bytes) return;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  (void)::setrlimit(RLIMIT_DATA, &limit);
}

void ReturnLargeBlocksAtOnce() {
#if defined(__GLIBC__)
  // A fixed threshold (glibc's default start) turns its dynamic raising off.
  static const bool set = ::mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
  (void)set;
#endif
}

namespace {

// Made once and kept: C.UTF-8 is built into the C library, so it exists on a bare system.
locale_t Utf8Locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

Utf8CharacterSet::Utf8CharacterSet() {
  const locale_t utf8 = Utf8Locale();
  if (utf8 != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8);
}

Utf8CharacterSet::~Utf8CharacterSet() {
  if (previous_ != nullptr) ::uselocale(static_cast<locale_t>(previous_));
}

}  // namespace amassor
