// The record line codec: turns a record of L bytes into one NUL-terminated line and back. Zero
// bytes of the data area (positions 6 to L - 2) become the escape e0 and runs of e0 shrink to
// the escapes e1..e5 (runs of 256, 33, 8, 4, 2); the six escapes head the line. Used for the
// 149-byte settings record.
#pragma once

#include <cstdint>

namespace amassor {

// Changes the record in `buffer` (L bytes, L >= 7) in place into its line and returns the line
// (the same buffer), or nullptr when no escape value is free (positions 0 to 5 then hold 255).
const char* EncodeRecordLine(std::uint8_t* buffer, std::uint16_t length);

// Decodes a NUL-terminated line into `record` (L bytes). True when the line expands to exactly
// L - 1 characters; false otherwise, the record then untouched. At most L bytes of the line are
// looked at.
bool DecodeRecordLine(const char* line, std::uint8_t* record, std::uint16_t length);

// Replaces the leftmost occurrence of oldText in text by newText (all NUL-terminated); false
// when there is none (an empty oldText is never found). When newText is longer, the result is
// built in `work` and copied back (made in place when work is nullptr); the caller gives text
// and work room for the result.
bool ReplaceFirst(const char* newText, const char* oldText, char* text, char* work);

}  // namespace amassor
