// The merge of a run's changes, field by field.
#include "settings/field_merge.h"

#include <cstdint>

namespace amassor {
namespace {

// Copies the fields named in `fields` from `from` to `to`.
void CopyFields(const RunRec& from, RunRec& to, unsigned fields) {
  // Version, escapes and terminator have no bit, so they keep the target's values. A new settings
  // field needs a line here and in ChangedFields, or its changes are dropped.
  if ((fields & kFieldDestination) != 0) to.destination = from.destination;
  if ((fields & kFieldDestinationExists) != 0) to.destinationExists = from.destinationExists;
  if ((fields & kFieldExistingChoice) != 0) to.existingChoice = from.existingChoice;
  if ((fields & kFieldBypassPrompts) != 0) to.bypassPrompts = from.bypassPrompts;
  if ((fields & kFieldSetupDone) != 0) to.setupDone = from.setupDone;
  if ((fields & kFieldFlashTime) != 0) to.flashTime = from.flashTime;
}

// The fields whose values differ between the two records.
unsigned ChangedFields(const RunRec& a, const RunRec& b) {
  unsigned changed = 0;
  // Compared as text, so leftover bytes past the name's length don't count as a change.
  if (a.destination.view() != b.destination.view()) changed |= kFieldDestination;
  if (a.destinationExists != b.destinationExists) changed |= kFieldDestinationExists;
  if (a.existingChoice != b.existingChoice) changed |= kFieldExistingChoice;
  if (a.bypassPrompts != b.bypassPrompts) changed |= kFieldBypassPrompts;
  if (a.setupDone != b.setupDone) changed |= kFieldSetupDone;
  if (static_cast<std::int16_t>(a.flashTime) != static_cast<std::int16_t>(b.flashTime)) {
    changed |= kFieldFlashTime;
  }
  return changed;
}

}  // namespace

RunRec MergeSettings(const RunRec& stored, const RunRec& loaded, const RunRec& record,
                     unsigned decided) {
  // A value changed and then set back to the loaded one counts as unchanged, so unless it is in
  // `decided` the stored value stands.
  unsigned fields = decided | ChangedFields(loaded, record);
  // With nothing decided, loaded "a.pgn", record "c.pgn" and stored "b.pgn", the destination bit
  // is cleared and "b.pgn" stays.
  if ((decided & kFieldDestination) == 0 &&
      stored.destination.view() != loaded.destination.view()) {
    fields &= ~kFieldDestination;
  }
  // Starting from `stored` keeps what another run saved in fields this run left alone.
  RunRec merged = stored;
  CopyFields(record, merged, fields);
  return merged;
}

}  // namespace amassor
