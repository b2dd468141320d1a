// What the program says about itself when asked on its command line: `--help` gives a short
// usage, `--version` the program's name and version. Both are written to standard output
// before anything else happens (no console, no settings file).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace amassor {

// The text to write when the one parameter asks for information (`--help` or `--version`) and
// no file of that name exists; nothing otherwise (a file of that name is dropped as any other).
// parameters[0] is the program's path, whose folder the usage names.
std::optional<std::string> InformationAsked(const std::vector<std::string>& parameters);

// The usage, for a program whose folder (with its final separator) is programFolder.
std::string UsageText(const std::string& programFolder);
// "Amassor <version>" and a line end.
std::string VersionText();

}  // namespace amassor
