// The running program as the system knows it.
#pragma once

#include <cstdint>

namespace amassor {

// The program's process id, which no other running program has.
std::uint64_t CurrentProcessId();

// Makes every large block the C library's allocator hands out its own mapping, given back to
// the system when freed, so that what a reader frees leaves the process's memory at once
// (glibc otherwise keeps freed blocks of up to 32 MiB in its heap after the first large free).
// Idempotent; does nothing where the allocator has no such setting.
void ReturnLargeBlocksAtOnce();

// Lowers the limit on the process's data (its heap and private mappings) to `bytes`, where it is
// higher and the system has such a limit: allocations past it fail. Never raises it.
void LimitDataTo(std::uint64_t bytes);

// While one lives, the calling thread's character set is UTF-8 (POSIX: the C.UTF-8 locale's
// LC_CTYPE for this thread only; Windows: nothing changes, its libraries convert through
// UTF-16). Archive readers convert member names into the locale's character set, and the C
// locale the program runs in has no form for any non-ASCII name.
class Utf8CharacterSet {
 public:
  Utf8CharacterSet();
  ~Utf8CharacterSet();
  Utf8CharacterSet(const Utf8CharacterSet&) = delete;
  Utf8CharacterSet& operator=(const Utf8CharacterSet&) = delete;

 private:
  void* previous_ = nullptr;
};

}  // namespace amassor
