// The drop run's copy: reads a text file in large windows (platform/mapped_reader.h) and
// appends its lines to an open file, every line ended by CR LF, counting the lines and the
// lines that hold the first tag of a PGN game. Memory stays constant whatever the length of a
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "copy/input_tap.h"
#include "platform/files.h"
#include "platform/mapped_reader.h"

namespace amassor {

// Size of the output buffer: the appended bytes go out in writes of about this size.
inline constexpr std::size_t kCopyOutputSize = 512 * 1024;

// The text whose presence in a line counts the line as a game.
inline constexpr std::string_view kGameTag = "[Event \"";

// Input bytes between two calls of CopyProgress::Check, whatever the length of the lines.
inline constexpr std::size_t kCopyCheckInterval = 1024 * 1024;

// Told of the copy's progress; either call may end the program (by throwing ProgramEnd).
class CopyProgress {
 public:
  virtual ~CopyProgress() = default;
  // After every thousandth line counted.
  virtual void Thousand() = 0;
  // After every kCopyCheckInterval bytes of input, so that even one very long line is
  // interrupted soon.
  virtual void Check() = 0;
  // Whether an end of the program (Ctrl+C, a closed window, a termination signal) is pending,
  // without acting on it: the next Check acts on it. For code that cannot end the program
  // where it stands (inside a C library).
  virtual bool EndPending() { return false; }
  // Before each write of the output, which takes it from `before` to `after` bytes with the
  // `size` bytes at `data` (about kCopyOutputSize of them, one call per output buffer). A
  // result other than kIoOk stops the copy there as a failed write with that code, the write
  // not made.
  virtual IoResult BeforeWrite(std::uint64_t /*before*/, std::uint64_t /*after*/,
                               const void* /*data*/, std::size_t /*size*/) {
    return kIoOk;
  }
};

// Where the copy of a file or member stopped at its end mark, with more than padding after it.
struct EndMarkStop {
  std::size_t member = 0;        // which member, counted from 0 (a plain file is member 0)
  std::uint64_t line = 0;        // the line of the member the mark stands in, counted from 1
  std::uint64_t bytesAfter = 0;  // the member's bytes after the mark, none of them copied
};

struct CopyCounts {
  std::uint64_t lines = 0;            // lines counted so far (the caller's start value included)
  std::uint64_t games = 0;            // lines holding kGameTag
  std::vector<EndMarkStop> endMarks;  // each member whose copy an end mark stopped
};

// The first failure of a copy: which side failed, with its result code.
struct CopyFailure {
  IoResult readCode = kIoOk;
  IoResult writeCode = kIoOk;
  bool failed() const { return readCode != kIoOk || writeCode != kIoOk; }
};

// Writes `prefix`, then copies `in` from its beginning to the end of `out`: as far as its size
// when the copy begins, and no further than `inputLimit` bytes (what is appended to `in`
// meanwhile is not copied, so a file still being written, or the growing output of another
// copy, is copied as it was then).
// Lines end at CR, CR LF or a lone LF; the byte 0x1A ends the data (the rest is read only to
// count it: counts.endMarks says where, when more than padding followed); the end of the file
// ends the last line; a UTF-8 byte-order mark at the very start is skipped. At least one line
// is always written (an empty file gives one empty line). counts.lines is advanced by one per line,
// and progress.Thousand() is called each time it reaches a multiple of 1000, progress.Check() once
// per kCopyCheckInterval bytes of input. Stops at the first read or write failure; what
// reached `out` then is unspecified (the caller restores it). A `tap` is shown every byte read
// from `in`, in order (copy/input_tap.h).
CopyFailure CopyLines(File& in, File& out, std::string_view prefix, CopyCounts& counts,
                      CopyProgress& progress, std::uint64_t inputLimit = kNoReadLimit,
                      InputTap* tap = nullptr);

// A dropped file's content as one or more members (an archive's files), each given window by
// window with the slack ReadWindow promises.
class CopySource {
 public:
  virtual ~CopySource() = default;
  // Passes the next member's bytes to `visitor`; `more` false when no member was left (the
  // visitor got nothing). A visitor that returns false ends that member only. kIoOk, or the code
  // of the failed read.
  virtual IoResult NextMember(WindowVisitor& visitor, bool& more) = 0;
};

// CopyLines over every member of `source` in turn, each copied by the same rules as a whole
// file (its own byte-order mark, end mark and last line end), under the one prefix; the counts
// run on over all of them.
CopyFailure CopyMembers(CopySource& source, File& out, std::string_view prefix, CopyCounts& counts,
                        CopyProgress& progress);

// Test hook: false makes the copy use its baseline vector code where AVX2 would be chosen.
void SetCopyAvx2ForTesting(bool allowed);

}  // namespace amassor
