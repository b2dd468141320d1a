// The overtype field editor: shows a field after a label and lets the user change it on a
// console without cursor keys, by typing under it (underwriting).
#pragma once

#include <string>

#include "common/short_string.h"
#include "console/console.h"

namespace amassor {

// Edits field in place until an empty line is entered; the field then holds the edited text,
// or the value it had on entry when an edit left it empty. The one-character answers *, h, H,
// q and Q end the editor at once with the field set to "*", "H" or "Q". The field is treated as
// one of capacity 63 characters (a UTF-8 sequence, or a stray byte, is one, as on the screen):
// a typed line keeps and shows at most 63, and every value an edit gives the field keeps at
// most 63 (a longer field on entry is shown and, when left alone or restored, kept whole).
// The field may hold more bytes than any record can store; the caller decides what fits.
void EditField(Console& console, ShortString<63> label, std::string& field);

}  // namespace amassor
