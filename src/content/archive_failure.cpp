// The classes of a failed read and the hooks that tell them (content/archive_failure.h).
#include "content/archive_failure.h"

#include <archive.h>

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
  // libarchive's PPMd readers, as built here (scripts/archive-libs), refuse a model over the
  // largest window with E2BIG.
  if (facts.windowRefused || facts.errorNumber == E2BIG) return ArchiveFailure::kWindow;
  if (facts.errorNumber == ENOMEM || facts.uncountedAllocationFailed) {
    return ArchiveFailure::kMemory;
  }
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
