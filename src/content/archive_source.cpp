// The archive reader (content/archive_source.h) over a minimal static libarchive: only the formats
// and filters a dropped file can be (zip, 7z, RAR 4 and 5, tar; gzip, bzip2, xz, lzma, lzip,
// zstd, compress) are turned on,
// and the raw format only behind a compression filter, where it makes a single compressed file
// the archive's one member.
#include "content/archive_source.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>
#include <set>

#include "common/page_buffer.h"
#include "common/text_scan.h"
#include "content/archive_failure.h"
#include "content/gzip_check.h"
#include "content/lzma_limits.h"
#include "content/utf16_converter.h"
#include "platform/process.h"

namespace amassor {

IoResult Utf16FileSource::NextMember(WindowVisitor& visitor, bool& more) {
  more = !done_;
  if (done_) return kIoOk;
  done_ = true;
  Utf16Converter converter(bigEndian_, visitor);
  const IoResult code = ReadInWindows(file_, converter, limit_);
  if (converter.faulted()) return kIoReadFault;
  if (code != kIoOk) return code;
  if (!converter.Finish() && converter.faulted()) return kIoReadFault;
  return kIoOk;
}

namespace {

constexpr std::size_t kArchiveReadSize = 256 * 1024;
constexpr std::size_t kMemberBuffer = kReadBufferSize;
static_assert(kMemberBuffer >= kSniffSize + kWindowSlack);

// The UTF-8 form of a wide name (UTF-16 where wchar_t has 16 bits, as on Windows, else UTF-32);
// false for a unit that is no character.
bool WideToUtf8(const wchar_t* wide, std::string& out) {
  out.clear();
  for (const wchar_t* w = wide; *w != L'\0'; ++w) {
    std::uint32_t cp = static_cast<std::uint32_t>(*w);
    if constexpr (sizeof(wchar_t) == 2) {
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        const std::uint32_t low = static_cast<std::uint32_t>(w[1]);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++w;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    unsigned char bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), EncodeUtf8(cp, bytes));
  }
  return true;
}

// One file of the archive, as the pass before the copy finds it.
struct Entry {
  std::string name;
  bool pgn = false;
  bool system = false;  // a file of the system's own (IsSystemMember): never appended
  bool encrypted = false;
  bool text = false;  // its first bytes are text (not looked at when encrypted or the system's)
};

// Whether an entry is a file whose bytes can be read: a regular file, or in a 7z a FIFO entry
// (what 7-Zip records for a member it read from a pipe).
bool IsFileEntry(struct archive_entry* entry, ContentKind kind) {
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || (type == AE_IFIFO && kind == ContentKind::kSevenZip);
}

// The file's bytes for libarchive: positioned reads, so nothing is read past the file's end
// and the reader's own seeks never move a shared position.
struct Input {
  File* file = nullptr;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  IoResult code = kIoOk;
  PageAlignedBuffer buffer = NewPageAligned(kArchiveReadSize);
  // The gzip stream's own check, where the program makes it (the system's libarchive): fed
  // every byte in order; a read that is not the next one in order stops feeding it.
  GzipCheck* gzip = nullptr;
  std::uint64_t gzipAt = 0;
};

// Whether the program checks each gzip member's CRC and length itself: the static libarchive's
// reader is patched to (scripts/archive-libs/), the system's is not.
#if defined(AMASSOR_SYSTEM_LIBARCHIVE)
constexpr bool kProgramChecksGzip = true;
#else
constexpr bool kProgramChecksGzip = false;
#endif

la_ssize_t ReadCallback(struct archive* a, void* data, const void** block) {
  auto* in = static_cast<Input*>(data);
  std::size_t got = 0;
  // Never past the size the file had when it was first opened: a file still being written (or
  // the collection of a drop that feeds this one) is read as it was then.
  const std::uint64_t left = in->size - std::min(in->size, in->offset);
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kArchiveReadSize));
  const IoResult code =
      want == 0 ? kIoOk : in->file->ReadAt(in->offset, in->buffer.get(), want, got);
  if (code != kIoOk) {
    in->code = code;
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  if (in->gzip != nullptr) {
    if (in->offset == in->gzipAt) {
      in->gzip->Feed(in->buffer.get(), got);
      in->gzipAt += got;
    } else {
      in->gzip = nullptr;
    }
  }
  in->offset += got;
  *block = in->buffer.get();
  return static_cast<la_ssize_t>(got);
}

