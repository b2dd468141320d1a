// The bytes a drop run appends for a file, worked out one byte at a time by the reading rules
// and written to standard output: the separator line, then every line of the file ended by
// CR LF (a line ends at CR, CR LF or a lone LF; 0x1A ends the data; a UTF-8 byte-order mark at
// the start is skipped; an unended last line gets its CR LF; an empty file gives one empty
// line). The benchmark compares each drop run's output with it. Independent of the program's
// code on purpose.
//     reference_copy FILE > expected-append
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reference_copy FILE\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> buffer(1 << 20);
  std::vector<unsigned char> out;
  out.reserve(2 * buffer.size() + 2);
  out.push_back('\r');
  out.push_back('\n');
  bool lineOpen = true;    // the current line is not ended yet (the first one always counts)
  bool afterCr = false;    // the byte before was a CR that ended a line
  bool first = true;       // no byte seen yet
  int bomSeen = 0;         // bytes of a leading byte-order mark matched so far
  bool ended = false;
  const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
  std::vector<unsigned char> held;  // leading bytes that may still be a byte-order mark
  while (!ended) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0) break;
    for (std::size_t i = 0; i < got && !ended; ++i) {
      unsigned char b = buffer[i];
      if (first) {
        if (bomSeen < 3 && b == bom[bomSeen]) {
          held.push_back(b);
          if (++bomSeen == 3) {
            held.clear();
            first = false;
          }
          continue;
        }
        first = false;
        // Not a byte-order mark after all: its bytes are ordinary text.
        for (const unsigned char h : held) out.push_back(h);
        held.clear();
      }
      if (b == 0x1A) {
        ended = true;
      } else if (b == '\r') {
        out.push_back('\r');
        out.push_back('\n');
        lineOpen = false;
        afterCr = true;
      } else if (b == '\n') {
        if (!afterCr) {
          out.push_back('\r');
          out.push_back('\n');
        }
        lineOpen = false;
        afterCr = false;
      } else {
        out.push_back(b);
        lineOpen = true;
        afterCr = false;
      }
    }
    if (out.size() >= buffer.size()) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
      out.clear();
    }
  }
  for (const unsigned char h : held) out.push_back(h);  // a file of part of a mark
  if (!held.empty()) lineOpen = true;
  if (lineOpen) {
    out.push_back('\r');
    out.push_back('\n');
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
  std::fclose(in);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
