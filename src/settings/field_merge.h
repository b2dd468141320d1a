// The merge of a run's changes onto the settings as another run may have stored them meanwhile:
// only the fields the run decided or changed are taken from it.
#pragma once

#include "settings/run_rec.h"

namespace amassor {

// The fields a run may change, as a set of bits.
enum SettingsField : unsigned {
  kFieldDestination = 1u << 0,
  kFieldDestinationExists = 1u << 1,
  kFieldExistingChoice = 1u << 2,
  kFieldBypassPrompts = 1u << 3,
  kFieldSetupDone = 1u << 4,
  kFieldFlashTime = 1u << 5,
};
// What a completed set-up decides, whatever the file held.
inline constexpr unsigned kSetUpFields = kFieldDestination | kFieldDestinationExists |
                                         kFieldExistingChoice | kFieldBypassPrompts |
                                         kFieldSetupDone;

// The settings `stored` (as the file holds them now) with this run's changes: a field is taken
// from `record` when it is in `decided` (the run's own choice), or when the run changed it
// (`record` differs from `loaded`, the settings as the run found them); a changed destination
// only while `stored` still holds the one the run found (a set-up that chose another meanwhile
// wins).
RunRec MergeSettings(const RunRec& stored, const RunRec& loaded, const RunRec& record,
                     unsigned decided);

}  // namespace amassor
