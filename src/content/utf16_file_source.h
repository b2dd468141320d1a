// A UTF-16 text file, not an archive, as the copy's one member, converted to UTF-8.
#pragma once

#include <cstdint>

#include "copy/copy_lines.h"
#include "copy/input_tap.h"
#include "platform/files.h"
#include "platform/mapped_reader.h"

namespace amassor {

// A UTF-16 text file as one member, converted to UTF-8; an unpaired surrogate is a read fault.
class Utf16FileSource final : public CopySource {
 public:
  // A `tap` is shown the file's own bytes as they are read (copy/input_tap.h).
  Utf16FileSource(File& file, bool bigEndian, std::uint64_t limit = kNoReadLimit,
                  InputTap* tap = nullptr)
      : file_(file), bigEndian_(bigEndian), limit_(limit), tap_(tap) {}
  IoResult NextMember(WindowVisitor& visitor, bool& more) override;

 private:
  File& file_;
  bool bigEndian_;
  std::uint64_t limit_;
  InputTap* tap_;
  bool done_ = false;
};

}  // namespace amassor
