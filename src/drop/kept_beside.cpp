// The names beside a collection, and how one is told from a collection's own name.
#include "drop/kept_beside.h"

#include <algorithm>
#include <cstring>

#include "common/text_scan.h"
#include "platform/file_names.h"
#include "platform/hashing.h"

namespace amassor {
namespace {

constexpr const char* kRecordSuffix = ".undo";
constexpr const char* kLogSuffix = ".log";
// The longest name a folder entry may have on the systems we run on (bytes on POSIX; Windows
// counts UTF-16 units, never more than the bytes).
constexpr std::size_t kLongestEntryName = 255;
constexpr const char* kHashedPrefix = "Amassor-";

std::string Hex(const HashValue& hash) { return HexDigits(hash.data(), hash.size()); }

// The name of a file kept beside the collection `file` (a name in `folder`) with `suffix`.
std::string BesideName(std::string_view folder, std::string_view file, std::string_view suffix) {
  std::string name(file);
  name += suffix;
  if (name.size() > kLongestEntryName) {
    name = kHashedPrefix + Hex(Blake2bHash(file.data(), file.size())) + std::string(suffix);
  }
  return std::string(folder) + name;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "Amassor-" and 64 hexadecimal digits: a name made for a collection's long name.
bool IsHashedName(std::string_view stem) {
  const std::size_t prefix = std::strlen(kHashedPrefix);
  if (stem.size() != prefix + 2 * kHashBytes || stem.substr(0, prefix) != kHashedPrefix) {
    return false;
  }
  return std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(prefix), stem.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string UndoRecordName(File& destination) {
  std::string path;
  if (destination.RealPath(path) != kIoOk) return {};
  const std::size_t cut = path.rfind(kPathSeparator);
  if (cut == std::string::npos || cut + 1 == path.size()) return {};
  return BesideName(std::string_view(path).substr(0, cut + 1),
                    std::string_view(path).substr(cut + 1), kRecordSuffix);
}

bool IsKeptBesideCollection(std::string_view name) {
  // Where the walk of the name ends (its links followed), or the name itself where it ends in
  // nothing.
  WalkedName walked;
  std::string folder;
  std::string file;
  if (WalkName(name, true, walked) == kIoOk) {
    folder = walked.folderPath();
    file = walked.entry();
  } else {
    const std::size_t cut = name.rfind(kPathSeparator);
    folder = cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
    file = std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
  }
  for (std::string_view suffix : {std::string_view(kRecordSuffix), std::string_view(kLogSuffix)}) {
    if (!EndsWith(file, suffix) || file.size() == suffix.size()) continue;
    const std::string stem = file.substr(0, file.size() - suffix.size());
    if (IsHashedName(stem)) return true;
    FileIdentity identity;
    if (NameIdentity(folder + stem, identity) == kIoOk) return true;
  }
  return false;
}

}  // namespace amassor
