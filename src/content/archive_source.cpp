// The archive reader (content/archive_source.h) over a minimal static libarchive: only the formats
// and filters a dropped file can be (zip, 7z, tar; gzip, bzip2, xz, lzma, zstd) are turned on,
// and the raw format only behind a compression filter, where it makes a single compressed file
// the archive's one member.
#include "content/archive_source.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "common/page_buffer.h"
#include "common/text_scan.h"
#include "platform/process.h"

namespace {

// The memory liblzma's decoder of `filter` (LZMA1 or LZMA2) takes with the largest window a
// stream may declare: its limit for the decoders that take one.
std::uint64_t DecoderMemoryAtTheLargestWindow(lzma_vli filter) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  options.dict_size = static_cast<std::uint32_t>(amassor::kMaxDeclaredWindow);
  const lzma_filter chain[] = {{filter, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_decoder_memusage(chain);
}

}  // namespace

// libarchive opens its liblzma decoders through these (the linker's --wrap, in
// cmake/archive_libs.cmake), so no stream is decoded with a window over kMaxDeclaredWindow
// whatever reader meets it: the 7z coders (whose chain is known here, window and all), and the
// .lzma and .xz streams, alone or as zip members, whose header the decoder reads later (their
// memory limit is then what the largest window takes).
extern "C" {
lzma_ret __real_lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters);
lzma_ret __real_lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit);
lzma_ret __real_lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit, std::uint32_t flags);
lzma_ret __wrap_lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters);
lzma_ret __wrap_lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit);
lzma_ret __wrap_lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit, std::uint32_t flags);

lzma_ret __wrap_lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters) {
  for (std::size_t i = 0; filters != nullptr && i <= LZMA_FILTERS_MAX; ++i) {
    const lzma_filter& f = filters[i];
    if (f.id == LZMA_VLI_UNKNOWN) break;
    if ((f.id == LZMA_FILTER_LZMA1 || f.id == LZMA_FILTER_LZMA2) && f.options != nullptr &&
        static_cast<const lzma_options_lzma*>(f.options)->dict_size > amassor::kMaxDeclaredWindow) {
      return LZMA_MEMLIMIT_ERROR;
    }
  }
  return __real_lzma_raw_decoder(strm, filters);
}

lzma_ret __wrap_lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit) {
  // The .lzma header's window is any 32-bit number: the limit is exact.
  static const std::uint64_t limit = DecoderMemoryAtTheLargestWindow(LZMA_FILTER_LZMA1);
  return __real_lzma_alone_decoder(strm, std::min(memlimit, limit));
}

lzma_ret __wrap_lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit,
                                    std::uint32_t flags) {
  // An .xz block's LZMA2 window is 2^n or 3 * 2^(n-1) bytes, the next one over 128 MiB 192 MiB;
  // the up to three simple filters before it (a branch converter, delta) take 1 KiB each.
  static const std::uint64_t limit = DecoderMemoryAtTheLargestWindow(LZMA_FILTER_LZMA2) + 3 * 1024;
  return __real_lzma_stream_decoder(strm, std::min(memlimit, limit), flags);
}
}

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

bool IsFirstPieceName(std::string_view name) {
  return name.size() > 4 && name.substr(name.size() - 4) == ".001";
}

bool IsPgnName(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'g' &&
         (end[3] | 0x20) == 'n';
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

// One regular file of the archive, as the index lists it.
struct Entry {
  std::string name;
  bool pgn = false;
  bool encrypted = false;
};

// The file's bytes for libarchive: positioned reads, so nothing is read past the file's end
// and the reader's own seeks never move a shared position.
struct Input {
  File* file = nullptr;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  IoResult code = kIoOk;
  PageAlignedBuffer buffer = NewPageAligned(kArchiveReadSize);
};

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

}  // namespace

struct ArchiveSource::Impl {
  File& file;
  ContentKind kind;
  CopyProgress& progress;
  std::string name;  // the dropped file's
  Input input;
  bool sized = false;  // input.size is taken
  struct archive* a = nullptr;
  PageAlignedBuffer buffer = NewPageAligned(kMemberBuffer + kWindowSlack);
  std::vector<Entry> entries;  // the index's regular files (zip, 7z)
  std::vector<bool> chosen;    // by position among the regular files
  bool tar = false;            // a tar archive (also inside a compression filter)
  bool raw = false;            // a single compressed file
  // The copy's passes over a stream: first the .pgn members; then, where there was none, the
  // text members.
  int pass = 0;
  bool sawPgn = false;
  bool sawText = false;
  std::size_t regularIndex = 0;
  bool atEnd = false;
  // A single gzip stream, whose members' CRCs and lengths the (patched) gzip reader checks at
  // each member's end: its rest is read when the copy stops early.
  bool unfinished = false;  // the copy stopped inside the current member (at an end mark)
  bool broken = false;      // libarchive gave up inside a change (see Guarded)

