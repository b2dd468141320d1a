// Why a dropped archive cannot be appended.
#pragma once

namespace amassor {

// Why an archive cannot be appended, beyond a read fault.
enum class ArchiveError {
  kNone,
  kNoMember,     // no member left to append (none, or none of them text)
  kEncrypted,    // a member that would go in is encrypted (member() names it)
  kMultiVolume,  // one part of a multi-volume archive
  kDamaged,      // corrupt or incomplete (reason() tells libarchive's words)
  kMethod,       // a compression method or filter that cannot be decoded (reason() too)
  kWindow,       // a declared window over kMaxDeclaredWindow
  kNoMemory,     // reading it would take more than the memory budget (content/archive_memory.h)
  kReadFault,    // the dropped file itself could not be read
};

}  // namespace amassor
