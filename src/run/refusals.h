// What a run says when it refuses a name or a folder it cannot use: a name past the system's
// limit or not valid Unicode (each ending the program), and a program folder it cannot write
// in. The start-up, the set-up and the drop show them, and the path helpers refuse through them.
#pragma once

#include <string_view>

#include "console/console.h"

namespace amassor {

// The message for a name past the system's limit (a cut name names another file), and the
// names it can be about.
inline constexpr const char* kNameTooLongMessage =
    " Amassor cannot use a file name longer than the system allows";
// The message for a name the system could not hand over (not valid Unicode on Windows).
inline constexpr const char* kNameNotUnicodeMessage =
    " Amassor cannot use a file name that is not valid Unicode";
inline constexpr const char* kProgramPathName = "the program's path";
inline constexpr const char* kDroppedFileName = "the dropped file";
inline constexpr const char* kSettingsPathName = "the settings file";
inline constexpr const char* kDestinationName = "the destination";
// What a run says of a program folder in which it cannot make a file, around the folder.
inline constexpr const char* kOwnFolderUnwritable[2] = {
    "Amassor keeps its settings beside itself and cannot write in ",
    "; move it to a folder of your own."};

// Ends the program through FatalError for a name too long for the system: the message says
// which name it is ("the program's path", ...) and shows its first 40 characters (a UTF-8
// sequence or a stray byte is one), control characters as "?".
[[noreturn]] void RefuseLongName(Console& console, const char* which, std::string_view name);
// RefuseLongName unless the system takes the name whole.
void RefuseUnlessFits(Console& console, const char* which, std::string_view name);

}  // namespace amassor
