// The start of a unit of a Sofdec movie, an MPEG-1 system stream cut in units of
// BlockSize bytes: the prefix 00 00 01 and a pack, system-header or stream id, BA to
// FF. The stream may end with the program end code 00 00 01 B9 after its last unit.
#pragma once

#include <cstdint>

constexpr int32_t StartCodeSize = 4;
constexpr uint8_t ProgramEndId = 0xB9;

// Whether the StartCodeSize bytes at `bytes` are 00 00 01 and an id from BA to FF.
inline bool IsUnitStart(const uint8_t* bytes) {
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] >= 0xBA;
}

// Whether they are the program end code.
inline bool IsProgramEnd(const uint8_t* bytes) {
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == ProgramEndId;
}
