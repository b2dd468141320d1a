// Defaults and cleaning of the settings record.
#include "settings/run_rec.h"

#include <algorithm>
#include <cstring>

namespace amassor {

void DefaultSettings(RunRec& record) noexcept {
  std::memset(RecordBytes(record), 0, sizeof record);
  record.version = kVersionMark;
  record.destination = kDefaultDestination;
  record.existingChoice = 'A';
  record.bypassPrompts = 0;
  record.setupDone = 0;
  record.flashTime = 20;
}

namespace {
// Copies a stored string field into a zeroed field of the same capacity, cutting a length byte
// that is larger than the capacity.
template <int N>
void CopyStringField(const ShortString<N>& from, ShortString<N>& to) noexcept {
  const int n = std::min<int>(from.length, N);
  to.length = static_cast<std::uint8_t>(n);
  std::memcpy(to.chars, from.chars, static_cast<std::size_t>(n));
}
}  // namespace

void CleanSettings(RunRec& record) noexcept {
  RunRec scratch;
  std::memset(RecordBytes(scratch), 0, sizeof scratch);
  CopyStringField(record.version, scratch.version);
  CopyStringField(record.destination, scratch.destination);
  scratch.destinationExists = record.destinationExists;
  scratch.existingChoice = record.existingChoice;
  scratch.bypassPrompts = record.bypassPrompts;
  scratch.setupDone = record.setupDone;
  scratch.flashTime = record.flashTime;
  std::memcpy(RecordBytes(record), RecordBytes(scratch), sizeof record);
}

}  // namespace amassor
