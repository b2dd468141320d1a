// The classes of a failed read and the hooks that tell them (content/archive_failure.h).
#include "content/archive_failure.h"

#include <archive.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>

#include "common/text_scan.h"

namespace amassor {

namespace {

// One drop reads one archive at a time, on one thread.
bool g_windowRefused = false;
unsigned g_decodersSetUp = 0;

}  // namespace

ArchiveFailure ClassifyArchiveFailure(const ArchiveFailureFacts& facts) {
  if (facts.diskFault) return ArchiveFailure::kDisk;
  if (facts.windowRefused) return ArchiveFailure::kWindow;
  if (facts.errorNumber == ENOMEM) return ArchiveFailure::kMemory;
  // ARCHIVE_FAILED: this entry cannot be read, the archive can (zip's unknown methods).
  if (facts.status == ARCHIVE_FAILED) return ArchiveFailure::kMethod;
  if (facts.sevenZipNoDecoder && facts.errorNumber == -1) return ArchiveFailure::kMethod;
  return ArchiveFailure::kDamaged;
}

std::string ReasonShown(const char* reason, std::size_t limit) {
  if (reason == nullptr || *reason == '\0') return "no reason given";
  const std::string shown = NameAsShown(reason);
  if (shown.size() <= limit) return shown;
  return std::string(WholeCharactersWithin(shown, limit > 3 ? limit - 3 : 0)) + "...";
}

void ResetDecoderHooks() {
  g_windowRefused = false;
  g_decodersSetUp = 0;
}
bool WindowWasRefused() { return g_windowRefused; }
unsigned DecodersSetUp() { return g_decodersSetUp; }
void NoteWindowRefused() { g_windowRefused = true; }
void NoteDecoderSetUp() { ++g_decodersSetUp; }

}  // namespace amassor

// The decoders libarchive calls, seen on their way (the linker's --wrap). A window liblzma
// refuses for its memory limit (set by the decoders' own hooks in archive_source.cpp) or zstd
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
  if (ZSTD_isError(ret) && ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge) {
    amassor::NoteWindowRefused();
  }
  return ret;
}

int __wrap_inflateInit2_(z_streamp strm, int windowBits, const char* version, int streamSize) {
  amassor::NoteDecoderSetUp();
  return __real_inflateInit2_(strm, windowBits, version, streamSize);
}

int __wrap_BZ2_bzDecompressInit(bz_stream* strm, int verbosity, int small) {
  amassor::NoteDecoderSetUp();
  return __real_BZ2_bzDecompressInit(strm, verbosity, small);
}
}
