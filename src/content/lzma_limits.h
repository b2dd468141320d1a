// The program's limits on liblzma's decoders, which libarchive's readers open through the
// program's hooks (content/static/lzma_hooks.cpp for the static libarchive, the linker's
// --wrap; content/system/lzma_hooks.cpp for the system's, definitions of the program's own
// that the dynamic linker finds first): no stream is decoded with a window over
// kMaxDeclaredWindow, whatever reader meets it. The 7z coders' chain is known when the decoder
// is opened, window and all; the .lzma and .xz streams, alone or as zip members, have their
// header read by the decoder later, so their memory limit is what the largest window takes.
#pragma once

#include <lzma.h>

#include <algorithm>
#include <cstdint>

#include "content/archive_memory.h"

namespace amassor {

// Defined beside the hooks and called by the archive reader, so that a program linked with the
// reader's static library always takes the hooks too (nothing else of the program refers to
// them: only the libraries do).
void KeepTheLzmaHooks();

// The memory liblzma's decoder of `filter` (LZMA1 or LZMA2) takes with the largest window a
// stream may declare.
inline std::uint64_t DecoderMemoryAtTheLargestWindow(lzma_vli filter) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  options.dict_size = static_cast<std::uint32_t>(kMaxDeclaredWindow);
  const lzma_filter chain[] = {{filter, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_decoder_memusage(chain);
}

// Whether a raw decoder's chain declares a window over the limit.
inline bool DeclaresTooLargeWindow(const lzma_filter* filters) {
  for (std::size_t i = 0; filters != nullptr && i <= LZMA_FILTERS_MAX; ++i) {
    const lzma_filter& f = filters[i];
    if (f.id == LZMA_VLI_UNKNOWN) break;
    if ((f.id == LZMA_FILTER_LZMA1 || f.id == LZMA_FILTER_LZMA2) && f.options != nullptr &&
        static_cast<const lzma_options_lzma*>(f.options)->dict_size > kMaxDeclaredWindow) {
      return true;
    }
  }
  return false;
}

// The memory limit of an .lzma decoder: its header's window is any 32-bit number, so the limit
// is exact.
inline std::uint64_t AloneDecoderLimit(std::uint64_t asked) {
  static const std::uint64_t limit = DecoderMemoryAtTheLargestWindow(LZMA_FILTER_LZMA1);
  return std::min(asked, limit);
}

// The memory limit of an .xz decoder: a block's LZMA2 window is 2^n or 3 * 2^(n-1) bytes, the
// next one over 128 MiB 192 MiB; the up to three simple filters before it (a branch converter,
// delta) take 1 KiB each.
inline std::uint64_t StreamDecoderLimit(std::uint64_t asked) {
  static const std::uint64_t limit = DecoderMemoryAtTheLargestWindow(LZMA_FILTER_LZMA2) + 3 * 1024;
  return std::min(asked, limit);
}

}  // namespace amassor
