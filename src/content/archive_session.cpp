// The libarchive object of one reading (content/archive_session.h).
#include "content/archive_session.h"

namespace amassor {

bool ArchiveSession::Charge(std::size_t bytes) {
  if (!ArchiveMemory::Take(bytes)) return false;
  charged += bytes;
  return true;
}

ArchiveError ArchiveSession::Judged(ArchiveError error) {
  if (error != ArchiveError::kReadFault && error != ArchiveError::kNoMember &&
      error != ArchiveError::kDamaged && error != ArchiveError::kMethod &&
      error != ArchiveError::kNoMemory) {
    return error;
  }
  if (ArchiveMemory::refusedForEnd()) progress.Check();
  if (ArchiveMemory::refusedForBudget()) return ArchiveError::kNoMemory;
  return error;
}

void ArchiveSession::Close() {
  // After a jump out of libarchive the archive is freed (the string that could not grow is
  // left empty and whole) but never used again.
  struct archive* const reading = a;
  a = nullptr;
  if (reading == nullptr) return;
  const bool wasBroken = broken;
  broken = false;
  Guarded([reading] { return archive_read_free(reading); }, ARCHIVE_FATAL);
  broken = broken || wasBroken;
}

}  // namespace amassor
