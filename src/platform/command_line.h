// The command line as the platform hands it over: parameter 0 is the full path of the program
// file (as the system reports it, not as typed), then the parameters.
#pragma once

#include <string>
#include <vector>

namespace amassor {

std::vector<std::string> CommandLineParameters(int argc, char** argv);

}  // namespace amassor
