// A run's whole outcome, for tests that compare two ways of running one
// program (in one go, and stopped and gone on with): the printed lines,
// every file of the media folder byte for byte, memory, the registers and
// the indicators.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "io_fixture.h"

namespace iotest {

// One machine with its units in a media folder, the lines it prints caught.
struct Station {
  explicit Station(const std::string& folder) : units(AttachUnits(m, folder)) {
    SetPaced(m, false);
    units.onPrintedLine = [this](const std::string& line) { printed.push_back(line); };
  }
  ~Station() { units.CloseAll(); }

  Machine m;
  Units& units;
  std::vector<std::string> printed;
};

// The state a run leaves, compared whole.
struct Outcome {
  std::vector<std::string> printed;
  std::map<std::string, std::string> media;   // file name -> bytes
  std::vector<uint32_t> memory;
  uint32_t ic = 0;
  uint64_t ir = 0, ac = 0, mq = 0, mr = 0, instructions = 0;
  std::string indicators;

  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "ic " << o.ic << " ac " << o.ac << " mq " << o.mq << " instructions " << o.instructions
      << " indicators " << o.indicators << " printed " << o.printed.size() << " lines:";
  for (const auto& line : o.printed) out << "\n  [" << line << "]";
  for (const auto& [name, bytes] : o.media) out << "\n  " << name << ": " << bytes.size() << " bytes";
  return out;
}

// Runs until the machine stops (or `limit` instructions, 0: no limit).
inline void RunStation(Station& s, uint64_t limit = 0) {
  SetInstructionLimit(s.m, limit);
  ASSERT_TRUE(RunToStop(s.m));
}

// What the station's run left, after the lines `printedBefore` printed by
// an earlier part of the same run. Closes the units, so the files are whole.
inline Outcome TakeOutcome(Station& s, std::vector<std::string> printedBefore = {}) {
  Outcome o;
  o.printed = std::move(printedBefore);
  o.printed.insert(o.printed.end(), s.printed.begin(), s.printed.end());
  o.instructions = InstructionsExecuted(s.m);
  s.units.CloseAll();
  for (const auto& entry : std::filesystem::directory_iterator(s.units.MediaFolder())) {
    if (entry.path().filename() == "in-use.lock") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    o.media[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  MachineAccess access(s.m);
  o.memory.assign(std::begin(s.m.memory), std::end(s.m.memory));
  o.ic = s.m.ic;
  o.ir = s.m.ir;
  o.ac = PackWord(s.m.ac.sign, s.m.ac.magnitude) | (s.m.ac.magnitude & (kAcP | kAcQ));
  o.mq = PackWord(s.m.mq.sign, s.m.mq.magnitude);
  o.mr = PackWord(s.m.mr.sign, s.m.mr.magnitude);
  for (bool flag : {s.m.stopped, s.m.overflow, s.m.copyCheck, s.m.tapeCheck, s.m.divideCheck,
                    s.m.senseLights[0], s.m.senseLights[1], s.m.senseLights[2], s.m.senseLights[3]}) {
    o.indicators += flag ? '1' : '0';
  }
  return o;
}

}  // namespace iotest
