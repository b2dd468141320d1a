// Settings test fixtures: a string of given byte values, the line the default record is stored
// as, and a record's raw bytes for comparing records whole.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "settings/run_rec.h"

namespace amassor::testing {

// A string of these byte values, control bytes and all.
inline std::string L(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The 35-byte line of the default record (without the line end).
inline const std::string kDefaultLine = L({1, 2, 3, 5, 6, 7, 4}) + "@1.5" + L({7, 1, 11}) +
                                        "Amassed.pgn" + L({3, 3, 3, 5, 5, 7, 65, 7, 20, 1});

// The record's bytes as stored.
inline std::vector<std::uint8_t> Image(const RunRec& r) {
  return std::vector<std::uint8_t>(RecordBytes(r), RecordBytes(r) + kRunRecSize);
}

// A record holding the default settings.
inline RunRec Defaults() {
  RunRec r;
  DefaultSettings(r);
  return r;
}

}  // namespace amassor::testing
