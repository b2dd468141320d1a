// The settings record's bytes for tests, built in this one place: strings of given byte
// values, the default record's line and image worked out by hand, records of a completed
// set-up, the line and the file a run stores for a record, and the broken lines the loader
// must refuse.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "settings/record_codec.h"
#include "settings/run_rec.h"

namespace amassor::testing {

// A string of these byte values, control bytes and all.
inline std::string L(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The 35-byte line of the default record (without the line end), worked out by hand.
inline const std::string kDefaultLine = L({1, 2, 3, 5, 6, 7, 4}) + "@1.5" + L({7, 1, 11}) +
                                        "Amassed.pgn" + L({3, 3, 3, 5, 5, 7, 65, 7, 20, 1});
// The same record with setupDone 1: the value 1 now occurs, so the escapes are 2, 3, 5, 6, 7, 8.
inline const std::string kSetUpLine = L({2, 3, 5, 6, 7, 8, 4}) + "@1.5" + L({8, 2, 11}) +
                                      "Amassed.pgn" + L({5, 5, 5, 6, 6, 8, 65, 2, 1, 20, 2});

// The record's bytes as stored.
inline std::vector<std::uint8_t> Image(const RunRec& r) {
  return std::vector<std::uint8_t>(RecordBytes(r), RecordBytes(r) + kRunRecSize);
}

// The default record's 149 bytes, worked out by hand: version "@1.5", destination
// "Amassed.pgn", existingChoice 'A', flashTime 20 (least significant byte first), the rest 0.
inline std::vector<std::uint8_t> DefaultImage() {
  std::vector<std::uint8_t> image(kRunRecSize, 0);
  const std::string_view version = "@1.5";
  const std::string_view destination = "Amassed.pgn";
  image[6] = static_cast<std::uint8_t>(version.size());
  std::copy(version.begin(), version.end(), image.begin() + 7);
  image[14] = static_cast<std::uint8_t>(destination.size());
  std::copy(destination.begin(), destination.end(), image.begin() + 15);
  image[143] = 'A';
  image[146] = 20;
  return image;
}

// A record holding the default settings.
inline RunRec Defaults() {
  RunRec r;
  DefaultSettings(r);
  return r;
}

// The record of a completed set-up: the defaults with setupDone 1 and this destination, bypass
// and flash time.
inline RunRec SetUpRecord(std::string_view destination, bool bypass, int flashTime) {
  RunRec r = Defaults();
  r.destination = destination;
  r.setupDone = 1;
  r.bypassPrompts = bypass ? 1 : 0;
  r.flashTime = static_cast<std::int16_t>(flashTime);
  return r;
}

// The line the codec makes of these record bytes as they stand, without the line end ("" and a
// test failure when no escape is free).
inline std::string LineOfImage(std::vector<std::uint8_t> image) {
  const char* line = EncodeRecordLine(image.data(), kRunRecSize);
  if (line == nullptr) {
    ADD_FAILURE() << "the record has no free escape value";
    return std::string();
  }
  return line;
}

// The settings file's line for the record as a run stores it (cleaned, encoded), without the
// line end.
inline std::string RecordLine(RunRec record) {
  CleanSettings(record);
  return LineOfImage(Image(record));
}

// The settings file's bytes as a run stores the record: its line and CR LF.
inline std::string SettingsBytes(const RunRec& record) { return RecordLine(record) + "\r\n"; }

// Broken settings lines, made from the default line.
// The default line under another version mark of the same length.
inline std::string LineWithVersionMark(std::string_view mark) {
  std::string line = kDefaultLine;
  line.replace(line.find("@1.5"), 4, mark);
  return line;
}
// The default line with a zero byte at `at`: it ends there for the loader.
inline std::string LineCutAt(std::size_t at) {
  std::string line = kDefaultLine;
  line[at] = '\0';
  return line;
}

}  // namespace amassor::testing
