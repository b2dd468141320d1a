// Reading back what an append wrote, page part by page part, as its record proved it.
#include "drop/take_back_record.h"

#include <algorithm>
#include <cstring>

#include "common/page_buffer.h"
#include "drop/undo_record_bytes.h"

namespace amassor {
namespace {

using undo_bytes::Checksum;
using undo_bytes::Combine;
using undo_bytes::ForEachPagePart;
using undo_bytes::kFirstBytes;
using undo_bytes::kPage;

}  // namespace

IoResult ReadBackAppended(File& file, std::uint64_t length, UndoRecord& record,
                          std::uint64_t& sum) {
  const std::uint64_t kept = record.keptLength;
  if (length < kept) return kIoReadFault;
  // The write under way: the last pages, as many as a record proves, from a page boundary (or
  // the kept length).
  const std::uint64_t lastPage = length > kept ? (length - 1) / kPage : kept / kPage;
  const std::uint64_t firstProven =
      lastPage >= kProvenPages - 1 ? lastPage - (kProvenPages - 1) : 0;
  record.writtenLength = std::max(kept, firstProven * kPage);
  record.boundLength = length;
  record.firstLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(length - kept, kFirstBytes));
  std::memset(record.first, 0, sizeof record.first);
  std::fill(std::begin(record.pages), std::end(record.pages), 0);
  record.pageCount = 0;
  record.earlierSum = 0;
  sum = 0;
  // Read in large pieces, each ending at a page boundary, then taken page part by page part.
  constexpr std::size_t kPiece = 256 * kPageSize;
  PageAlignedBuffer buffer = NewPageAligned(kPiece);
  for (std::uint64_t at = kept; at < length;) {
    const std::uint64_t end = std::min(length, (at / kPiece + 1) * kPiece);
    const auto size = static_cast<std::size_t>(end - at);
    for (std::size_t done = 0; done < size;) {
      std::size_t got = 0;
      const IoResult code = file.ReadAt(at + done, buffer.get() + done, size - done, got);
      if (code != kIoOk) return code;
      if (got == 0) return kIoReadFault;  // shorter than it was
      done += got;
    }
    if (at == kept) std::memcpy(record.first, buffer.get(), record.firstLength);
    ForEachPagePart(at, end, [&](std::size_t, std::uint64_t from, std::uint64_t to) {
      const std::uint64_t part =
          Checksum(buffer.get() + (from - at), static_cast<std::size_t>(to - from));
      sum = Combine(sum, part);
      if (from < record.writtenLength) {
        record.earlierSum = Combine(record.earlierSum, part);
      } else {
        record.pages[record.pageCount++] = part;
      }
    });
    at = end;
  }
  return kIoOk;
}

}  // namespace amassor
