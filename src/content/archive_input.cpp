// The dropped file's bytes for libarchive (content/archive_input.h).
#include "content/archive_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace amassor {

la_ssize_t ReadArchiveInput(struct archive* a, void* data, const void** block) {
  auto* in = static_cast<ArchiveInput*>(data);
  std::size_t got = 0;
  // Never past the size the file had when it was first opened: a file still being written (or
  // the collection of a drop that feeds this one) is read as it was then.
  const std::uint64_t left = in->size - in->offset;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kArchiveReadSize));
  const IoResult code =
      want == 0 ? kIoOk : in->file->ReadAt(in->offset, in->buffer.get(), want, got);
  if (code != kIoOk) {
    in->code = code;
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  if (in->gzip != nullptr) {
    if (in->offset == in->gzipAt) {
      in->gzip->Feed(in->buffer.get(), got);
      in->gzipAt += got;
    } else {
      in->gzip = nullptr;
    }
  }
  in->offset += got;
  *block = in->buffer.get();
  return static_cast<la_ssize_t>(got);
}

la_int64_t SkipArchiveInput(struct archive*, void* data, la_int64_t request) {
  // libarchive asks for no skip of less than one byte (it stops at a negative request and
  // answers one of none itself).
  auto* in = static_cast<ArchiveInput*>(data);
  const std::uint64_t left = in->size - in->offset;
  const std::uint64_t skip = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
  in->offset += skip;
  return static_cast<la_int64_t>(skip);
}

la_int64_t SeekArchiveInput(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* in = static_cast<ArchiveInput*>(data);
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<la_int64_t>(in->offset);
  if (whence == SEEK_END) base = static_cast<la_int64_t>(in->size);
  const la_int64_t to = base + offset;
  // The guard of the size bound: a position before the start or past the size is refused, so
  // that the reads and skips above, which count from the position, never pass the size.
  // libarchive refuses such a position itself before it asks (it seeks only within the size
  // this callback told it), so this fires only if it ever did not.
  if (to < 0 || static_cast<std::uint64_t>(to) > in->size) return ARCHIVE_FATAL;
  in->offset = static_cast<std::uint64_t>(to);
  return to;
}

}  // namespace amassor
