// Fuzz target: LoadSettings on arbitrary settings file contents, through the scripted console
// (every pause answered with Enter). The load must end normally; a false result must leave the
// record as it was, a true one must give a cleaned record that saves and loads back unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/scripted_console.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The folder of this process's settings file, made once (under TMPDIR when that is set) and
// removed at exit. Plain arrays: they outlive the exit handler, as a destroyed static string
// would not.
char g_folder[4096];
char g_path[sizeof g_folder + 16];

const char* SettingsPath() {
  if (g_path[0] == '\0') {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_folder, sizeof g_folder, "%s/amassor-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    Check(mkdtemp(g_folder) != nullptr);
    std::snprintf(g_path, sizeof g_path, "%s/Amassor.INI", g_folder);
    std::atexit([] {
      ::unlink(g_path);
      ::rmdir(g_folder);
    });
  }
  return g_path;
}

bool Load(amassor::RunRec& record) {
  amassor::testing::ScriptedConsole sc("\n\n\n\n");
  bool loaded = false;
  const int exit = sc.Run([&](amassor::Console& con) { loaded = amassor::LoadSettings(con, SettingsPath(), record); });
  Check(exit == amassor::testing::kReturnedNormally);
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(SettingsPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(static_cast<bool>(out));
  }
  amassor::RunRec record;
  std::memset(amassor::RecordBytes(record), 0xEE, amassor::kRunRecSize);
  amassor::RunRec before = record;
  if (!Load(record)) {
    Check(std::memcmp(amassor::RecordBytes(record), amassor::RecordBytes(before), amassor::kRunRecSize) == 0);
    return 0;
  }
  amassor::RunRec cleaned = record;
  amassor::CleanSettings(cleaned);
  Check(std::memcmp(amassor::RecordBytes(record), amassor::RecordBytes(cleaned), amassor::kRunRecSize) == 0);

  // Saved over no file, the record is written whole.
  Check(::unlink(SettingsPath()) == 0);
  constexpr unsigned kEveryField = amassor::kSetUpFields | amassor::kFieldFlashTime;
  Check(amassor::SaveSettings(SettingsPath(), record, record, kEveryField, true) ==
        amassor::StoreOutcome::written);
  amassor::RunRec again;
  std::memset(amassor::RecordBytes(again), 0x11, amassor::kRunRecSize);
  // With the version mark as its version the line has at most 147 characters, so the saved
  // file is one LoadSettings reads.
  if (record.version.view() == amassor::kVersionMark) {
    Check(Load(again));
    Check(std::memcmp(amassor::RecordBytes(again), amassor::RecordBytes(record), amassor::kRunRecSize) == 0);
  }
  return 0;
}
