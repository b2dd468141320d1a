// What the copy lets see of its input: every byte it reads from the dropped file, in file order,
// shown just before the copy takes it, so that a hash of the bytes is taken from the cache
// while the copy reads them and the file need not be read again.
#pragma once

#include <cstddef>

#include "platform/mapped_reader.h"

namespace amassor {

// Gets the input's bytes piece by piece. Take may be left by a jump when a mapped window
// vanishes (platform/mapped_reader.h): it holds no object that needs destroying.
class InputTap {
 public:
  virtual ~InputTap() = default;
  virtual void Take(const unsigned char* data, std::size_t size) = 0;
};

// Passes each window on to the next visitor in pieces of at most kTappedPiece bytes, each shown
// to the tap just before it goes on. Each piece has readable bytes after it (the window's next
// ones, or the window's own slack), and the copy looks at no window's edge but the file's
// end, so a window cut into pieces is copied as it would be whole.
class TappedWindows final : public WindowVisitor {
 public:
  static constexpr std::size_t kTappedPiece = 16 * 1024;
  static_assert(kTappedPiece % 64 == 0);

  TappedWindows(WindowVisitor& next, InputTap& tap) : next_(next), tap_(tap) {}
  bool Visit(const ReadWindow& window) override;

 private:
  WindowVisitor& next_;
  InputTap& tap_;
};

}  // namespace amassor
