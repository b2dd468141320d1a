// Each gzip member's CRC and length, checked against its trailer from the compressed bytes as
// they are read: the system's libarchive leaves them unchecked (the static build's gzip reader
// is patched to check them; scripts/archive-libs/).
#pragma once

#include <cstddef>
#include <memory>

namespace amassor {

class GzipCheck {
 public:
  GzipCheck();
  ~GzipCheck();
  GzipCheck(const GzipCheck&) = delete;
  GzipCheck& operator=(const GzipCheck&) = delete;

  // Starts again at the stream's first byte.
  void Reset();
  // The stream's next bytes, in order.
  void Feed(const unsigned char* data, std::size_t size);
  // Whether a member's trailer disagreed with its data (or its data could not be inflated).
  // Bytes after a member that begin no other member end the check, as they end the reading.
  bool failed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace amassor
