// The libarchive object of one reading of a dropped archive, and its memory.
#pragma once

#include <archive.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <utility>
#include <vector>

#include "content/archive_error.h"
#include "content/archive_memory.h"
#include "copy/copy_lines.h"

namespace amassor {

// The archive object of one reading, and its memory: every call into libarchive goes through
// Guarded, and the reader's own lists are charged to the drop's budget.
struct ArchiveSession {
  CopyProgress& progress;
  struct archive* a = nullptr;
  bool broken = false;  // libarchive gave up inside a change (see Guarded)
  // Whether the last call through Guarded met a failed allocation: the C library's ENOMEM. The
  // system's libarchive reports one in its own words with no error number of its own.
  bool allocationFailed = false;
  // The reading's memory: what libarchive and its libraries take, and the lists charged here.
  ArchiveMemory::Scope memory;
  std::size_t charged = 0;

  explicit ArchiveSession(CopyProgress& p)
      : progress(p),
        memory([](void* context) { return static_cast<CopyProgress*>(context)->EndPending(); },
               &p) {}
  ~ArchiveSession() {
    Close();
    ArchiveMemory::Give(charged);
  }
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // Charges `bytes` of the reader's own lists to the budget; false when refused.
  bool Charge(std::size_t bytes);
  // Appends to a list, its growth and `extra` bytes (what the item holds) charged first.
  template <typename T>
  bool PushCharged(std::vector<T>& list, T&& item, std::size_t extra) {
    if (list.size() == list.capacity()) {
      const std::size_t had = list.capacity() * sizeof(T);
      const std::size_t capacity = std::max<std::size_t>(16, list.capacity() * 2);
      // The old and the new array are held at once while it grows.
      if (!Charge(capacity * sizeof(T))) return false;
      list.reserve(capacity);
      ArchiveMemory::Give(had);
      charged -= had;
    }
    if (!Charge(extra)) return false;
    list.push_back(std::move(item));
    return true;
  }

  // The error a failed reading gives: a refusal of the counting allocator tells why it failed
  // (libarchive then reports whatever it met). An end of the program that was pending is acted
  // on (progress.Check ends the program).
  ArchiveError Judged(ArchiveError error);

  void Close();

  // Calls into libarchive through `call`, returning `failed` where libarchive meets a failed
  // allocation it cannot go on from (its fatal internal error jumps back here). Nothing with a
  // destructor may live in `call`.
  template <typename Call>
  auto Guarded(Call&& call, decltype(call()) failed) -> decltype(call()) {
    if (broken) return failed;
    std::jmp_buf point;
    if (setjmp(point) != 0) {
      broken = true;
      return failed;
    }
    ArchiveMemory::SetReturnPoint(&point);
    errno = 0;
    const auto result = call();
    allocationFailed = errno == ENOMEM;
    ArchiveMemory::SetReturnPoint(nullptr);
    return result;
  }
};

}  // namespace amassor
