// Whether a name still names an open file, and the erase of a file a run made and left empty.
#include "dialogue/named_file.h"

#include <cstdint>

namespace amassor {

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
  if (file.Size(size) != kIoOk || size != 0 || CheckStillNamed(name, file) != kIoOk) return false;
  return EraseFile(name) == kIoOk;
}

}  // namespace amassor
