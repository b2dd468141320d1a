// The dropped file as the drop run copies it, by its content: plain text as it stands, UTF-16
// text converted to UTF-8, an archive's or compressed file's chosen members, another binary
// only when the user says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "content/archive_source.h"
#include "content/content_kind.h"
#include "copy/copy_lines.h"
#include "platform/files.h"

namespace amassor {

// The width the " Inside: ..." and " Left out: ..." lines are cut to.
inline constexpr std::size_t kInsideLineWidth = 79;

class DroppedContent {
 public:
  enum class Verdict {
    kCopy,       // goes ahead (after the usual question)
    kBinary,     // another binary: only when the user says yes
    kFatal,      // an archive that cannot be appended: fatalMessage() tells why
    kReadFault,  // the file could not be read, or an archive is corrupt (code())
  };

  // `progress` gets its checks while an archive's members that do not go in are read past.
  DroppedContent(File& file, std::string_view name, CopyProgress& progress);

  // Looks at the first bytes and, for an archive with an index, at the index.
  Verdict Examine();
  ContentKind kind() const { return kind_; }
  IoResult code() const { return code_; }
  ShortString<255> fatalMessage() const { return fatal_; }
  // The line that tells what goes in, for an archive; empty otherwise.
  std::string insideLine() const;
  // The line under it that names the members left out for not being text; empty when none
  // was (or for what is no archive).
  std::string leftOutLine() const;
  // The question for another binary.
  ShortString<255> binaryQuestion() const;
  // The fatal message for another binary when no question may be asked.
  ShortString<255> binaryRefusal() const;

  // Copies the content; as CopyLines. After a failure, fatalAfterCopy() tells whether it was
  // an archive error (fatalMessage() then set) rather than a read fault.
  // `inputLimit`: a plain or UTF-16 file is read no further (an archive is read as far as its
  // size when it was opened). A `tap` is shown the bytes of a plain or UTF-16 file as the copy
  // reads them; it sees nothing of an archive, whose bytes libarchive reads.
  CopyFailure Copy(File& out, std::string_view prefix, CopyCounts& counts, CopyProgress& progress,
                   std::uint64_t inputLimit = kNoReadLimit, InputTap* tap = nullptr);
  bool fatalAfterCopy() const { return fatalAfterCopy_; }
  // The name of the copy's member `member` (counted from 0) as a note shows it: an archive's
  // member name, or the dropped file's own name.
  std::string MemberName(std::size_t member) const;

 private:
  void SetFatal(ArchiveError error, const std::string& member, const std::string& reason);

  File& file_;
  std::string name_;
  CopyProgress& progress_;
  ContentKind kind_ = ContentKind::kPlain;
  IoResult code_ = kIoOk;
  ShortString<255> fatal_;
  std::unique_ptr<ArchiveSource> archive_;
  bool fatalAfterCopy_ = false;
};

}  // namespace amassor
