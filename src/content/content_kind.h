// What a dropped file holds, told from its first bytes (never from its name), and the
// conversion of UTF-16 text to the UTF-8 bytes the copy takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/page_buffer.h"
#include "platform/mapped_reader.h"

namespace amassor {

// How many of the first bytes the content test looks at (a NUL among them: a binary).
inline constexpr std::size_t kSniffSize = 64 * 1024;

enum class ContentKind {
  kPlain,    // text: copied as it stands
  kUtf16Le,  // text with a UTF-16 byte-order mark
  kUtf16Be,
  kZip,
  kSevenZip,
  kTar,   // an uncompressed tar archive
  kGzip,  // a compressed stream: a tar archive or one file inside
  kBzip2,
  kXz,
  kLzma,
  kZstd,
  kLzip,
  kCompress,  // the Unix compress program's .Z
  kRar,       // RAR 4 or RAR 5
  kUnread,    // a binary in a format recognised but not read (UnreadFormatName names it)
  kBinary,    // anything else with a NUL among the first kSniffSize bytes
};

// The kind of content whose first bytes (at most kSniffSize; all of it when shorter) are these.
ContentKind SniffContent(const unsigned char* first, std::size_t size);

// The name of the format of a binary that is recognised by its signature but not read (LZ4,
// ISO 9660, CAB, LHA, XAR, cpio, ar, RPM), as a refusal shows it; nullptr for any other.
const char* UnreadFormatName(const unsigned char* first, std::size_t size);

inline bool IsText(ContentKind kind) {
  return kind == ContentKind::kPlain || kind == ContentKind::kUtf16Le ||
         kind == ContentKind::kUtf16Be;
}
inline bool IsArchive(ContentKind kind) {
  return !IsText(kind) && kind != ContentKind::kBinary && kind != ContentKind::kUnread;
}
// An archive read as a stream through a compression filter (or a tar), not by an index.
inline bool IsStreamKind(ContentKind kind) {
  return IsArchive(kind) && kind != ContentKind::kZip && kind != ContentKind::kSevenZip &&
         kind != ContentKind::kRar;
}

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
