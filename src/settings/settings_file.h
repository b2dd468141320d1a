// The settings file: one line holding the encoded settings record, then CR LF.
#pragma once

#include <string_view>

#include "console/console.h"
#include "settings/run_rec.h"

namespace amassor {

// Fills the record from the settings file; false (record untouched) when the file is missing,
// of another version or damaged, after telling the user for the last two.
bool LoadSettings(Console& console, std::string_view settingsPath, RunRec& record);

// Writes the record to the settings file, replacing it atomically; shows nothing. Returns
// whether the file was written. The record is not changed.
bool SaveSettings(std::string_view settingsPath, const RunRec& record);

}  // namespace amassor