la_int64_t SkipCallback(struct archive*, void* data, la_int64_t request) {
  auto* in = static_cast<Input*>(data);
  if (request <= 0) return 0;
  const std::uint64_t left = in->size - std::min(in->size, in->offset);
  const std::uint64_t skip = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
  in->offset += skip;
  return static_cast<la_int64_t>(skip);
}

la_int64_t SeekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* in = static_cast<Input*>(data);
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<la_int64_t>(in->offset);
  if (whence == SEEK_END) base = static_cast<la_int64_t>(in->size);
  const la_int64_t to = base + offset;
  if (to < 0) return ARCHIVE_FATAL;
  in->offset = static_cast<std::uint64_t>(to);
  return to;
}

std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint64_t Le64(const unsigned char* p) {
  return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}

// The largest central directory looked at for names in no stated encoding.
constexpr std::uint64_t kMaxCentralDirectory = 64ull * 1024 * 1024;

// What a zip's central directory tells before anything is decoded.
struct ZipDirectoryFacts {
  // The names (as their bytes) of the members that are neither flagged UTF-8 nor carry a UTF-8
  // form of their own (the 0x7075 extra field) and are not ASCII: those in code page 437, the
  // format's default.
  std::set<std::string> cp437;
  // A PPMd member (method 98) whose parameters ask for a model over kMaxDeclaredWindow.
  bool ppmdOverLimit = false;
};

// Whether the PPMd member whose local header is at `offset` declares a model over the limit:
// its data's first two bytes hold the model's size in MiB, less one, in bits 4 to 11.
bool PpmdOverLimit(File& file, std::uint64_t offset) {
  unsigned char local[30];
  std::size_t got = 0;
  if (file.ReadAt(offset, local, sizeof local, got) != kIoOk || got < sizeof local ||
      std::memcmp(local, "PK\x03\x04", 4) != 0) {
    return false;
  }
  const std::uint64_t data =
      offset + 30 + (local[26] | unsigned{local[27]} << 8) + (local[28] | unsigned{local[29]} << 8);
  unsigned char parameters[2];
  if (file.ReadAt(data, parameters, 2, got) != kIoOk || got < 2) return false;
  const unsigned value = parameters[0] | unsigned{parameters[1]} << 8;
  return ((std::uint64_t{(value >> 4) & 0xFF} + 1) << 20) > kMaxDeclaredWindow;
}

// Reads the central directory once (at most kMaxCentralDirectory of it); nothing is told when
// it cannot be found or read.
ZipDirectoryFacts ReadZipDirectory(File& file) {
  ZipDirectoryFacts facts;
  std::set<std::string>& names = facts.cp437;
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk || size < 22) return facts;
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65557));
  std::vector<unsigned char> tail(tailSize);
  std::size_t got = 0;
  if (file.ReadAt(size - tailSize, tail.data(), tailSize, got) != kIoOk || got < 22) return facts;
  std::size_t end = got - 22 + 1;
  while (end-- > 0 && std::memcmp(tail.data() + end, "PK\x05\x06", 4) != 0) {
  }
  if (end == static_cast<std::size_t>(-1)) return facts;
  std::uint64_t length = Le32(tail.data() + end + 12);
  std::uint64_t offset = Le32(tail.data() + end + 16);
  if ((length == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
      std::memcmp(tail.data() + end - 20, "PK\x06\x07", 4) == 0) {
    // The zip64 end record holds them.
    unsigned char record[56];
    if (file.ReadAt(Le64(tail.data() + end - 20 + 8), record, sizeof record, got) != kIoOk ||
        got < sizeof record || std::memcmp(record, "PK\x06\x06", 4) != 0) {
      return facts;
    }
    length = Le64(record + 40);
    offset = Le64(record + 48);
  }
  if (length > kMaxCentralDirectory || offset > size || length > size - offset) return facts;
  // The copy of the directory is held within the reading's budget, for this look only.
  if (!ArchiveMemory::Take(static_cast<std::size_t>(length))) return facts;
  struct Given {
    std::size_t bytes;
    ~Given() { ArchiveMemory::Give(bytes); }
  } given{static_cast<std::size_t>(length)};
  std::vector<unsigned char> cd(static_cast<std::size_t>(length));
  if (file.ReadAt(offset, cd.data(), cd.size(), got) != kIoOk || got < cd.size()) return facts;
  for (std::size_t at = 0; at + 46 <= cd.size() && std::memcmp(&cd[at], "PK\x01\x02", 4) == 0;) {
    const unsigned flags = cd[at + 8] | unsigned{cd[at + 9]} << 8;
    const std::size_t nameLength = cd[at + 28] | std::size_t{cd[at + 29]} << 8;
    const std::size_t extraLength = cd[at + 30] | std::size_t{cd[at + 31]} << 8;
    const std::size_t commentLength = cd[at + 32] | std::size_t{cd[at + 33]} << 8;
    const std::size_t next = at + 46 + nameLength + extraLength + commentLength;
    if (next > cd.size()) break;
    const std::string name(reinterpret_cast<const char*>(&cd[at + 46]), nameLength);
    bool unicodePath = false;
    for (std::size_t e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
      const unsigned id = cd[e] | unsigned{cd[e + 1]} << 8;
      unicodePath = unicodePath || id == 0x7075;
      e += 4 + (cd[e + 2] | std::size_t{cd[e + 3]} << 8);
    }
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if ((flags & 0x0800) == 0 && !unicodePath && !ascii) names.insert(name);
    const unsigned method = cd[at + 10] | unsigned{cd[at + 11]} << 8;
    if (method == 98 && !facts.ppmdOverLimit)
      facts.ppmdOverLimit = PpmdOverLimit(file, Le32(&cd[at + 42]));
    at = next;
  }
  return facts;
}

}  // namespace

