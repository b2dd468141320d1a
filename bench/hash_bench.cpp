// The drop log's hashes on bytes in memory, as the copy gives them (16 KiB pieces): the whole
// file's StreamHash over 16 MiB and the fingerprint's XXH3-128 over its two MiB, each with AVX2
// (where the processor has it) and with the baseline. Prints the median of the rounds in ms.
//
//   bench_hashes [ROUNDS]    (default 201)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "copy/stream_hash.h"
#include "platform/xxh3_hash.h"

namespace {

constexpr std::size_t kPiece = 16 * 1024;

template <typename Hash>
double MedianMs(int rounds, Hash hash) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    hash();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    times.push_back(took.count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
  std::string bytes(16u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
  volatile unsigned sink = 0;
  for (const bool avx2 : {true, false}) {
    amassor::SetStreamHashAvx2ForTesting(avx2);
    amassor::SetXxh3Avx2ForTesting(avx2);
    const double stream = MedianMs(rounds, [&] {
      amassor::StreamHash hash;
      for (std::size_t at = 0; at < bytes.size(); at += kPiece) hash.Update(&bytes[at], kPiece);
      sink = sink + static_cast<unsigned>(hash.Value());
    });
    const double xxh3 = MedianMs(rounds, [&] {
      amassor::Xxh3Hash128 hash;
      for (std::size_t at = 0; at < (2u << 20); at += kPiece) hash.Update(&bytes[at], kPiece);
      sink = sink + hash.Value()[0];
    });
    std::printf("%s: StreamHash 16 MiB %.3f ms, XXH3-128 2 MiB %.3f ms\n",
                avx2 ? "AVX2 where the processor has it" : "baseline", stream, xxh3);
  }
  return 0;
}
