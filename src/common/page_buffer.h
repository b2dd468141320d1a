// A heap buffer aligned to a memory page, for reading and writing large blocks: the kernel
// copies to and from the page cache fastest when a buffer lies like the file's bytes in a page.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace amassor {

// The page size the buffers are aligned to (the smallest page of the systems we run on).
inline constexpr std::size_t kPageSize = 4096;

struct PageAlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{kPageSize}); }
};
using PageAlignedBuffer = std::unique_ptr<unsigned char[], PageAlignedDelete>;

// A buffer of `size` bytes (uninitialised) starting on a page boundary; throws std::bad_alloc.
inline PageAlignedBuffer NewPageAligned(std::size_t size) {
  return PageAlignedBuffer(
      static_cast<unsigned char*>(::operator new[](size, std::align_val_t{kPageSize})));
}

}  // namespace amassor
