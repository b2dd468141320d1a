// Fuzz target: a dropped file of arbitrary bytes read as the drop run reads it: the content
// test, an archive's index and member choice, the member-by-member copy through libarchive and
// the UTF-16 conversion, into an output file. Whatever the bytes, the reading must end with a
// verdict, a copy, a read fault or an archive error, and never read or write out of bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/dropped_content.h"
#include "copy/copy_lines.h"
#include "platform/files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class NoProgress final : public amassor::CopyProgress {
 public:
  void Thousand() override {}
  void Check() override {}
};

// The input and output files of this process, made once (under TMPDIR when that is set) and
// removed at exit.
char g_folder[4096];
char g_in[sizeof g_folder + 16];
char g_out[sizeof g_folder + 16];

void MakeFolder() {
  if (g_folder[0] != '\0') return;
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(g_folder, sizeof g_folder, "%s/amassor-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  Check(mkdtemp(g_folder) != nullptr);
  std::snprintf(g_in, sizeof g_in, "%s/dropped", g_folder);
  std::snprintf(g_out, sizeof g_out, "%s/out", g_folder);
  std::atexit([] {
    ::unlink(g_in);
    ::unlink(g_out);
    ::rmdir(g_folder);
  });
}

}  // namespace

// An archive may declare sizes no memory can hold: the program's counting allocator refuses
// what is over its budget before anything is taken (content/archive_memory.h), so the fuzzer's
// own limit on one allocation never sees such a request. A request within the budget that the
// system cannot meet fails as the C library's allocator fails it, not as the sanitizer's abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MakeFolder();
  std::FILE* f = std::fopen(g_in, "wb");
  Check(f != nullptr);
  Check(size == 0 || std::fwrite(data, 1, size, f) == size);
  Check(std::fclose(f) == 0);
  ::unlink(g_out);

  amassor::File in;
  amassor::File out;
  Check(amassor::File::OpenReadRegular(g_in, in) == amassor::kIoOk);
  Check(amassor::File::CreateNew(g_out, out) == amassor::kIoOk);
  NoProgress progress;
  amassor::DroppedContent content(in, "dropped", progress);
  const auto verdict = content.Examine();
  if (verdict == amassor::DroppedContent::Verdict::kCopy ||
      verdict == amassor::DroppedContent::Verdict::kBinary) {
    (void)content.insideLine();
    amassor::CopyCounts counts;
    counts.lines = 1;
    const amassor::CopyFailure failure = content.Copy(out, "\r\n", counts, progress);
    Check(failure.writeCode == amassor::kIoOk);
    // A whole copy ends every member's last line.
    if (!failure.failed()) Check(counts.lines >= 2);
  }
  return 0;
}
