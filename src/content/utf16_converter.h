// The conversion of UTF-16 text to the UTF-8 bytes the copy takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/page_buffer.h"
#include "platform/mapped_reader.h"

namespace amassor {

// Passes UTF-16 text (little- or big-endian, its byte-order mark first) on to another visitor as
// UTF-8, window by window with the slack ReadWindow promises. The mark itself is not passed on.
// A code unit or surrogate pair split between two windows is joined. An unpaired surrogate (or
// an odd byte at the end) stops the reading and makes faulted() true.
class Utf16Converter final : public WindowVisitor {
 public:
  Utf16Converter(bool bigEndian, WindowVisitor& out);
  bool Visit(const ReadWindow& window) override;
  // After the last window: passes on what is left, the text's end. False when the visitor
  // stopped or the text ended inside a character (faulted() then tells).
  bool Finish();
  bool faulted() const { return faulted_; }

 private:
  bool Emit(bool last);
  bool Put(std::uint32_t code);

  bool bigEndian_;
  WindowVisitor& out_;
  PageAlignedBuffer buffer_;
  std::size_t have_ = 0;    // bytes of UTF-8 in the buffer
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low half
  unsigned char odd_ = 0;   // a code unit's first byte, its second in the next window
  bool hasOdd_ = false;
  bool markSeen_ = false;
  bool stopped_ = false;
  bool faulted_ = false;
};

}  // namespace amassor
