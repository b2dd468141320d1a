// The system's libarchive opens its liblzma decoders through these: the program's own
// definitions, exported from the executable (cmake/archive_libs.cmake), come first in the
// dynamic linker's search; they hold the decoders to the program's limits
// (content/lzma_limits.h) and call liblzma's, the next definitions.
#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "content/archive_failure.h"
#include "content/lzma_limits.h"
#include "platform/next_definition.h"

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(amassor::NextDefinition(name));
}

}  // namespace

extern "C" {

lzma_ret lzma_raw_decoder(lzma_stream* strm, const lzma_filter* filters) noexcept {
  static const auto next = Next<lzma_ret (*)(lzma_stream*, const lzma_filter*)>("lzma_raw_decoder");
  if (next == nullptr) return LZMA_PROG_ERROR;
  if (amassor::DeclaresTooLargeWindow(filters)) {
    amassor::NoteWindowRefused();
    return LZMA_MEMLIMIT_ERROR;
  }
  amassor::NoteDecoderSetUp();
  return next(strm, filters);
}

lzma_ret lzma_alone_decoder(lzma_stream* strm, std::uint64_t memlimit) noexcept {
  static const auto next = Next<lzma_ret (*)(lzma_stream*, std::uint64_t)>("lzma_alone_decoder");
  if (next == nullptr) return LZMA_PROG_ERROR;
  amassor::NoteDecoderSetUp();
  return next(strm, amassor::AloneDecoderLimit(memlimit));
}

lzma_ret lzma_stream_decoder(lzma_stream* strm, std::uint64_t memlimit,
                             std::uint32_t flags) noexcept {
  static const auto next =
      Next<lzma_ret (*)(lzma_stream*, std::uint64_t, std::uint32_t)>("lzma_stream_decoder");
  if (next == nullptr) return LZMA_PROG_ERROR;
  amassor::NoteDecoderSetUp();
  return next(strm, amassor::StreamDecoderLimit(memlimit), flags);
}
}

// The decoders libarchive calls, seen on their way (as above): a window liblzma refuses for its
// memory limit or zstd refuses for its largest window is a window over the limit; each gzip and
// bzip2 decoder set up is counted.
extern "C" {

lzma_ret lzma_code(lzma_stream* strm, lzma_action action) noexcept {
  static const auto next = Next<lzma_ret (*)(lzma_stream*, lzma_action)>("lzma_code");
  if (next == nullptr) return LZMA_PROG_ERROR;
  const lzma_ret ret = next(strm, action);
  if (ret == LZMA_MEMLIMIT_ERROR) amassor::NoteWindowRefused();
  return ret;
}

std::size_t ZSTD_decompressStream(ZSTD_DStream* zds, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  static const auto next = Next<std::size_t (*)(ZSTD_DStream*, ZSTD_outBuffer*, ZSTD_inBuffer*)>(
      "ZSTD_decompressStream");
  if (next == nullptr) return static_cast<std::size_t>(-ZSTD_error_GENERIC);
  const std::size_t ret = next(zds, output, input);
  if (ZSTD_isError(ret) && ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge) {
    amassor::NoteWindowRefused();
  }
  return ret;
}

int inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize) {
  static const auto next = Next<int (*)(z_streamp, int, const char*, int)>("inflateInit2_");
  if (next == nullptr) return Z_STREAM_ERROR;
  amassor::NoteDecoderSetUp();
  return next(strm, windowBits, version, streamSize);
}

int BZ2_bzDecompressInit(bz_stream* strm, int verbosity, int small) {
  static const auto next = Next<int (*)(bz_stream*, int, int)>("BZ2_bzDecompressInit");
  if (next == nullptr) return BZ_CONFIG_ERROR;
  amassor::NoteDecoderSetUp();
  return next(strm, verbosity, small);
}
}

void amassor::KeepTheLzmaHooks() {}
