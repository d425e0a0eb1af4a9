// The one encoding every medium uses for a unit word: 8 bytes, least
// significant byte first (see the packed unit word in core/machine.h).
// Decks, tapes and drums all read and write their words through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline void EncodeUnitWord(uint64_t word, unsigned char bytes[8]) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
}

inline uint64_t DecodeUnitWord(const unsigned char bytes[8]) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

// Writes one word at the stream's position; true when all 8 bytes went out.
inline bool WriteUnitWord(FILE* file, uint64_t word) {
  unsigned char bytes[8];
  EncodeUnitWord(word, bytes);
  return std::fwrite(bytes, 1, 8, file) == 8;
}

// Reads one word at the stream's position. Returns the number of bytes
// read (8 on success); `word` is set only when all 8 arrived.
inline size_t ReadUnitWord(FILE* file, uint64_t& word) {
  unsigned char bytes[8];
  size_t got = std::fread(bytes, 1, 8, file);
  if (got == 8) word = DecodeUnitWord(bytes);
  return got;
}
