// What a zip's central directory tells before anything is decoded: the names in code page 437
// and a PPMd model over the limit.
#pragma once

#include <set>
#include <string>

#include "platform/files.h"

namespace amassor {

// What a zip's central directory tells before anything is decoded.
struct ZipDirectoryFacts {
  // The names (as their bytes) of the members that are neither flagged UTF-8 nor carry a UTF-8
  // form of their own (the 0x7075 extra field) and are not ASCII: those in code page 437, the
  // format's default.
  std::set<std::string> cp437;
  // A PPMd member (method 98) whose parameters ask for a model over kMaxDeclaredWindow.
  bool ppmdOverLimit = false;
};

// Reads the central directory once (at most 64 MiB of it); nothing is told when
// it cannot be found or read.
ZipDirectoryFacts ReadZipDirectory(File& file);

}  // namespace amassor
