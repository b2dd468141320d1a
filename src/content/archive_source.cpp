// The archive reader (content/archive_source.h): the pass before the copy that lists the
// archive's files and chooses the members, and the copy's pass that reads them.
#include "content/archive_source.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "content/archive_headers.h"
#include "content/archive_reading.h"
#include "content/lzma_limits.h"
#include "content/utf16_converter.h"
#include "content/zip_directory.h"
#include "platform/process.h"

namespace amassor {

namespace {

// One file of the archive, as the pass before the copy finds it.
struct Entry {
  std::string name;
  bool pgn = false;
  bool system = false;  // a file of the system's own (IsSystemMember): never appended
  bool encrypted = false;
  bool text = false;  // its first bytes are text (not looked at when encrypted or the system's)
};

}  // namespace

// The reading, and the members chosen from it.
struct ArchiveSource::Impl : ArchiveReading {
  std::string name;            // the dropped file's
  std::vector<Entry> entries;  // the archive's files, in its order
  std::vector<bool> chosen;    // by position among the files
  bool raw = false;            // a single compressed file
  bool empty = false;          // a single compressed file that holds no byte
  std::size_t fileIndex = 0;   // the copy's position among the files
  bool atEnd = false;
  // A single gzip stream, whose members' CRCs and lengths the (patched) gzip reader checks at
  // each member's end: its rest is read when the copy stops early.
  bool unfinished = false;  // the copy stopped inside the current member (at an end mark)

  Impl(File& f, ContentKind k, CopyProgress& p, std::string_view n)
      : ArchiveReading(f, k, p), name(n) {}

  // The pass before the copy: every file listed, the first bytes of each that is not the
  // system's own (nor encrypted) looked at. An encrypted member found only by its failed read
  // is named in `member`.
  ArchiveError ListFiles(std::string& member) {
    if (!Open()) return Fault();
    struct archive_entry* entry = nullptr;
    bool fault = false;
    while (NextFile(entry, fault)) {
      Entry e;
      e.name = Name(entry);
      e.pgn = IsPgnName(e.name);
      e.system = IsSystemMember(e.name);
      e.encrypted = archive_entry_is_encrypted(entry) != 0;
      if (!e.system && !e.encrypted) {
        ContentKind memberKind = ContentKind::kBinary;
        std::size_t have = 0;
        bool end = false;
        // The rest of the member is read here rather than by the next header's skip, which in
        // a solid 7z block decodes it all without a look at signals.
        if (!SniffMember(memberKind, have, end) || (!end && !Discard())) {
          if (archive_read_has_encrypted_entries(a) > 0) {
            member = e.name;
            return ArchiveError::kEncrypted;
          }
          return Fault();
        }
        e.text = IsText(memberKind);
      }
      const std::size_t held = e.name.size() + 1;
      if (!PushCharged(entries, std::move(e), held)) return ArchiveError::kNoMemory;
    }
    if (!fault) return ArchiveError::kNone;
    if (archive_read_has_encrypted_entries(a) > 0) {
      member = entries.empty() ? std::string() : entries.back().name;
      return ArchiveError::kEncrypted;
    }
    return Fault();
  }

  // The members that go in: the .pgn files, or where there is none every file, of those the
  // ones that are text; the system's own never. An encrypted one cannot be told (its name goes
  // to `member`). The files left out for not being text go to `leftOut`.
  ArchiveError Choose(std::vector<std::string>& names, std::vector<std::string>& leftOut,
                      std::string& member) {
    bool anyPgn = false;
    for (const Entry& e : entries) anyPgn = anyPgn || (!e.system && e.pgn);
    if (!Charge(entries.size() / 8 + sizeof(std::size_t))) return ArchiveError::kNoMemory;
    chosen.assign(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.system) continue;
      const bool candidate = !anyPgn || e.pgn;
      if (candidate && e.encrypted) {
        member = e.name;
        return ArchiveError::kEncrypted;
      }
      std::string shown = e.name;
      const std::size_t held = shown.size() + 1;
      if (!e.encrypted && !e.text && !PushCharged(leftOut, std::move(shown), held)) {
        return ArchiveError::kNoMemory;
      }
      chosen[i] = candidate && e.text;
      if (chosen[i] && !PushCharged(names, std::string(e.name), held)) {
        return ArchiveError::kNoMemory;
      }
    }
    return names.empty() ? ArchiveError::kNoMember : ArchiveError::kNone;
  }

