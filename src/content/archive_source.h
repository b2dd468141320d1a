// Reading a dropped archive or compressed file through libarchive: which members go in (the
// regular files named *.pgn, in the archive's order; where there is none, the text members),
// and their bytes, member by member, for the copy (copy/copy_lines.h). Member names are only
// shown, never used as paths; nested archives are not opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/archive_memory.h"
#include "content/dropped_content.h"
#include "copy/copy_lines.h"
#include "platform/files.h"

namespace amassor {

// Why an archive cannot be appended, beyond a read fault.
enum class ArchiveError {
  kNone,
  kNoMember,     // no .pgn member and no text member
  kEncrypted,    // a member that would go in is encrypted (member() names it)
  kMultiVolume,  // one part of a multi-volume archive
  kReadFault,    // corrupt, truncated, or unreadable (a read fault of the dropped file)
  kNoMemory,     // reading it would take more than the memory budget (content/archive_memory.h)
};

// A UTF-16 text file as one member, converted to UTF-8; an unpaired surrogate is a read fault.
class Utf16FileSource final : public CopySource {
 public:
  Utf16FileSource(File& file, bool bigEndian, std::uint64_t limit = kNoReadLimit)
      : file_(file), bigEndian_(bigEndian), limit_(limit) {}
  IoResult NextMember(WindowVisitor& visitor, bool& more) override;

 private:
  File& file_;
  bool bigEndian_;
  std::uint64_t limit_;
  bool done_ = false;
};

class ArchiveSource final : public CopySource {
 public:
  // `kind` is the file's content kind (IsArchive). The progress gets its Check calls while
  // members that do not go in are read past. `name` is the dropped file's name: it tells the
  // first part of an archive split into pieces ("games.7z.001") from one cut short.
  ArchiveSource(File& file, ContentKind kind, CopyProgress& progress, std::string_view name = {});
  ~ArchiveSource() override;
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  // Reads the archive's index where it has one (zip, 7z) and chooses the members; checks what
  // can be checked before the copy (a multi-volume part; a stream's declared window).
  ArchiveError Prepare();
  // Whether the members are known before the copy (an index), and their names then.
  bool indexed() const { return indexed_; }
  const std::vector<std::string>& names() const { return names_; }
  // Whether it is a tar archive (perhaps compressed), not a single compressed file.
  bool tar() const;

  // The next chosen member's bytes. A fatal error or read fault found while reading gives
  // kIoReadFault, with error() telling which.
  IoResult NextMember(WindowVisitor& visitor, bool& more) override;
  ArchiveError error() const { return error_; }
  const std::string& member() const { return member_; }

  struct Impl;

 private:
  ArchiveError PrepareIndex();
  IoResult ReadMember(WindowVisitor& visitor, bool& more);

  std::unique_ptr<Impl> impl_;
  bool indexed_ = false;
  std::vector<std::string> names_;
  ArchiveError error_ = ArchiveError::kNone;
  std::string member_;
};

// The line under the copying line that tells what goes in: " Inside: a.pgn, b.pgn" for an
// index, cut to `width` columns with " and <n> more"; " Inside: a tar archive" or
// " Inside: a gzip stream" (and the like) for a stream.
std::string InsideLine(ContentKind kind, bool tar, const std::vector<std::string>& names,
                       std::size_t width);

// Whether a member's name ends in ".pgn", in any letter case.
bool IsPgnName(std::string_view name);

// Whether a file's name is that of the first piece of a file split into numbered pieces
// ("games.7z.001", as archivers name the volumes they split an archive into).
bool IsFirstPieceName(std::string_view name);

}  // namespace amassor
