// The program's path helpers, over the platform's path separator.
#include "run/paths.h"

#include <string>

#include "dialogue/string_utilities.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "run/refusals.h"
#include "settings/settings_lock.h"

namespace amassor {

int LastSeparator(std::string_view path) {
  const std::size_t at = path.rfind(kPathSeparator);
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string DirectoryOf(std::string_view path) {
  return std::string(path.substr(0, static_cast<std::size_t>(LastSeparator(path))));
}

std::string FileNameOf(std::string_view path) {
  return std::string(path.substr(static_cast<std::size_t>(LastSeparator(path))));
}

std::string JoinOrRefuse(Console& console, const char* which, std::string_view a,
                         std::string_view b) {
  std::string joined(a);
  joined += b;
  RefuseUnlessFits(console, which, joined);
  return joined;
}

std::string InProgramFolder(Console& console, const RunState& state, std::string_view name) {
  if (state.programDirectory.empty() || IsAbsoluteName(name)) return std::string(name);
  return JoinOrRefuse(console, kDestinationName, state.programDirectory, name);
}

bool SameName(std::string_view a, std::string_view b) {
  if (!kFileNamesIgnoreCase) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  }
  return true;
}

namespace {

// Whether name names the file `own` (the same file, or while there is none, the same name).
bool NamesFile(std::string_view own, std::string_view name) {
  FileIdentity ownIdentity;
  FileIdentity named;
  if (NameIdentity(own, ownIdentity) == kIoOk) {
    return NameIdentity(name, named) == kIoOk && named == ownIdentity;
  }
  return SameName(name, own);
}

}  // namespace

bool InProgramsOwnFolder(const RunState& state, std::string_view name) {
  if (state.programDirectory.empty()) return false;
  if (LastSeparator(name) == 0) return true;
  const std::string folder =
      IsAbsoluteName(name) ? DirectoryOf(name) : state.programDirectory + DirectoryOf(name);
  if (SameName(folder, state.programDirectory)) return true;
  FileIdentity own;
  FileIdentity named;
  return NameIdentity(state.programDirectory, own) == kIoOk &&
         NameIdentity(folder, named) == kIoOk && named == own;
}

std::string StoredDestination(const RunState& state, std::string_view name) {
  return InProgramsOwnFolder(state, name) ? FileNameOf(name) : std::string(name);
}

bool NamesAProgramFile(const RunState& state, std::string_view name) {
  if (NamesFile(state.settingsPath, name)) return true;
  // The program file itself: on Linux a running program can be erased (the set-up's
  // overwrite would delete it), and no run could ever append to it.
  if (!state.programPath.empty() && NamesFile(state.programPath, name)) return true;
  return kFolderLockIsAFile &&
         NamesFile(state.programDirectory + std::string(kSettingsLockFileName), name);
}

}  // namespace amassor