  // The reading's memory: what libarchive and its libraries take, and the lists charged here.
  ArchiveMemory::Scope memory;
  std::size_t charged = 0;
  std::size_t headers = 0;  // read so far, for the signal checks

  Impl(File& f, ContentKind k, CopyProgress& p, std::string_view n)
      : file(f),
        kind(k),
        progress(p),
        name(n),
        memory([](void* context) { return static_cast<CopyProgress*>(context)->EndPending(); },
               &p) {}
  ~Impl() {
    Close();
    ArchiveMemory::Give(charged);
  }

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

  // The error a failed reading gives: a refusal of the counting allocator tells why it failed.
  // An end of the program that was pending is acted on (progress.Check ends the program).
  ArchiveError Judged(ArchiveError error) {
    if (error != ArchiveError::kReadFault && error != ArchiveError::kNoMember) return error;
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

  bool Open() {
    Close();
    if (broken) return false;
    a = archive_read_new();
    if (a == nullptr) return false;
    switch (kind) {
      case ContentKind::kZip:
        archive_read_support_format_zip_seekable(a);
        break;
      case ContentKind::kSevenZip:
        archive_read_support_format_7zip(a);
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
        archive_read_support_format_tar(a);
        archive_read_support_format_raw(a);
        // A whole stream that holds nothing: no member, rather than no known format.
        archive_read_support_format_empty(a);
        break;
    }
    input.file = &file;
    input.offset = 0;
    input.code = kIoOk;
    // The size is taken at the first open only: the passes that read the stream again see the
    // same bytes as the first.
    if (!sized) {
      if (file.Size(input.size) != kIoOk) return false;
      sized = true;
    }
    archive_read_set_read_callback(a, ReadCallback);
    archive_read_set_skip_callback(a, SkipCallback);
    archive_read_set_seek_callback(a, SeekCallback);
    archive_read_set_callback_data(a, &input);
    struct archive* const opened = a;
    return Guarded([opened] { return archive_read_open1(opened); }, ARCHIVE_FATAL) == ARCHIVE_OK;
  }

  // The next regular file's header; false at the archive's end (fault false) or on a fault.
  bool NextRegular(struct archive_entry*& entry, bool& fault) {
    fault = false;
    for (;;) {
      // An index of many members held in memory is read without a read of the file: the
      // signals are looked at here too.
      if (++headers % 4096 == 0) progress.Check();
      const int r = NextHeader(entry);
      if (r == ARCHIVE_EOF) return false;
      if (r < ARCHIVE_WARN) {
        fault = true;
        return false;
      }
      if (archive_entry_filetype(entry) == AE_IFREG) return true;
    }
  }

  int NextHeader(struct archive_entry*& entry) {
    struct archive* const reading = a;
    struct archive_entry** const to = &entry;
    return Guarded([reading, to] { return archive_read_next_header(reading, to); }, ARCHIVE_FATAL);
  }

  la_ssize_t ReadData(unsigned char* to, std::size_t size) {
    struct archive* const reading = a;
    return Guarded([reading, to, size] { return archive_read_data(reading, to, size); },
                   la_ssize_t{ARCHIVE_FATAL});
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
      return Guarded([reading] { return archive_read_data_skip(reading); }, ARCHIVE_FATAL) ==
             ARCHIVE_OK;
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

  // Passes the current member to the visitor, from the `have` bytes in the buffer on (UTF-16
  // converted). False on a read fault.
  // No .pgn member: the members whose first bytes are text go in; an encrypted one cannot be
  // told (its name goes to `member`).
  ArchiveError ChooseTextMembers(std::string& member) {
    for (const Entry& e : entries) {
      if (e.encrypted) {
        member = e.name;
        return ArchiveError::kEncrypted;
      }
    }
    if (!Open()) return ArchiveError::kReadFault;
    struct archive_entry* entry = nullptr;
    bool fault = false;
    std::size_t i = 0;
    while (NextRegular(entry, fault)) {
      ContentKind memberKind = ContentKind::kBinary;
      std::size_t have = 0;
      bool end = false;
      if (!SniffMember(memberKind, have, end)) return ArchiveError::kReadFault;
      if (i < chosen.size()) chosen[i] = IsText(memberKind);
      ++i;
      // The rest of the member is read here rather than by the next header's skip, which in a
      // solid 7z block decodes it all without a look at signals.
      if (!end && !Discard()) return ArchiveError::kReadFault;
    }
    return fault ? ArchiveError::kReadFault : ArchiveError::kNone;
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
        return !(utf16 && converter->faulted());
      }
      const std::size_t part = kMemberBuffer - kWindowSlack;
      if (!to.Visit({b, part, false})) {
        // The visitor stopped: an end mark or a failed write; the rest is read only if the copy
        // goes on to the next member.
        unfinished = true;
        return !(utf16 && converter->faulted());
      }
      std::memmove(b, b + part, kWindowSlack);
      have = kWindowSlack;
    }
  }
};

