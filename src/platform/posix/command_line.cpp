// The command line on POSIX: the parameters are argv as handed over; parameter 0 is the
// program file's full path as the system reports it (/proc/self/exe on Linux).
#include "platform/command_line.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace amassor {

namespace {
std::string ProgramFilePath(const char* argv0) {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  // Without /proc (macOS, BSD): resolve argv[0] as well as we can.
  if (argv0 != nullptr) {
    if (char* real = ::realpath(argv0, nullptr)) {
      std::string path(real);
      ::free(real);
      return path;
    }
    return argv0;
  }
  return {};
}
}  // namespace

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
  std::vector<std::string> parameters;
  parameters.push_back(ProgramFilePath(argc > 0 ? argv[0] : nullptr));
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
  return parameters;
}

}  // namespace amassor