// The archive object of one reading, and its memory: every call into libarchive goes through
// Guarded, and the reader's own lists are charged to the drop's budget.
struct ArchiveSession {
  CopyProgress& progress;
  struct archive* a = nullptr;
  bool broken = false;  // libarchive gave up inside a change (see Guarded)
  // The reading's memory: what libarchive and its libraries take, and the lists charged here.
  ArchiveMemory::Scope memory;
  std::size_t charged = 0;

  explicit ArchiveSession(CopyProgress& p)
      : progress(p),
        memory([](void* context) { return static_cast<CopyProgress*>(context)->EndPending(); },
               &p) {}
  ~ArchiveSession() {
    Close();
    ArchiveMemory::Give(charged);
  }
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // Charges `bytes` of the reader's own lists to the budget; false when refused.
  bool Charge(std::size_t bytes) {
    if (!ArchiveMemory::Take(bytes)) return false;
    charged += bytes;
    return true;
  }
  // Appends to a list, its growth and `extra` bytes (what the item holds) charged first.
  template <typename T>
  bool PushCharged(std::vector<T>& list, T&& item, std::size_t extra) {
    if (list.size() == list.capacity()) {
      const std::size_t had = list.capacity() * sizeof(T);
      const std::size_t capacity = std::max<std::size_t>(16, list.capacity() * 2);
      // The old and the new array are held at once while it grows.
      if (!Charge(capacity * sizeof(T))) return false;
      list.reserve(capacity);
      ArchiveMemory::Give(had);
      charged -= had;
    }
    if (!Charge(extra)) return false;
    list.push_back(std::move(item));
    return true;
  }

  // The error a failed reading gives: a refusal of the counting allocator tells why it failed
  // (libarchive then reports whatever it met). An end of the program that was pending is acted
  // on (progress.Check ends the program).
  ArchiveError Judged(ArchiveError error) {
    if (error != ArchiveError::kReadFault && error != ArchiveError::kNoMember &&
        error != ArchiveError::kDamaged && error != ArchiveError::kMethod &&
        error != ArchiveError::kNoMemory) {
      return error;
    }
    if (ArchiveMemory::refusedForEnd()) progress.Check();
    if (ArchiveMemory::refusedForBudget()) return ArchiveError::kNoMemory;
    return error;
  }

  void Close() {
    // After a jump out of libarchive the archive is freed (the string that could not grow is
    // left empty and whole) but never used again.
    struct archive* const reading = a;
    a = nullptr;
    if (reading == nullptr) return;
    const bool wasBroken = broken;
    broken = false;
    Guarded([reading] { return archive_read_free(reading); }, ARCHIVE_FATAL);
    broken = broken || wasBroken;
  }

