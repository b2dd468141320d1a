// RunRec: the one settings record of a run, exactly 149 bytes with a fixed layout, stored byte
// for byte (through the record line codec) as the single line of the settings file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/short_string.h"

namespace amassor {

// A signed 16-bit value kept as two bytes, least significant first, on every host.
struct LeInt16 {
  std::uint8_t bytes[2];

  operator std::int16_t() const noexcept {  // NOLINT: reads like the plain field it stands for
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
  }
  LeInt16& operator=(std::int16_t v) noexcept {
    const auto u = static_cast<std::uint16_t>(v);
    bytes[0] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(u >> 8);
    return *this;
  }
};

// The record's destination field: a name of at most 127 bytes. A longer name is never cut to
// fit: what cannot be stored whole is not stored.
using StoredName = ShortString<127>;

struct RunRec {
  std::uint8_t escapes[6];         // codec working space; 0 in memory
  ShortString<7> version;          // "@1.5"
  StoredName destination;          // the destination file's name or path
  std::uint8_t destinationExists;  // boolean byte: non-zero is true
  char existingChoice;             // 'A' append, 'O' overwrite, 'C' cancel
  std::uint8_t bypassPrompts;      // boolean byte
  std::uint8_t setupDone;          // boolean byte
  LeInt16 flashTime;               // tenths of a second
  std::uint8_t terminator;         // codec working space; 0 in memory
};

inline constexpr std::size_t kRunRecSize = 149;
static_assert(sizeof(RunRec) == kRunRecSize, "RunRec is stored byte for byte: 149 bytes");
static_assert(offsetof(RunRec, version) == 6);
static_assert(offsetof(RunRec, destination) == 14);
static_assert(offsetof(RunRec, destinationExists) == 142);
static_assert(offsetof(RunRec, existingChoice) == 143);
static_assert(offsetof(RunRec, bypassPrompts) == 144);
static_assert(offsetof(RunRec, setupDone) == 145);
static_assert(offsetof(RunRec, flashTime) == 146);
static_assert(offsetof(RunRec, terminator) == 148);

// The version mark every stored record holds. A storage format, not the program's version: a
// new program version keeps it, so stored settings stay valid.
inline constexpr const char* kVersionMark = "@1.5";
inline constexpr const char* kDefaultDestination = "Amassed.pgn";

// Fills every byte of the record with the defaults: version "@1.5", destination "Amassed.pgn",
// existingChoice 'A', flashTime 20, everything else 0.
void DefaultSettings(RunRec& record) noexcept;

// Rebuilds the record through a zeroed scratch record: the field values stay, string lengths
// are cut to their capacities, and the escapes, the string slack and the terminator become 0.
void CleanSettings(RunRec& record) noexcept;

// The record's 149 bytes, for storing and for byte-exact comparisons.
inline std::uint8_t* RecordBytes(RunRec& r) noexcept { return reinterpret_cast<std::uint8_t*>(&r); }
inline const std::uint8_t* RecordBytes(const RunRec& r) noexcept {
  return reinterpret_cast<const std::uint8_t*>(&r);
}

}  // namespace amassor
