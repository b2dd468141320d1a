// Writes the settings file of a set-up program that bypasses all prompts and flashes for FLASH
// tenths of a second (default none): what a drop run of the benchmarks starts from.
//     make_settings OUT DESTINATION [FLASH]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/record_codec.h"
#include "settings/run_rec.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_settings OUT DESTINATION [FLASH]\n");
    return 2;
  }
  using namespace amassor;
  RunRec record;
  DefaultSettings(record);
  record.destination = argv[2];
  record.setupDone = 1;
  record.bypassPrompts = 1;
  record.flashTime = static_cast<std::int16_t>(argc == 4 ? std::atoi(argv[3]) : 0);
  CleanSettings(record);
  const char* line = EncodeRecordLine(RecordBytes(record), kRunRecSize);
  if (line == nullptr) return 1;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  std::fwrite(line, 1, std::strlen(line), out);
  std::fwrite("\r\n", 1, 2, out);
  return std::fclose(out) == 0 ? 0 : 1;
}
