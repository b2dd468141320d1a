// What an archive's own first and last bytes tell before libarchive reads it: a part of a
// split or spanned archive, an empty zip.
#pragma once

#include <string_view>

#include "content/archive_error.h"
#include "content/content_kind.h"
#include "platform/files.h"

namespace amassor {

// Checks, from the file's own bytes, what libarchive would take a long way to find or not
// tell from a cut archive: a part of a split zip, 7z or RAR.
//
// A spanned zip says so (its first part's marker, the disk numbers of its last part's end
// record). An archive split into pieces by bytes does not: its first piece reads as the whole
// archive cut short (a zip without its end record, a 7z whose header lies past the file's
// end), and only its name, "<archive>.001", tells the two apart. A cut archive of any other
// name stays a read fault.
ArchiveError CheckHeaders(File& file, ContentKind kind, std::string_view name);

}  // namespace amassor
