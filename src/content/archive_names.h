// The names of a dropped archive's members: which are games, which are the system's own files
// (never appended), the zip format's default code page, and the lines under the copying line
// that list what goes in and what was left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_kind.h"

namespace amassor {

// Whether a member's name ends in ".pgn", in any letter case.
bool IsPgnName(std::string_view name);

// Whether a member is a file that a system writes beside the user's own and that is never
// appended, whatever it holds: anything under a __MACOSX/ folder, an AppleDouble "._" file,
// .DS_Store, Thumbs.db and desktop.ini (in any letter case, in any folder).
bool IsSystemMember(std::string_view name);

// Whether a file's name is that of the first piece of a file split into numbered pieces
// ("games.7z.001", as archivers name the volumes they split an archive into).
bool IsFirstPieceName(std::string_view name);

// The UTF-8 form of a name in code page 437, the zip format's own for names that do not say
// they are UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

// The UTF-8 form of a wide name (UTF-16 where wchar_t has 16 bits, as on Windows, else UTF-32);
// false for a unit that is no character.
bool WideToUtf8(const wchar_t* wide, std::string& out);

// " Inside: a.pgn, b.pgn": the members that go in, as many as fit `width` columns, then
// " and <n> more"; control characters shown as "?".
std::string InsideLine(const std::vector<std::string>& names, std::size_t width);

// " Inside: a gzip stream" (and the like) for a single compressed file of this kind.
std::string StreamInsideLine(ContentKind kind);

// " Left out: a.bin (not text), b.dat (not text)", cut as the Inside line is; empty when
// `names` is.
std::string LeftOutLine(const std::vector<std::string>& names, std::size_t width);

}  // namespace amassor