  // A stream's first header: a tar archive, or a single compressed file (`raw`; `empty` when
  // it holds no byte), whose first bytes must be text.
  ArchiveError FirstOfStream() {
    if (!Open()) return Fault();
    struct archive_entry* entry = nullptr;
    const int r = NextHeader(entry);
    // A compressed stream that holds nothing is an empty file; a tar of no member has none.
    if (r == ARCHIVE_EOF) {
      raw = empty = archive_format(a) == ARCHIVE_FORMAT_EMPTY && archive_filter_count(a) > 1;
      return empty ? ArchiveError::kNone : ArchiveError::kNoMember;
    }
    if (r < ARCHIVE_WARN) {
      Failed(r);
      return Fault();
    }
    raw = archive_format(a) == ARCHIVE_FORMAT_RAW;
    // A compressed file whose header no filter of libarchive's takes (an .lzma stream that
    // declares a window over 128 MiB, say) would be read as it stands: it cannot be decoded.
    if (kind != ContentKind::kTar && archive_filter_count(a) <= 1) {
      reason = "no stream of its kind begins there";
      return ArchiveError::kDamaged;
    }
    if (!raw) return ArchiveError::kNone;
    ContentKind memberKind = ContentKind::kBinary;
    std::size_t have = 0;
    bool end = false;
    memberData = false;
    decodersAtMember = DecodersSetUp();
    if (!SniffMember(memberKind, have, end)) return Fault();
    return IsText(memberKind) ? ArchiveError::kNone : ArchiveError::kNoMember;
  }

  // A UTF-16 member that holds no valid text: damaged, in words of the program's own.
  bool BadUtf16() {
    facts = {};
    reason = "not valid UTF-16 text";
    return false;
  }

  bool CopyMember(ContentKind memberKind, std::size_t have, bool end, WindowVisitor& visitor) {
    const bool utf16 = memberKind == ContentKind::kUtf16Le || memberKind == ContentKind::kUtf16Be;
    std::unique_ptr<Utf16Converter> converter;
    if (utf16) {
      converter = std::make_unique<Utf16Converter>(memberKind == ContentKind::kUtf16Be, visitor);
    }
    WindowVisitor& to = utf16 ? static_cast<WindowVisitor&>(*converter) : visitor;
    unsigned char* const b = buffer.get();
    for (;;) {
      if (!end && !Fill(kMemberBuffer, have, end)) return false;
      if (end) {
        std::memset(b + have, 0, kWindowSlack);
        const bool go = to.Visit({b, have, true});
        if (utf16 && go) {
          converter->Finish();
        }
        return !(utf16 && converter->faulted()) || BadUtf16();
      }
      const std::size_t part = kMemberBuffer - kWindowSlack;
      if (!to.Visit({b, part, false})) {
        // The visitor stopped: an end mark or a failed write; the rest is read only if the copy
        // goes on to the next member.
        unfinished = true;
        return !(utf16 && converter->faulted()) || BadUtf16();
      }
      std::memmove(b, b + part, kWindowSlack);
      have = kWindowSlack;
    }
  }
};

ArchiveSource::ArchiveSource(File& file, ContentKind kind, CopyProgress& progress,
                             std::string_view name)
    : impl_(std::make_unique<Impl>(file, kind, progress, name)) {
  KeepTheLzmaHooks();
}

ArchiveSource::~ArchiveSource() = default;

ArchiveError ArchiveSource::Prepare() {
  Impl& s = *impl_;
  ArchiveError error = ArchiveError::kReadFault;
  try {
    error = PrepareMembers();
  } catch (const std::bad_alloc&) {
    // The system's memory ran out within the budget: a failed read like any other.
    error = ArchiveError::kReadFault;
  }
  error = s.Judged(error);
  if (error != ArchiveError::kNone) s.Close();
  return error_ = error;
}

