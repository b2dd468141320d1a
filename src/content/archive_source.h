// Reading a dropped archive or compressed file through libarchive: which members go in (the
// files named *.pgn, in the archive's order, or where there is none every file; of those only
// the ones whose first bytes are text, and never the system's own files), and their bytes,
// member by member, for the copy (copy/copy_lines.h). Member names are only shown, never used
// as paths; nested archives are not opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/archive_error.h"
#include "content/archive_memory.h"
#include "content/archive_names.h"
#include "content/content_kind.h"
#include "copy/copy_lines.h"
#include "platform/files.h"

namespace amassor {

// Whether libarchive is the program's own static build, patched (scripts/archive-libs/) to
// refuse a PPMd model over kMaxDeclaredWindow; the system's libarchive allocates such a model,
// within the process's data limit.
inline constexpr bool kOwnLibarchive = kArchiveAllocationsCounted;

class ArchiveSource final : public CopySource {
 public:
  // `kind` is the file's content kind (IsArchive). The progress gets its Check calls while
  // members that do not go in are read past. `name` is the dropped file's name: it tells the
  // first part of an archive split into pieces ("games.7z.001") from one cut short.
  ArchiveSource(File& file, ContentKind kind, CopyProgress& progress, std::string_view name = {});
  ~ArchiveSource() override;
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  // Reads the archive once through before the copy: lists its files, looks at the first bytes
  // (kSniffSize) of each that is not the system's own, and chooses the members; checks what can
  // be checked before the copy (a multi-volume part; a stream's declared window). A single
  // compressed file has its first bytes looked at.
  ArchiveError Prepare();
  // Whether the archive's members are listed (every kind but a single compressed file), the
  // names of those that go in, and of those left out for not being text.
  bool listed() const { return listed_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& leftOut() const { return leftOut_; }

  // The next chosen member's bytes. A fatal error or read fault found while reading gives
  // kIoReadFault, with error() telling which.
  IoResult NextMember(WindowVisitor& visitor, bool& more) override;
  ArchiveError error() const { return error_; }
  const std::string& member() const { return member_; }
  // libarchive's own words for a damaged archive or a method it cannot decode.
  const std::string& reason() const { return reason_; }

  struct Impl;

 private:
  ArchiveError PrepareMembers();
  IoResult ReadMember(WindowVisitor& visitor, bool& more);

  std::unique_ptr<Impl> impl_;
  bool listed_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> leftOut_;
  ArchiveError error_ = ArchiveError::kNone;
  std::string member_;
  std::string reason_;
};

}  // namespace amassor
