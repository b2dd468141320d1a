// The runner's rules: which run stops the rest, which files it names, what it says.
#include "runner/runner.h"

#include "common/text_scan.h"

namespace amassor {
namespace {

// The lines of the words, the last one last.
std::vector<std::string_view> Lines(std::string_view words) {
  std::vector<std::string_view> lines;
  while (!words.empty()) {
    const std::size_t end = words.find('\n');
    std::string_view line = words.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    words.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

bool RunnerRunStops(const RunnerRunEnd& end) {
  if (!end.started || end.exitCode != 0) return true;
  const auto lines = Lines(end.words);
  return lines.empty() || lines.back() != "closed";
}

bool RunnerRunAppended(const RunnerRunEnd& end) {
  for (const std::string_view line : Lines(end.words)) {
    if (line == "appended") return true;
  }
  return false;
}

std::string NotAppendedReport(const std::vector<std::string>& files) {
  if (files.empty()) return "";
  std::string out = "\n";
  if (files.size() == 1) {
    out += " Amassor stopped; this file was not appended:\n";
  } else {
    out +=
        " Amassor stopped; these " + std::to_string(files.size()) + " files were not appended:\n";
  }
  for (const std::string& file : files) out += "    " + NameAsShown(file) + "\n";
  return out;
}

int RunFilesInTurn(const std::vector<std::string>& files, const RunnerServices& services) {
  std::vector<std::string> notAppended;
  bool stopped = false;
  std::size_t next = 0;
  while (next < files.size() && !stopped) {
    if (services.interrupted() || services.windowClosed()) {
      stopped = true;
      break;
    }
    const std::string& file = files[next++];
    const RunnerRunEnd end = services.run(file);
    if (RunnerRunStops(end)) {
      stopped = true;
      if (!RunnerRunAppended(end)) notAppended.push_back(file);
    }
  }
  // A Ctrl+C that no run read (between runs, or after the last) stops the runner too.
  if (!stopped) stopped = services.interrupted() || services.windowClosed();
  if (!stopped) return 0;
  // A closed window: the program ended by itself, and nobody is there to read a report.
  if (services.windowClosed()) return 1;
  notAppended.insert(notAppended.end(), files.begin() + static_cast<std::ptrdiff_t>(next),
                     files.end());
  services.write(notAppended.empty() ? "\n" : NotAppendedReport(notAppended) + "\n");
  services.write(" Press Enter to close this window... ");
  services.waitForEnter();
  return 1;
}

}  // namespace amassor
