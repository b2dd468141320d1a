// Placeholder: replaced by the real settings file.
#include "settings/settings_file.h"

namespace amassor {

bool LoadSettings(Console&, std::string_view, RunRec&) { return false; }
bool SaveSettings(std::string_view, const RunRec&) { return true; }

}  // namespace amassor
