// One reading of a dropped archive through libarchive (content/archive_reading.h): only the
// formats and filters a dropped file can be (zip, 7z, RAR 4 and 5, tar; gzip, bzip2, xz, lzma,
// lzip, zstd, compress) are turned on, and the raw format only behind a compression filter,
// where it makes a single compressed file the archive's one member.
#include "content/archive_reading.h"

#include <archive_entry.h>

#include <cerrno>

#include "content/archive_names.h"

namespace amassor {

namespace {

// Whether an entry is a file whose bytes can be read: a regular file, or in a 7z a FIFO entry
// (what 7-Zip records for a member it read from a pipe).
bool IsFileEntry(struct archive_entry* entry, ContentKind kind) {
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || (type == AE_IFIFO && kind == ContentKind::kSevenZip);
}

}  // namespace

std::string ArchiveReading::MemberName(struct archive_entry* entry) {
  std::string utf8;
  const wchar_t* wide = Guarded([entry] { return archive_entry_pathname_w(entry); },
                                static_cast<const wchar_t*>(nullptr));
  if (wide != nullptr && WideToUtf8(wide, utf8)) return utf8;
  const char* bytes = Guarded([entry] { return archive_entry_pathname_utf8(entry); },
                              static_cast<const char*>(nullptr));
  if (bytes == nullptr) {
    bytes = Guarded([entry] { return archive_entry_pathname(entry); },
                    static_cast<const char*>(nullptr));
  }
  return bytes != nullptr ? bytes : "";
}

std::string ArchiveReading::Name(struct archive_entry* entry) {
  const char* bytes =
      Guarded([entry] { return archive_entry_pathname(entry); }, static_cast<const char*>(nullptr));
  if (kind == ContentKind::kZip && bytes != nullptr && cp437.count(bytes) != 0) {
    return Cp437ToUtf8(bytes);
  }
  return MemberName(entry);
}

bool ArchiveReading::Failed(int status, bool dataRead) {
  facts.status = status;
  facts.errorNumber = a != nullptr ? archive_errno(a) : ENOMEM;
  facts.uncountedAllocationFailed = !kArchiveAllocationsCounted && allocationFailed;
  facts.diskFault = input.code != kIoOk;
  facts.windowRefused = WindowWasRefused();
  // No decoder set up for this member, and none of the archive's bytes decoded since the
  // last one was (a later member of the same solid block fails as damaged data).
  const bool decodedSinceSetUp = dataSeen && decodersAtData == DecodersSetUp();
  facts.sevenZipNoDecoder = dataRead && kind == ContentKind::kSevenZip && !memberData &&
                            DecodersSetUp() == decodersAtMember && !decodedSinceSetUp;
  const char* why = a != nullptr ? archive_error_string(a) : nullptr;
  reason = why != nullptr ? why : "";
  return false;
}

ArchiveError ArchiveReading::Fault() const {
  switch (ClassifyArchiveFailure(facts)) {
    case ArchiveFailure::kDisk:
      return ArchiveError::kReadFault;
    case ArchiveFailure::kMethod:
      return ArchiveError::kMethod;
    case ArchiveFailure::kWindow:
      return ArchiveError::kWindow;
    case ArchiveFailure::kMemory:
      return ArchiveError::kNoMemory;
    case ArchiveFailure::kDamaged:
      break;
  }
  return ArchiveError::kDamaged;
}

bool ArchiveReading::Open() {
  Close();
  ResetDecoderHooks();
  facts = {};
  dataSeen = false;
  if (broken) return false;
  a = archive_read_new();
  if (a == nullptr) return Failed(ARCHIVE_FATAL);
  switch (kind) {
    case ContentKind::kZip:
      archive_read_support_format_zip_seekable(a);
      break;
    case ContentKind::kSevenZip:
      archive_read_support_format_7zip(a);
      break;
    case ContentKind::kRar:
      archive_read_support_format_rar(a);
      archive_read_support_format_rar5(a);
      break;
    case ContentKind::kTar:
      archive_read_support_format_tar(a);
      break;
    default:
      archive_read_support_filter_gzip(a);
      archive_read_support_filter_bzip2(a);
      archive_read_support_filter_xz(a);
      archive_read_support_filter_lzma(a);
      archive_read_support_filter_zstd(a);
      archive_read_support_filter_lzip(a);
      archive_read_support_filter_compress(a);
      archive_read_support_format_tar(a);
      archive_read_support_format_raw(a);
      // A whole stream that holds nothing: no member, rather than no known format.
      archive_read_support_format_empty(a);
      break;
  }
  input.file = &file;
  input.offset = 0;
  input.code = kIoOk;
  input.gzip = nullptr;
  if (kProgramChecksGzip && kind == ContentKind::kGzip) {
    gzipCheck.Reset();
    input.gzip = &gzipCheck;
    input.gzipAt = 0;
  }
  // The size is taken at the first open only: the passes that read the stream again see the
  // same bytes as the first.
  if (!sized) {
    input.code = file.Size(input.size);
    if (input.code != kIoOk) return Failed(ARCHIVE_FATAL);
    sized = true;
  }
  archive_read_set_read_callback(a, ReadArchiveInput);
  archive_read_set_skip_callback(a, SkipArchiveInput);
  archive_read_set_seek_callback(a, SeekArchiveInput);
  archive_read_set_callback_data(a, &input);
  struct archive* const opened = a;
  const int r = Guarded([opened] { return archive_read_open1(opened); }, ARCHIVE_FATAL);
  return r == ARCHIVE_OK || Failed(r);
}

bool ArchiveReading::NextFile(struct archive_entry*& entry, bool& fault) {
  fault = false;
  for (;;) {
    // An index of many members held in memory is read without a read of the file: the
    // signals are looked at here too.
    if (++headers % 4096 == 0) progress.Check();
    const int r = NextHeader(entry);
    if (r == ARCHIVE_EOF) return false;
    if (r < ARCHIVE_WARN) {
      fault = true;
      return Failed(r);
    }
    if (IsFileEntry(entry, kind)) {
      memberData = false;
      decodersAtMember = DecodersSetUp();
      return true;
    }
  }
}

int ArchiveReading::NextHeader(struct archive_entry*& entry) {
  struct archive* const reading = a;
  struct archive_entry** const to = &entry;
  return Guarded([reading, to] { return archive_read_next_header(reading, to); }, ARCHIVE_FATAL);
}

la_ssize_t ArchiveReading::ReadData(unsigned char* to, std::size_t size) {
  struct archive* const reading = a;
  const la_ssize_t got =
      Guarded([reading, to, size] { return archive_read_data(reading, to, size); },
              la_ssize_t{ARCHIVE_FATAL});
  if (got > 0) {
    memberData = dataSeen = true;
    decodersAtData = DecodersSetUp();
  }
  if (got < 0) Failed(static_cast<int>(got), true);
  return got;
}

bool ArchiveReading::Fill(std::size_t want, std::size_t& have, bool& end) {
  end = false;
  while (have < want) {
    const la_ssize_t got = ReadData(buffer.get() + have, want - have);
    if (got < 0) return false;
    if (got == 0) {
      end = true;
      return true;
    }
    have += static_cast<std::size_t>(got);
  }
  return true;
}

bool ArchiveReading::Discard() {
  if (kind == ContentKind::kZip) {
    struct archive* const reading = a;
    const int r = Guarded([reading] { return archive_read_data_skip(reading); }, ARCHIVE_FATAL);
    return r == ARCHIVE_OK || Failed(r);
  }
  std::size_t sinceCheck = 0;
  for (;;) {
    const la_ssize_t got = ReadData(buffer.get(), kMemberBuffer);
    if (got < 0) return false;
    if (got == 0) return true;
    sinceCheck += static_cast<std::size_t>(got);
    if (sinceCheck >= 1024 * 1024) {
      sinceCheck = 0;
      progress.Check();
    }
  }
}

bool ArchiveReading::SniffMember(ContentKind& memberKind, std::size_t& have, bool& end) {
  have = 0;
  if (!Fill(kSniffSize, have, end)) return false;
  memberKind = SniffContent(buffer.get(), have);
  return true;
}

}  // namespace amassor
