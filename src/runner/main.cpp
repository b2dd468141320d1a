// amassor-run.exe: runs amassor.exe, which lies beside it, once per file for several files
// dropped together (runner/runner.h); with no file or one it is the program itself.
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/runner_services.h"
#include "platform/standard_streams.h"
#include "runner/runner.h"

int main(int argc, char** argv) {
  amassor::OpenClosedStandardStreams();
  const std::vector<std::string> parameters = amassor::CommandLineParameters(argc, argv);
  const std::string& self = parameters.empty() ? std::string() : parameters.front();
  const std::size_t folderEnd = self.find_last_of("\\/");
  const std::string program =
      (folderEnd == std::string::npos ? std::string() : self.substr(0, folderEnd + 1)) +
      "amassor.exe";
  const std::vector<std::string> files(parameters.begin() + (parameters.empty() ? 0 : 1),
                                       parameters.end());
  if (files.size() <= 1) return amassor::RunProgramAlone(program, files);
  return amassor::RunFilesInTurn(files, amassor::SystemRunnerServices(program));
}
