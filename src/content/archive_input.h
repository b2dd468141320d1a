// The dropped file's bytes for libarchive, through its read, skip and seek callbacks.
#pragma once

#include <archive.h>

#include <cstddef>
#include <cstdint>

#include "common/page_buffer.h"
#include "content/gzip_check.h"
#include "platform/files.h"

namespace amassor {

inline constexpr std::size_t kArchiveReadSize = 256 * 1024;

// The file's bytes for libarchive: positioned reads, so nothing is read past the file's end
// and the reader's own seeks never move a shared position.
struct ArchiveInput {
  File* file = nullptr;
  std::uint64_t size = 0;    // when the file was first opened: nothing past it is read
  std::uint64_t offset = 0;  // the position, never past `size` (the callbacks keep it so)
  IoResult code = kIoOk;
  PageAlignedBuffer buffer = NewPageAligned(kArchiveReadSize);
  // The gzip stream's own check, where the program makes it (the system's libarchive): fed
  // every byte in order; a read that is not the next one in order stops feeding it.
  GzipCheck* gzip = nullptr;
  std::uint64_t gzipAt = 0;
};

// Whether the program checks each gzip member's CRC and length itself: the static libarchive's
// reader is patched to (scripts/archive-libs/), the system's is not.
#if defined(AMASSOR_SYSTEM_LIBARCHIVE)
inline constexpr bool kProgramChecksGzip = true;
#else
inline constexpr bool kProgramChecksGzip = false;
#endif

// libarchive's callbacks over an ArchiveInput, its callback data.
la_ssize_t ReadArchiveInput(struct archive* a, void* data, const void** block);
la_int64_t SkipArchiveInput(struct archive* a, void* data, la_int64_t request);
la_int64_t SeekArchiveInput(struct archive* a, void* data, la_int64_t offset, int whence);

}  // namespace amassor