  // Calls into libarchive through `call`, returning `failed` where libarchive meets a failed
  // allocation it cannot go on from (its fatal internal error jumps back here). Nothing with a
  // destructor may live in `call`.
  template <typename Call>
  auto Guarded(Call&& call, decltype(call()) failed) -> decltype(call()) {
    if (broken) return failed;
    std::jmp_buf point;
    if (setjmp(point) != 0) {
      broken = true;
      return failed;
    }
    ArchiveMemory::SetReturnPoint(&point);
    const auto result = call();
    ArchiveMemory::SetReturnPoint(nullptr);
    return result;
  }
};

// One reading of the archive through libarchive: its opening, its headers and the current
// member's bytes, and what is known of a failure.
struct ArchiveReading : ArchiveSession {
  File& file;
  ContentKind kind;
  Input input;
  bool sized = false;   // input.size is taken
  GzipCheck gzipCheck;  // where the program checks a gzip stream itself (see Input)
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
  std::string MemberName(struct archive_entry* entry) {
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

  // A member's name in UTF-8: from code page 437 for a zip's names in no stated encoding
  // (libarchive keeps their bytes: on POSIX it converts nothing, and nothing to the locale).
  std::string Name(struct archive_entry* entry) {
    const char* bytes = Guarded([entry] { return archive_entry_pathname(entry); },
                                static_cast<const char*>(nullptr));
    if (kind == ContentKind::kZip && bytes != nullptr && cp437.count(bytes) != 0) {
      return Cp437ToUtf8(bytes);
    }
    return MemberName(entry);
  }

  // Records a failed call's return code, with libarchive's error number and reason and what
  // the hooks saw then (Fault tells what it was). `dataRead`: a read of a member's data.
  bool Failed(int status, bool dataRead = false) {
    facts.status = status;
    facts.errorNumber = a != nullptr ? archive_errno(a) : ENOMEM;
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

  ArchiveError Fault() const {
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

  bool Open() {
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
    archive_read_set_read_callback(a, ReadCallback);
    archive_read_set_skip_callback(a, SkipCallback);
    archive_read_set_seek_callback(a, SeekCallback);
    archive_read_set_callback_data(a, &input);
    struct archive* const opened = a;
    const int r = Guarded([opened] { return archive_read_open1(opened); }, ARCHIVE_FATAL);
    return r == ARCHIVE_OK || Failed(r);
  }

  // The next file's header; false at the archive's end (fault false) or on a fault.
  bool NextFile(struct archive_entry*& entry, bool& fault) {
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

  int NextHeader(struct archive_entry*& entry) {
    struct archive* const reading = a;
    struct archive_entry** const to = &entry;
    return Guarded([reading, to] { return archive_read_next_header(reading, to); }, ARCHIVE_FATAL);
  }

  // A read of the member's data: its bytes, 0 at its end, negative on a failure (recorded).
  la_ssize_t ReadData(unsigned char* to, std::size_t size) {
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

  // Reads the member's data into the buffer from `have` until `want` bytes or its end.
  bool Fill(std::size_t want, std::size_t& have, bool& end) {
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

  // Reads past the rest of the current member, with a signal check once per MiB.
  bool Discard() {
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

  // The current member's first bytes: its content kind (text or not). Leaves them in the buffer.
  bool SniffMember(ContentKind& memberKind, std::size_t& have, bool& end) {
    have = 0;
    if (!Fill(kSniffSize, have, end)) return false;
    memberKind = SniffContent(buffer.get(), have);
    return true;
  }
};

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

namespace {

// Whether the zip end record at `end` in `tail` (its bytes before it) says the archive has
// several parts. Its disk numbers are 0xFFFF in a zip64 archive that keeps them in its zip64
// end record: the locator just before the record tells them then.
bool IsZipVolume(const unsigned char* tail, std::size_t end) {
  const unsigned disk = tail[end + 4] | unsigned{tail[end + 5]} << 8;
  const unsigned cdDisk = tail[end + 6] | unsigned{tail[end + 7]} << 8;
  if (disk != 0xFFFF && cdDisk != 0xFFFF) return disk != 0 || cdDisk != 0;
  if (end < 20 || std::memcmp(tail + end - 20, "PK\x06\x07", 4) != 0) return false;
  const unsigned char* locator = tail + end - 20;
  // The disk of the zip64 end record, and the number of disks.
  return Le32(locator + 4) != 0 || Le32(locator + 16) > 1;
}

// A RAR 5 header's number: 7 bits a byte, least significant first, the top bit "more".
bool RarNumber(const unsigned char* head, std::size_t got, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && at < got; shift += 7) {
    const unsigned char b = head[at++];
    value |= std::uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Whether a RAR archive's main header says it is a volume of several (RAR 4: its flag 0x0001;
// RAR 5: the archive flag 0x0001 after the header's size, type 1 and flags).
bool IsRarVolume(const unsigned char* head, std::size_t got) {
  if (got >= 12 && head[6] == 0x00) return head[9] == 0x73 && (head[10] & 0x01) != 0;
  std::size_t at = 12;  // the 8-byte signature and the header's CRC
  std::uint64_t size = 0;
  std::uint64_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t extra = 0;
  std::uint64_t archiveFlags = 0;
  if (!RarNumber(head, got, at, size) || !RarNumber(head, got, at, type) || type != 1 ||
      !RarNumber(head, got, at, flags)) {
    return false;
  }
  if ((flags & 0x0001) != 0 && !RarNumber(head, got, at, extra)) return false;
  return RarNumber(head, got, at, archiveFlags) && (archiveFlags & 0x0001) != 0;
}

// Checks, from the file's own bytes, what libarchive would take a long way to find or not
// tell from a cut archive: a part of a split zip, 7z or RAR.
//
// A spanned zip says so (its first part's marker, the disk numbers of its last part's end
// record). An archive split into pieces by bytes does not: its first piece reads as the whole
// archive cut short (a zip without its end record, a 7z whose header lies past the file's
// end), and only its name, "<archive>.001", tells the two apart. A cut archive of any other
// name stays a read fault.
ArchiveError CheckHeaders(File& file, ContentKind kind, std::string_view name) {
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk) return ArchiveError::kReadFault;
  unsigned char head[64] = {};
  std::size_t got = 0;
  if (file.ReadAt(0, head, sizeof head, got) != kIoOk) return ArchiveError::kReadFault;
  if (kind == ContentKind::kZip) {
    if (got >= 4 && std::memcmp(head, "PK\x07\x08", 4) == 0) return ArchiveError::kMultiVolume;
    // An empty archive is its end record alone.
    if (got >= 4 && std::memcmp(head, "PK\x05\x06", 4) == 0) return ArchiveError::kNoMember;
    // The end record: the last one within the file's final 64 KiB + 22 bytes.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65557));
    std::vector<unsigned char> tail(tailSize);
    std::size_t tailGot = 0;
    if (file.ReadAt(size - tailSize, tail.data(), tailSize, tailGot) != kIoOk) {
      return ArchiveError::kReadFault;
    }
    bool ended = false;
    for (std::size_t i = tailGot >= 22 ? tailGot - 22 + 1 : 0; i-- > 0;) {
      if (std::memcmp(tail.data() + i, "PK\x05\x06", 4) == 0) {
        if (IsZipVolume(tail.data(), i)) return ArchiveError::kMultiVolume;
        ended = true;
        break;
      }
    }
    if (!ended && IsFirstPieceName(name)) return ArchiveError::kMultiVolume;
  }
  if (kind == ContentKind::kRar && IsRarVolume(head, got)) return ArchiveError::kMultiVolume;
  if (kind == ContentKind::kSevenZip && got >= 32 && IsFirstPieceName(name)) {
    // The start header (its CRC matching): where the archive's header lies, and its size.
    const std::uint64_t offset = Le64(head + 12);
    const std::uint64_t length = Le64(head + 20);
    const bool valid = Le32(head + 8) == (crc32(0L, head + 12, 20) & 0xFFFFFFFFu);
    const bool pastTheEnd = size < 32 || offset > size - 32 || length > size - 32 - offset;
    if (valid && pastTheEnd) return ArchiveError::kMultiVolume;
  }
  return ArchiveError::kNone;
}

}  // namespace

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
    if (archive_entry_is_encrypted(entry)) {
      member_ = s.Name(entry);
      return fail(ArchiveError::kEncrypted);
    }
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
