// The usage and version texts, and when the command line asks for them.
#include "app/program_info.h"

#include "common/text_scan.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "app/version.h"
#include "settings/run_rec.h"

namespace amassor {

namespace {

// Whether anything answers to the name (a file, a folder, ...); a name that cannot be looked
// at for another reason than its absence counts as there, so it is dropped and reported.
bool NameExists(const std::string& name) {
  FileIdentity identity;
  const IoResult looked = NameIdentity(name, identity);
  return looked != kIoFileNotFound && looked != kIoPathNotFound;
}

// Where the manual is: beside an installed program on POSIX; README.txt of the zip, beside the
// program, on Windows.
std::string ManualLine(const std::string& programFolder) {
  if constexpr (kPathSeparator == '/') {
    return "The manual: man -l " + NameAsShown(programFolder) + "share/man/man1/amassor.1\n";
  } else {
    return "The manual: README.txt beside the program.\n";
  }
}

}  // namespace

std::optional<std::string> InformationAsked(const std::vector<std::string>& parameters) {
  if (parameters.size() != 2) return std::nullopt;
  const std::string& parameter = parameters[1];
  if (parameter != "--help" && parameter != "--version") return std::nullopt;
  if (NameExists(parameter)) return std::nullopt;
  if (parameter == "--version") return VersionText();
  const std::string& programPath = parameters[0];
  const std::size_t separator = programPath.rfind(kPathSeparator);
  return UsageText(separator == std::string::npos ? std::string()
                                                  : programPath.substr(0, separator + 1));
}

std::string UsageText(const std::string& programFolder) {
  // The folder's name as the console would show it: a control character in it is a "?", never
  // a control reaching the terminal.
  const std::string folder =
      programFolder.empty() ? "the program's folder" : NameAsShown(programFolder);
  return std::string(
             "Usage: amassor [FILE]\n"
             "Amassor builds one collection of chess games out of many small files: each PGN\n"
             "file (or any plain-text file) dropped on it is appended, line by line, to one\n"
             "collection file, after an empty separator line.\n"
             "\n"
             "  amassor        the set-up: asks once which file the collection goes to\n"
             "  amassor FILE   a drop: appends FILE to the collection\n"
             "  amassor --help or --version   this text, or the version\n"
             "\n"
             "The settings (") +
         kSettingsFileName + ") live in the program's folder, " + folder +
         ";\nso does the collection (" + kDefaultDestination +
         " unless the set-up names another file or folder).\n" + ManualLine(programFolder);
}

std::string VersionText() { return std::string("Amassor ") + kProgramVersion + "\n"; }

}  // namespace amassor
