// The sweep of stale temporary settings files.
#include "settings/temporary_sweep.h"

#include <string>
#include <vector>

namespace amassor {
namespace {

// Whether an entry of the settings folder is a temporary settings file as CreateTempIn names
// them: the settings file's name, ".", a number, maybe "-" and a second number, ".tmp".
// Nothing else is taken for one (a collection named "Amassor.INI.old.tmp" is the user's).
bool IsTemporarySettingsName(std::string_view entry, std::string_view settingsName) {
  if (entry.size() <= settingsName.size() + 1 ||
      entry.substr(0, settingsName.size()) != settingsName || entry[settingsName.size()] != '.') {
    return false;
  }
  std::string_view rest = entry.substr(settingsName.size() + 1);
  constexpr std::string_view kSuffix = ".tmp";
  if (rest.size() <= kSuffix.size() || rest.substr(rest.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  rest.remove_suffix(kSuffix.size());
  const auto isNumber = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return isNumber(rest);
  return isNumber(rest.substr(0, dash)) && isNumber(rest.substr(dash + 1));
}

}  // namespace

void SweepTemporarySettings(const WalkedName& where) {
  std::vector<std::string> names;
  if (ListWalkedFolder(where, names) != kIoOk) return;
  for (const std::string& name : names) {
    if (IsTemporarySettingsName(name, where.entry())) (void)EraseIn(where, name);
  }
}

}  // namespace amassor
