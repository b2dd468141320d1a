// The command line as the platform hands it over: parameter 0 is the full path of the program
// file (as the system reports it, not as typed), then the parameters.
#pragma once

#include <string>
#include <vector>

namespace amassor {

// The parameters. One that the system cannot hand over as bytes (on Windows a name that is not
// valid UTF-16, holding an unpaired surrogate, which no UTF-8 spells) is given as
// kUnusableParameter: it names no file, and start-up refuses it.
std::vector<std::string> CommandLineParameters(int argc, char** argv);

// A single zero byte: no file name holds one.
inline const std::string kUnusableParameter(1, '\0');

}  // namespace amassor
