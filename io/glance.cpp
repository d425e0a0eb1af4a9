// The units at a glance.
#include "io/glance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <vector>

#include "io/unit_word.h"

UnitsGlance GlanceAtUnits(Machine& m) {
  Units& units = UnitsOf(m);
  UnitsGlance glance;
  // Held until the return; MountedPath below takes access again, so access must nest within a
  // thread.
  MachineAccess access(m);
  glance.readerDeck = units.readerDeckSource;
  glance.readerCards = units.ReaderCardCount();
  glance.readerDeckCards = units.ReaderDeckCardCount();
  glance.punchCards = units.PunchCardCount();
  for (int t = 0; t < kTapeUnits; ++t) {
    const IOComponent& tape = units.tapes[t];
    TapeGlance& g = glance.tapes[t];
    g.path = units.MountedPath(t + 1);
    g.scratch = !g.path.empty() && g.path == units.ScratchTapePath(t + 1);
    g.open = tape.file != nullptr;
    g.selected = units.selectedUnit == &tape;
    g.direction = tape.tapeDirection;
    g.backward = tape.backward;
    if (tape.file != nullptr) {
      const off_t at = ftello(tape.file);
      // ftello gives bytes, or -1 on failure, which leaves word at 0. At 8 bytes a word, offset 24
      // means 3 words lie before the position.
      if (at > 0) g.word = static_cast<uint64_t>(at) / 8;
    }
  }
  for (int d = 0; d < kDrumUnits; ++d) {
    const IOComponent& drum = units.drums[d];
    DrumGlance& g = glance.drums[d];
    g.path = units.DrumPath(d + 1);
    struct stat info;
    // A word at drum address h lives at byte 8h; the odd half-word's 8
    // bytes after it are never used.
    if (::stat(g.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      // Rounding up counts a last word whose unused half is absent: 24 bytes hold the words at
      // bytes 0 and 16, and (24 + 15) / 16 = 2.
      g.words = (static_cast<uint64_t>(info.st_size) + 15) / 16;
    }
    g.used = drum.everSelected;
    g.address = drum.position;
    g.selected = units.selectedUnit == &drum;
  }
  return glance;
}

uint64_t TapeRecordAt(const std::string& path, uint64_t word) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info;
  uint64_t record = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::vector<unsigned char> buffer(8 * 4096);
    uint64_t done = 0;
    while (done < word) {
      // Capping at the words still wanted keeps a gap at `word` itself out of the count: for word
      // 5000 the reads ask for 4096, then 904.
      const uint64_t want = std::min<uint64_t>(word - done, buffer.size() / 8);
      const ssize_t got = ::read(fd, buffer.data(), want * 8);
      if (got <= 0) break;
      const uint64_t words = static_cast<uint64_t>(got) / 8;
      for (uint64_t i = 0; i < words; ++i) {
        const uint64_t w = DecodeUnitWord(&buffer[8 * i]);
        if (w == EOR_GAP || w == EOF_GAP) ++record;
      }
      done += words;
      // A short read ends the count, since a leftover part of a word would put the next read out
      // of step with the word boundaries.
      if (words < want) break;
    }
  }
  ::close(fd);
  return record;
}
