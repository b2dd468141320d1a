// The sweep of temporary settings files that runs killed while saving left behind.
#pragma once

#include "platform/files.h"

namespace amassor {

// Removes every temporary settings file beside the walked settings file: only names made as
// CreateTempIn makes them (a collection named "Amassor.INI.old.tmp" stays). The caller holds
// the settings lock: no other run is saving, so each of them was left by a run that was killed.
void SweepTemporarySettings(const WalkedName& where);

}  // namespace amassor
