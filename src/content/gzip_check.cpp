// zlib's own gzip decoding (window bits 31) checks each member's CRC and length against its
// trailer; the output is only counted, into a scratch buffer.
#include "content/gzip_check.h"

#include <zlib.h>

#include <cstring>

namespace amassor {

struct GzipCheck::State {
  z_stream stream{};
  bool open = false;
  bool failed = false;
  bool done = false;    // past the last member
  bool between = true;  // at a member's first byte
  unsigned char magic[2] = {};
  std::size_t magicHave = 0;
  unsigned char scratch[32 * 1024];
};

GzipCheck::GzipCheck() : state_(std::make_unique<State>()) { Reset(); }

GzipCheck::~GzipCheck() {
  if (state_->open) inflateEnd(&state_->stream);
}

void GzipCheck::Reset() {
  State& s = *state_;
  if (s.open) inflateEnd(&s.stream);
  s.stream = z_stream{};
  s.open = inflateInit2(&s.stream, 31) == Z_OK;
  s.failed = !s.open;
  s.done = false;
  s.between = true;
  s.magicHave = 0;
}

void GzipCheck::Feed(const unsigned char* data, std::size_t size) {
  State& s = *state_;
  while (size > 0 && !s.failed && !s.done) {
    if (s.between) {
      // A member begins only with the gzip signature; anything else ends the stream here.
      while (size > 0 && s.magicHave < 2) {
        s.magic[s.magicHave++] = *data++;
        --size;
      }
      if (s.magicHave < 2) return;
      if (s.magic[0] != 0x1F || s.magic[1] != 0x8B) {
        s.done = true;
        return;
      }
      s.between = false;
      s.stream.next_in = s.magic;
      s.stream.avail_in = 2;
      while (s.stream.avail_in > 0) {
        s.stream.next_out = s.scratch;
        s.stream.avail_out = sizeof s.scratch;
        if (inflate(&s.stream, Z_NO_FLUSH) != Z_OK) {
          s.failed = true;
          return;
        }
      }
      continue;
    }
    const std::size_t part = size > (1u << 30) ? (1u << 30) : size;
    s.stream.next_in = const_cast<unsigned char*>(data);
    s.stream.avail_in = static_cast<uInt>(part);
    int r = Z_OK;
    while (s.stream.avail_in > 0) {
      s.stream.next_out = s.scratch;
      s.stream.avail_out = sizeof s.scratch;
      r = inflate(&s.stream, Z_NO_FLUSH);
      if (r == Z_STREAM_END) break;
      if (r != Z_OK && r != Z_BUF_ERROR) {
        s.failed = true;
        return;
      }
      if (r == Z_BUF_ERROR && s.stream.avail_out != 0) break;
    }
    const std::size_t used = part - s.stream.avail_in;
    data += used;
    size -= used;
    if (r == Z_STREAM_END) {
      // The trailer agreed; the next member, if any, starts afresh.
      inflateReset(&s.stream);
      s.between = true;
      s.magicHave = 0;
    }
  }
}

bool GzipCheck::failed() const { return state_->failed; }

}  // namespace amassor
