// The copy's input tap (copy/input_tap.h).
#include "copy/input_tap.h"

#include <algorithm>

namespace amassor {

// Hands each piece to the tap, then to next_, stopping at the first false.
bool TappedWindows::Visit(const ReadWindow& window) {
  // The loop would pass nothing on for an empty window, losing its last flag.
  if (window.size == 0) return next_.Visit(window);
  for (std::size_t at = 0; at < window.size;) {
    const std::size_t n = std::min(kTappedPiece, window.size - at);
    tap_.Take(window.data + at, n);
    const ReadWindow piece{window.data + at, n, window.last && at + n == window.size};
    if (!next_.Visit(piece)) return false;
    at += n;
  }
  return true;
}

}  // namespace amassor