ArchiveSource::ArchiveSource(File& file, ContentKind kind, CopyProgress& progress,
                             std::string_view name)
    : impl_(std::make_unique<Impl>(file, kind, progress, name)) {}

ArchiveSource::~ArchiveSource() = default;

bool ArchiveSource::tar() const { return impl_->tar; }

namespace {

// Checks, from the file's own bytes, what libarchive would take a long way to find or not
// tell from a cut archive: a part of a split zip or 7z.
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
        const unsigned disk = tail[i + 4] | unsigned{tail[i + 5]} << 8;
        const unsigned cdDisk = tail[i + 6] | unsigned{tail[i + 7]} << 8;
        if (disk != 0 || cdDisk != 0) return ArchiveError::kMultiVolume;
        ended = true;
        break;
      }
    }
    if (!ended && IsFirstPieceName(name)) return ArchiveError::kMultiVolume;
  }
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
    error = PrepareIndex();
  } catch (const std::bad_alloc&) {
    // The system's memory ran out within the budget: a failed read like any other.
    error = ArchiveError::kReadFault;
  }
  error = s.Judged(error);
  if (error != ArchiveError::kNone) s.Close();
  return error_ = error;
}

ArchiveError ArchiveSource::PrepareIndex() {
  const Utf8CharacterSet names;  // member names in UTF-8, not lost in the C locale
  Impl& s = *impl_;
  const ArchiveError header = CheckHeaders(s.file, s.kind, s.name);
  if (header != ArchiveError::kNone) return error_ = header;
  if (!s.Open()) return error_ = ArchiveError::kReadFault;
  indexed_ = s.kind == ContentKind::kZip || s.kind == ContentKind::kSevenZip;
  if (!indexed_) {
    // A stream: its first header tells a tar archive from a single compressed file.
    struct archive_entry* entry = nullptr;
    const int r = s.NextHeader(entry);
    if (r == ARCHIVE_EOF) return error_ = ArchiveError::kNoMember;
    if (r < ARCHIVE_WARN) return error_ = ArchiveError::kReadFault;
    s.raw = archive_format(s.a) == ARCHIVE_FORMAT_RAW;
    s.tar = !s.raw;
    // A compressed file whose header no filter of libarchive's takes (an .lzma stream that
    // declares a window over 128 MiB, say) would be read as it stands: it cannot be decoded.
    if (s.kind != ContentKind::kTar && archive_filter_count(s.a) <= 1) {
      return error_ = ArchiveError::kReadFault;
    }
    s.Close();
    return ArchiveError::kNone;
  }
  s.tar = false;
  // The index: every regular file, then the choice.
  struct archive_entry* entry = nullptr;
  bool fault = false;
  while (s.NextRegular(entry, fault)) {
    Entry e;
    e.name = s.MemberName(entry);
    e.pgn = IsPgnName(e.name);
    e.encrypted = archive_entry_is_encrypted(entry) != 0;
    const std::size_t held = e.name.size() + 1;
    if (!s.PushCharged(s.entries, std::move(e), held)) return ArchiveError::kNoMemory;
  }
  if (fault) {
    if (archive_read_has_encrypted_entries(s.a) > 0) {
      member_ = s.entries.empty() ? std::string() : s.entries.back().name;
      return error_ = ArchiveError::kEncrypted;
    }
    return error_ = ArchiveError::kReadFault;
  }
  if (!s.Charge(s.entries.size() / 8 + sizeof(std::size_t))) return ArchiveError::kNoMemory;
  s.chosen.assign(s.entries.size(), false);
  bool anyPgn = false;
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    if (!s.entries[i].pgn) continue;
    anyPgn = true;
    s.chosen[i] = true;
    if (s.entries[i].encrypted) {
      member_ = s.entries[i].name;
      return error_ = ArchiveError::kEncrypted;
    }
  }
  if (!anyPgn) {
    const ArchiveError text = s.ChooseTextMembers(member_);
    if (text != ArchiveError::kNone) return error_ = text;
  }
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    if (!s.chosen[i]) continue;
    std::string shown = s.entries[i].name;
    const std::size_t held = shown.size() + 1;
    if (!s.PushCharged(names_, std::move(shown), held)) return ArchiveError::kNoMemory;
  }
  s.Close();
  if (names_.empty()) return error_ = ArchiveError::kNoMember;
  return ArchiveError::kNone;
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
    if (s.input.code != kIoOk && e == ArchiveError::kReadFault) return s.input.code;
    return kIoReadFault;
  };
  if (s.atEnd) return kIoOk;
  // The rest of a member the copy left at an end mark, read with signal checks rather than by
  // the next header's skip (which in a solid 7z decodes it all unchecked); a gzip stream's
  // checks need its last bytes too.
  if (s.unfinished && !s.Discard()) return fail(ArchiveError::kReadFault);
  s.unfinished = false;
  if (s.a == nullptr) {
    if (!s.Open()) return fail(ArchiveError::kReadFault);
    s.regularIndex = 0;
  }
  for (;;) {
    struct archive_entry* entry = nullptr;
    bool fault = false;
    if (!s.NextRegular(entry, fault)) {
      if (fault) {
        if (archive_read_has_encrypted_entries(s.a) > 0) return fail(ArchiveError::kEncrypted);
        return fail(ArchiveError::kReadFault);
      }
      // The archive's end. A stream without a .pgn member is read again for its text members.
      if (!indexed_ && !s.raw && s.pass == 0 && !s.sawPgn) {
        if (!s.sawText) return fail(ArchiveError::kNoMember);
        s.pass = 1;
        if (!s.Open()) return fail(ArchiveError::kReadFault);
        continue;
      }
      s.atEnd = true;
      s.Close();
      return kIoOk;
    }
    const std::size_t index = s.regularIndex++;
    const std::string name = s.MemberName(entry);
    bool take = false;
    if (indexed_) {
      take = index < s.chosen.size() && s.chosen[index];
    } else if (s.raw) {
      take = true;
    } else {
      take = s.pass == 0 ? IsPgnName(name) : !IsPgnName(name);
    }
    if (!take && (indexed_ || s.pass == 1 || s.sawPgn)) {
      if (!s.Discard()) return fail(ArchiveError::kReadFault);
      continue;
    }
    if (archive_entry_is_encrypted(entry)) {
      member_ = name;
      return fail(ArchiveError::kEncrypted);
    }
    ContentKind memberKind = ContentKind::kBinary;
    std::size_t have = 0;
    bool end = false;
    if (!s.SniffMember(memberKind, have, end)) return fail(ArchiveError::kReadFault);
    if (!take) {
      // First pass over a stream: a text member is remembered for the second.
      if (IsText(memberKind)) s.sawText = true;
      if (!end && !s.Discard()) return fail(ArchiveError::kReadFault);
      continue;
    }
    if (!IsText(memberKind) && !(IsPgnName(name) && !s.raw)) {
      // A text pass or a single compressed file takes text only.
      if (s.raw) return fail(ArchiveError::kNoMember);
      if (!end && !s.Discard()) return fail(ArchiveError::kReadFault);
      continue;
    }
    if (s.pass == 0 && !s.raw && !indexed_) s.sawPgn = true;
    more = true;
    if (!s.CopyMember(memberKind, have, end, visitor)) return fail(ArchiveError::kReadFault);
    return kIoOk;
  }
}

