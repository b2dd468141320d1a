// One reading of a dropped archive through libarchive.
#pragma once

#include <archive.h>

#include <cstddef>
#include <set>
#include <string>

#include "common/page_buffer.h"
#include "content/archive_error.h"
#include "content/archive_failure.h"
#include "content/archive_input.h"
#include "content/archive_session.h"
#include "content/content_kind.h"
#include "content/gzip_check.h"
#include "copy/copy_lines.h"
#include "platform/files.h"
#include "platform/mapped_reader.h"

namespace amassor {

inline constexpr std::size_t kMemberBuffer = kReadBufferSize;
static_assert(kMemberBuffer >= kSniffSize + kWindowSlack);

// One reading of the archive through libarchive: its opening, its headers and the current
// member's bytes, and what is known of a failure.
struct ArchiveReading : ArchiveSession {
  File& file;
  ContentKind kind;
  ArchiveInput input;
  bool sized = false;   // input.size is taken
  GzipCheck gzipCheck;  // where the program checks a gzip stream itself (see ArchiveInput)
  PageAlignedBuffer buffer = NewPageAligned(kMemberBuffer + kWindowSlack);
  std::set<std::string> cp437;  // a zip's names in code page 437 (ReadZipDirectory)
  // The last failure, and what the hooks had seen of the current member when it came.
  ArchiveFailureFacts facts;
  std::string reason;
  bool memberData = false;        // bytes of the current member have come
  unsigned decodersAtMember = 0;  // decoders set up before its header
  bool dataSeen = false;          // bytes of any member have come since the open
  unsigned decodersAtData = 0;    // decoders set up when the last of them came
  std::size_t headers = 0;        // read so far, for the signal checks

  ArchiveReading(File& f, ContentKind k, CopyProgress& p) : ArchiveSession(p), file(f), kind(k) {}
  // The archive goes before the input and buffers it reads from.
  ~ArchiveReading() { Close(); }
  ArchiveReading(const ArchiveReading&) = delete;
  ArchiveReading& operator=(const ArchiveReading&) = delete;

  // A member's name in UTF-8 where the archive says how it is encoded (zip's UTF-8 flag, 7z's
  // UTF-16, pax headers): through the reader's wide form, since its conversion to the
  // multibyte form fails for any name beyond ASCII in the C locale (and, on Windows, for any
  // name beyond the ANSI code page), which would leave the name empty and the member out. A
  // name in no known encoding keeps its bytes.
  std::string MemberName(struct archive_entry* entry);

  // A member's name in UTF-8: from code page 437 for a zip's names in no stated encoding
  // (libarchive keeps their bytes: on POSIX it converts nothing, and nothing to the locale).
  std::string Name(struct archive_entry* entry);

  // Records a failed call's return code, with libarchive's error number and reason and what
  // the hooks saw then (Fault tells what it was). `dataRead`: a read of a member's data.
  bool Failed(int status, bool dataRead = false);

  // What the failure Failed recorded was.
  ArchiveError Fault() const;

  // Opens the archive anew, at its start (each pass reads it again); false on a failure,
  // recorded.
  bool Open();

  // The next file's header; false at the archive's end (fault false) or on a fault.
  bool NextFile(struct archive_entry*& entry, bool& fault);

  // The next header, whatever its entry; libarchive's return code.
  int NextHeader(struct archive_entry*& entry);

  // A read of the member's data: its bytes, 0 at its end, negative on a failure (recorded).
  la_ssize_t ReadData(unsigned char* to, std::size_t size);

  // Reads the member's data into the buffer from `have` until `want` bytes or its end.
  bool Fill(std::size_t want, std::size_t& have, bool& end);

  // Reads past the rest of the current member, with a signal check once per MiB.
  bool Discard();

  // The current member's first bytes: its content kind (text or not). Leaves them in the buffer.
  bool SniffMember(ContentKind& memberKind, std::size_t& have, bool& end);
};

}  // namespace amassor
