// The UTF-16 conversion (content/utf16_converter.h).
#include "content/utf16_converter.h"

#include <cstring>

#include "common/text_scan.h"

namespace amassor {

namespace {

// The converter's output: windows of this size, and room for the slack and one character.
constexpr std::size_t kOutWindow = kReadBufferSize;
constexpr std::size_t kOutCapacity = kOutWindow + kWindowSlack + 8;

}  // namespace

Utf16Converter::Utf16Converter(bool bigEndian, WindowVisitor& out)
    : bigEndian_(bigEndian), out_(out), buffer_(NewPageAligned(kOutCapacity)) {}

bool Utf16Converter::Put(std::uint32_t code) {
  have_ += EncodeUtf8(code, buffer_.get() + have_);
  // A full window goes on; its slack is the next bytes, which begin the next window.
  if (have_ >= kOutWindow + kWindowSlack) return Emit(false);
  return true;
}

// A window that is not the last holds back its final kWindowSlack bytes: the visitor may look at
// them past the window's end, and they are moved to the front to begin the next one. A window may
// therefore end inside a UTF-8 character. The last window passes on everything and may be empty.
bool Utf16Converter::Emit(bool last) {
  unsigned char* const b = buffer_.get();
  if (last) {
    std::memset(b + have_, 0, kWindowSlack);
    if (!out_.Visit({b, have_, true})) stopped_ = true;
    have_ = 0;
    return !stopped_;
  }
  const std::size_t part = have_ - kWindowSlack;
  if (!out_.Visit({b, part, false})) {
    stopped_ = true;
    return false;
  }
  std::memmove(b, b + part, have_ - part);
  have_ -= part;
  return true;
}

bool Utf16Converter::Visit(const ReadWindow& window) {
  if (stopped_) return false;
  const unsigned char* p = window.data;
  std::size_t n = window.size;
  std::size_t at = 0;
  auto unit = [this](unsigned char a, unsigned char b) -> std::uint32_t {
    return bigEndian_ ? (std::uint32_t{a} << 8) | b : (std::uint32_t{b} << 8) | a;
  };
  while (true) {
    std::uint32_t u;
    // The byte kept from the window before pairs with this one's first, so the pairs that follow
    // start at odd offsets.
    if (hasOdd_) {
      if (at >= n) break;
      u = unit(odd_, p[at]);
      hasOdd_ = false;
      at += 1;
    } else {
      if (at + 2 > n) {
        if (at < n) {
          odd_ = p[at];
          hasOdd_ = true;
        }
        break;
      }
      u = unit(p[at], p[at + 1]);
      at += 2;
    }
    // Only the text's first unit can be the mark; a later U+FEFF is converted like any other
    // character.
    if (!markSeen_) {
      markSeen_ = true;
      if (u == 0xFEFF) continue;
    }
    if (high_ != 0) {
      if (u < 0xDC00 || u > 0xDFFF) {
        faulted_ = stopped_ = true;
        return false;
      }
      // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const std::uint32_t code = 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00);
      high_ = 0;
      if (!Put(code)) return false;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      faulted_ = stopped_ = true;
      return false;
    }
    if (!Put(u)) return false;
  }
  return true;
}

// A half-read character is a fault, found before the last window goes out. False with faulted()
// still false means that the visitor stopped.
bool Utf16Converter::Finish() {
  if (stopped_) return false;
  if (high_ != 0 || hasOdd_) {
    faulted_ = stopped_ = true;
    return false;
  }
  return Emit(true);
}

}  // namespace amassor
