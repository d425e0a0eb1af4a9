// The units at a glance: what the components window shows of each unit,
// read in one go with machine access, as the lamps are read.
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"
#include "io/units.h"

struct TapeGlance {
  std::string path;          // the mounted tape, or ""
  bool scratch = false;      // the unit's scratch tape of the media folder
  bool open = false;         // its file is open: the tape is threaded past the load point
  bool selected = false;     // the unit COPY acts on
  TapeDirection direction = TapeDirection::kNone;   // reading or writing since the selection
  bool backward = false;     // being read backward
  uint64_t word = 0;         // the words (gaps included) before the tape's position
};

struct DrumGlance {
  std::string path;          // the drum's file
  uint64_t words = 0;        // the words its file holds
  bool used = false;         // selected since the units started
  uint64_t address = 0;      // the drum address the last transfer reached
  bool selected = false;
};

struct UnitsGlance {
  std::string readerDeck;    // where the reader's deck came from, or ""
  int readerCards = 0;
  int readerDeckCards = 0;
  int punchCards = 0;
  TapeGlance tapes[kTapeUnits];
  DrumGlance drums[kDrumUnits];
};

// Takes machine access.
UnitsGlance GlanceAtUnits(Machine& m);

// The record of a tape file the word at `word` is in: the gaps (end of
// record or of file) before it, counted from the file itself (0 when it
// can't be read).
uint64_t TapeRecordAt(const std::string& path, uint64_t word);
