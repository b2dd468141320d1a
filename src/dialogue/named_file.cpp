// Whether a name still names an open file, and the erase of a file a run made and left empty
// (with the name walked as the file was opened, every link judged).
#include "dialogue/named_file.h"

#include <cstdint>

namespace amassor {

namespace {

// Walks the name (every link judged, as the file was opened) and looks at what its entry names
// now: kIoFileNotFound when nothing does, or the path to it went.
IoResult WalkToNamed(std::string_view name, WalkedName& where, FileIdentity& named) {
  const IoResult walked = WalkName(name, true, where);
  if (walked == kIoPathNotFound || walked == kIoFileNotFound) return kIoFileNotFound;
  if (walked != kIoOk) return walked;
  if (!where.exists()) return kIoFileNotFound;
  const IoResult looked = EntryIdentity(where, named);
  if (looked == kIoPathNotFound) return kIoFileNotFound;
  return looked;
}

}  // namespace

IoResult CheckStillNamed(std::string_view name, File& file) {
  FileIdentity named;
  FileIdentity opened;
  const IoResult looked = NameIdentity(name, named);
  if (looked == kIoPathNotFound) return kIoFileNotFound;
  if (looked != kIoOk) return looked;
  const IoResult identified = file.Identity(opened);
  if (identified != kIoOk) return identified;
  return named == opened ? kIoOk : kIoFileNotFound;
}

bool EraseIfStillOursAndEmpty(std::string_view name, File& file) {
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk || size != 0) return false;
  WalkedName where;
  FileIdentity named;
  FileIdentity opened;
  if (WalkToNamed(name, where, named) != kIoOk || file.Identity(opened) != kIoOk ||
      named != opened) {
    return false;
  }
  // Erased in the folder the identity was looked at in, not by the name again.
  return EraseIn(where, where.entry()) == kIoOk;
}

}  // namespace amassor
