// The static libarchive opens its liblzma decoders through these (the linker's --wrap, in
// cmake/archive_libs.cmake), which hold them to the program's limits (content/lzma_limits.h).
#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "content/archive_failure.h"
#include "content/lzma_limits.h"

extern "C" {
// With --wrap, a reference to lzma_raw_decoder goes to __wrap_lzma_raw_decoder, and one to
// __real_lzma_raw_decoder goes to liblzma's own function. The wrappers must call the __real_
// names, as the plain ones would lead back to the wrappers.
lzma_ret __real_lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters);
lzma_ret __real_lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit);
lzma_ret __real_lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit, std::uint32_t flags);
lzma_ret __wrap_lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters);
lzma_ret __wrap_lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit);
lzma_ret __wrap_lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit, std::uint32_t flags);

// The chain's options already hold the window, so one that is too large is turned down before
// liblzma is called. A window of exactly kMaxDeclaredWindow passes; one byte more is refused, and
// no decoder is noted as set up.
lzma_ret __wrap_lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters) {
  if (amassor::DeclaresTooLargeWindow(filters)) {
    amassor::NoteWindowRefused();
    return LZMA_MEMLIMIT_ERROR;
  }
  amassor::NoteDecoderSetUp();
  return __real_lzma_raw_decoder(strm, filters);
}

// The header is yet to be read, so nothing is refused here. The smaller limit goes on: a caller
// asking for UINT64_MAX gets the program's, one asking for less keeps its own. Too large a window
// then shows as LZMA_MEMLIMIT_ERROR in __wrap_lzma_code.
lzma_ret __wrap_lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit) {
  amassor::NoteDecoderSetUp();
  return __real_lzma_alone_decoder(strm, amassor::AloneDecoderLimit(memlimit));
}

lzma_ret __wrap_lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit,
                                    std::uint32_t flags) {
  amassor::NoteDecoderSetUp();
  return __real_lzma_stream_decoder(strm, amassor::StreamDecoderLimit(memlimit), flags);
}
}

// The decoders libarchive calls, seen on their way (the linker's --wrap). A window liblzma
// refuses for its memory limit (set by the decoders' own hooks above) or zstd
// refuses for its largest window is a window over the limit.
extern "C" {
lzma_ret __real_lzma_code(lzma_stream* strm, lzma_action action);
lzma_ret __wrap_lzma_code(lzma_stream* strm, lzma_action action);
std::size_t __real_ZSTD_decompressStream(ZSTD_DStream* zds, ZSTD_outBuffer* output,
                                         ZSTD_inBuffer* input);
std::size_t __wrap_ZSTD_decompressStream(ZSTD_DStream* zds, ZSTD_outBuffer* output,
                                         ZSTD_inBuffer* input);
int __real_inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize);
int __wrap_inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize);
int __real_BZ2_bzDecompressInit(bz_stream* strm, int verbosity, int small);
int __wrap_BZ2_bzDecompressInit(bz_stream* strm, int verbosity, int small);

lzma_ret __wrap_lzma_code(lzma_stream* strm, lzma_action action) {
  const lzma_ret ret = __real_lzma_code(strm, action);
  if (ret == LZMA_MEMLIMIT_ERROR) amassor::NoteWindowRefused();
  return ret;
}

std::size_t __wrap_ZSTD_decompressStream(ZSTD_DStream* zds, ZSTD_outBuffer* output,
                                         ZSTD_inBuffer* input) {
  const std::size_t ret = __real_ZSTD_decompressStream(zds, output, input);
  // The same size_t carries either a size hint or an error, so ZSTD_isError comes before the code
  // is read. Other errors go back without a note.
  if (ZSTD_isError(ret) && ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge) {
    amassor::NoteWindowRefused();
  }
  return ret;
}

// zlib.h's inflateInit2 is a macro that calls inflateInit2_, so this is the symbol to wrap.
int __wrap_inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize) {
  amassor::NoteDecoderSetUp();
  return __real_inflateInit2_(strm, windowBits, version, streamSize);
}

int __wrap_BZ2_bzDecompressInit(bz_stream* strm, int verbosity, int small) {
  amassor::NoteDecoderSetUp();
  return __real_BZ2_bzDecompressInit(strm, verbosity, small);
}
}

void amassor::KeepTheLzmaHooks() {}
