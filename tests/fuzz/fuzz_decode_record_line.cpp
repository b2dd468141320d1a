// Fuzz target: DecodeRecordLine on arbitrary lines. A false result must leave the record as it
// was; a true one must give a record with clear codec bytes that encodes and decodes back to
// itself. The decoder must never read past the record's length of an unterminated line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "settings/record_codec.h"
#include "settings/run_rec.h"

namespace {

constexpr std::uint8_t kUntouched = 0xEE;

void Check(bool condition) {
  if (!condition) std::abort();
}

void DecodeAndCheck(const char* line) {
  std::uint8_t record[amassor::kRunRecSize];
  std::memset(record, kUntouched, sizeof record);
  if (!amassor::DecodeRecordLine(line, record, amassor::kRunRecSize)) {
    for (std::uint8_t b : record) Check(b == kUntouched);
    return;
  }
  for (int i = 0; i < 6; ++i) Check(record[i] == 0);
  Check(record[amassor::kRunRecSize - 1] == 0);

  std::uint8_t scratch[amassor::kRunRecSize];
  std::memcpy(scratch, record, sizeof scratch);
  const char* again = amassor::EncodeRecordLine(scratch, amassor::kRunRecSize);
  Check(again != nullptr);
  Check(std::strlen(again) <= amassor::kRunRecSize - 1);
  std::uint8_t back[amassor::kRunRecSize];
  Check(amassor::DecodeRecordLine(again, back, amassor::kRunRecSize));
  Check(std::memcmp(back, record, sizeof back) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as a NUL-terminated line (a zero byte in it ends the line early).
  const std::unique_ptr<char[]> line(new char[size + 1]);
  std::memcpy(line.get(), data, size);
  line[size] = '\0';
  DecodeAndCheck(line.get());

  // Exactly one record's length of bytes and no terminator after them.
  if (size >= amassor::kRunRecSize) {
    const std::unique_ptr<char[]> bare(new char[amassor::kRunRecSize]);
    std::memcpy(bare.get(), data, amassor::kRunRecSize);
    DecodeAndCheck(bare.get());
  }
  return 0;
}