ArchiveError ArchiveSource::PrepareMembers() {
  const Utf8CharacterSet names;  // member names in UTF-8, not lost in the C locale
  Impl& s = *impl_;
  const ArchiveError header = CheckHeaders(s.file, s.kind, s.name);
  if (header != ArchiveError::kNone) return error_ = header;
  if (IsStreamKind(s.kind)) {
    const ArchiveError first = s.FirstOfStream();
    s.Close();
    reason_ = s.reason;
    if (first != ArchiveError::kNone || s.raw) return error_ = first;
  }
  listed_ = true;
  if (s.kind == ContentKind::kZip) {
    ZipDirectoryFacts zip = ReadZipDirectory(s.file);
    // A PPMd model over the limit is refused before anything is decoded with it.
    if (zip.ppmdOverLimit) return error_ = ArchiveError::kWindow;
    std::size_t held = 0;
    for (const std::string& cp437 : zip.cp437) held += cp437.size() + 64;
    if (!s.Charge(held)) return ArchiveError::kNoMemory;
    s.cp437 = std::move(zip.cp437);
  }
  ArchiveError error = s.ListFiles(member_);
  s.Close();
  if (error == ArchiveError::kNone) error = s.Choose(names_, leftOut_, member_);
  reason_ = s.reason;
  return error_ = error;
}

IoResult ArchiveSource::NextMember(WindowVisitor& visitor, bool& more) {
  try {
    return ReadMember(visitor, more);
  } catch (const std::bad_alloc&) {
    // The system's memory ran out within the budget: a failed read like any other.
    more = false;
    error_ = impl_->Judged(ArchiveError::kReadFault);
    impl_->Close();
    return kIoReadFault;
  }
}

IoResult ArchiveSource::ReadMember(WindowVisitor& visitor, bool& more) {
  const Utf8CharacterSet names;
  Impl& s = *impl_;
  more = false;
  auto fail = [&](ArchiveError e) {
    e = s.Judged(e);
    error_ = e;
    reason_ = s.reason;
    if (s.input.code != kIoOk && e == ArchiveError::kReadFault) return s.input.code;
    return kIoReadFault;
  };
  if (s.atEnd) return kIoOk;
  // The rest of a member the copy left at an end mark, read with signal checks rather than by
  // the next header's skip (which in a solid 7z decodes it all unchecked); a gzip stream's
  // checks need its last bytes too.
  if (s.unfinished && !s.Discard()) return fail(s.Fault());
  s.unfinished = false;
  if (s.empty) {
    // An empty compressed file: one member of no byte.
    s.atEnd = more = true;
    s.CopyMember(ContentKind::kPlain, 0, true, visitor);
    return kIoOk;
  }
  if (s.a == nullptr) {
    if (!s.Open()) return fail(s.Fault());
    s.fileIndex = 0;
  }
  for (;;) {
    struct archive_entry* entry = nullptr;
    bool fault = false;
    if (!s.NextFile(entry, fault)) {
      if (fault) {
        if (archive_read_has_encrypted_entries(s.a) > 0) return fail(ArchiveError::kEncrypted);
        return fail(s.Fault());
      }
      // A gzip member whose trailer disagrees with its data: the stream is damaged.
      if (s.input.gzip != nullptr && s.gzipCheck.failed()) return fail(ArchiveError::kDamaged);
      s.atEnd = true;
      s.Close();
      return kIoOk;
    }
    const std::size_t index = s.fileIndex++;
    const bool take = s.raw || (index < s.chosen.size() && s.chosen[index]);
    if (!take) {
      if (!s.Discard()) return fail(s.Fault());
      continue;
    }
    // No chosen member is encrypted (Choose refuses an archive with one that would go in) and
    // a single compressed file never is.
    ContentKind memberKind = ContentKind::kBinary;
    std::size_t have = 0;
    bool end = false;
    if (!s.SniffMember(memberKind, have, end)) return fail(s.Fault());
    if (!IsText(memberKind)) {
      // Not what the pass before the copy saw (the file changed): it does not go in.
      if (!end && !s.Discard()) return fail(s.Fault());
      continue;
    }
    more = true;
    if (!s.CopyMember(memberKind, have, end, visitor)) return fail(s.Fault());
    return kIoOk;
  }
}

}  // namespace amassor
