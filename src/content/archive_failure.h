// Why libarchive could not read a dropped archive, in the words a refusal gives: told from its
// error numbers and return codes and from the program's own hooks around the decoders, never
// from the words of its messages (which only ever show, as the reader's reason).
#pragma once

#include <string>
#include <string_view>

namespace amassor {

enum class ArchiveFailure {
  kDisk,     // the dropped file itself could not be read
  kDamaged,  // corrupt or incomplete: a check failed, the data ended early
  kMethod,   // a compression method or filter that the reader cannot decode
  kWindow,   // a declared window (dictionary) over the largest the program allows
  kMemory,   // an allocation refused
};

// What is known of one failure.
struct ArchiveFailureFacts {
  bool diskFault = false;      // the read callback's read of the file failed
  bool windowRefused = false;  // a decoder's declared window was refused (the hooks below)
  int status = 0;              // libarchive's return code (ARCHIVE_WARN, _FAILED, _FATAL)
  int errorNumber = 0;         // archive_errno
  // An allocation failed in the call (the C library's ENOMEM), where libarchive's own
  // allocations are not counted: the process's data limit, which holds the budget there, met.
  bool uncountedAllocationFailed = false;
  // A 7z member's data read failed before any decoder was set up and before any byte of it
  // came: its coder is one libarchive does not know (it fails as a damaged one would).
  bool sevenZipNoDecoder = false;
};

ArchiveFailure ClassifyArchiveFailure(const ArchiveFailureFacts& facts);

// The reader's own reason, as a refusal shows it: text from outside, at most `limit` bytes
// (cut between characters, "..." after), "no reason given" when there is none.
std::string ReasonShown(const char* reason, std::size_t limit);

// The hooks around the decoders (the linker's --wrap, cmake/archive_libs.cmake) tell these.
// Both start again at ResetDecoderHooks.
void ResetDecoderHooks();
bool WindowWasRefused();
// How many decoders (liblzma, zlib, bzip2) were set up since the reset.
unsigned DecodersSetUp();

// Called by the hooks.
void NoteWindowRefused();
void NoteDecoderSetUp();

}  // namespace amassor