std::string InsideLine(ContentKind kind, bool tar, const std::vector<std::string>& names,
                       std::size_t width) {
  const std::string head = " Inside: ";
  if (kind != ContentKind::kZip && kind != ContentKind::kSevenZip) {
    if (tar) return head + "a tar archive";
    switch (kind) {
      case ContentKind::kGzip:
        return head + "a gzip stream";
      case ContentKind::kBzip2:
        return head + "a bzip2 stream";
      case ContentKind::kXz:
        return head + "an xz stream";
      case ContentKind::kLzma:
        return head + "an lzma stream";
      case ContentKind::kZstd:
        return head + "a zstd stream";
      default:
        return head + "a tar archive";
    }
  }
  // As many names as fit, the count of the rest after them; control characters shown as "?".
  std::string line = head;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string shown = NameAsShown(names[i]);
    std::string next = line + (i > 0 ? ", " : "") + shown;
    const std::size_t rest = names.size() - i - 1;
    const std::string tailText = rest > 0 ? " and " + std::to_string(rest) + " more" : "";
    if (next.size() + tailText.size() > width) {
      if (i == 0) {
        // Even the first name does not fit: it is cut.
        const std::string more = " and " + std::to_string(names.size() - 1) + " more";
        const std::string after = names.size() > 1 ? more : "";
        const std::size_t room =
            width > head.size() + after.size() + 3 ? width - head.size() - after.size() - 3 : 0;
        return head + std::string(WholeCharactersWithin(shown, room)) + "..." + after;
      }
      return line + " and " + std::to_string(names.size() - i) + " more";
    }
    line = std::move(next);
  }
  return line;
}

}  // namespace amassor
