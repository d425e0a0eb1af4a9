// The input-output units: one record shape for every unit, the unit address
// map and the eight input-output instructions.
//
//   address   unit           READ/READB   WRITE       WRITEEF/REWIND
//   128..131  drums 1-4      yes          yes         no effect
//   256..259  tapes 1-4      yes          yes         yes
//   512       printer        deselects    yes         no effect
//   1024      card punch     deselects    yes         no effect
//   2048      card reader    yes          deselects   no effect
//
// Every record is touched only with machine access held (core/machine.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct IOComponent {
  bool ready = false;
  bool reading = false;
  bool backward = false;
  uint32_t wordCount = 0;
  uint32_t unitAddress = 0;
  std::string path;            // empty: none
  uint64_t cardBuffer[24] = {};
  FILE* file = nullptr;
  uint64_t position = 0;
  bool gapWritten = false;
  int tapeDirection = 0;       // 0 none, 1 reading, 2 writing
  bool everSelected = false;   // has been selected at least once
};

extern IOComponent cardReader;
extern IOComponent cardPunch;
extern IOComponent printer;
extern IOComponent tapes[4];
extern IOComponent drums[4];
// The unit COPY acts on, or nullptr.
extern IOComponent* selectedUnit;

constexpr uint32_t kDrumBase = 128;
constexpr uint32_t kTapeBase = 256;
constexpr uint32_t kPrinterAddress = 512;
constexpr uint32_t kPunchAddress = 1024;
constexpr uint32_t kReaderAddress = 2048;

// Tape gap marker words; never data.
constexpr uint64_t EOR_GAP = 0x4000000000000000ULL;
constexpr uint64_t EOF_GAP = 0x8000000000000000ULL;
// A transfer starting beyond this byte raises a copy check.
constexpr uint64_t kTapeEndByte = 2236000;

// The record of a unit address, or nullptr.
IOComponent* UnitForAddress(uint32_t address);

// --- instruction handlers (sign, address) ---------------------------------
void SelectForReading(uint32_t address, bool backward);
void SelectForWriting(uint32_t address);
void WriteEndOfFile(uint32_t address);
void RewindTape(uint32_t address);
void SetDrumAddress(uint32_t address);
void SenseOperation(uint32_t address);
void CopyWord(bool fullWord, uint32_t address);

void HandleRead(uint32_t sign, uint32_t address);
void HandleReadBackward(uint32_t sign, uint32_t address);
void HandleWrite(uint32_t sign, uint32_t address);
void HandleWriteEndOfFile(uint32_t sign, uint32_t address);
void HandleRewind(uint32_t sign, uint32_t address);
void HandleSetDrum(uint32_t sign, uint32_t address);
void HandleSense(uint32_t sign, uint32_t address);
void HandleCopy(uint32_t sign, uint32_t address);

// The 12-bit code of card column 1..72 (bit r = the hole in punch row r) of
// a card in the deck layout: words 2r and 2r + 1 carry row r. The printer
// reads its lines this way, the card image view the reader's first card.
uint32_t CardColumnCode(const uint64_t (&card)[24], int column);

// --- per-unit operations ---------------------------------------------------
void PrintLine();            // printer line flush
void PunchCard();            // punch the 24 words of cardBuffer
void PunchEndOfRun();        // punch a partly filled card at the end of a run
void WriteRecordGap();       // end-of-record gap on a tape being written
void SkipToNextRecord();     // at READ/READB of an open tape
void UnmountTape(IOComponent& tape);   // takes machine access
void UpdateReaderCardCounter();

// The run loop's end-of-run calls, in their order: PrintLine, PunchEndOfRun,
// WriteRecordGap.
void EndOfRunFlush();

// Components-window operations on the records. Each takes machine access
// itself (re-entrant), so from the GUI thread it lands between two
// instructions of a run.
void ResetCardReader();      // after a new deck: position 0, file closed, "Cards: 0"
void ResetPunchCounter();    // after Save Deck
// Puts the words still buffered for every tape being written into its
// file: the end of a run does it, and Save Scratch before it copies the
// file, so the copy holds every word written so far.
void FlushTapeWords();

// Closes every unit file and returns every record, `selectedUnit`,
// `tapePaths` and the card counts to their program-start state (no hook is
// called). For an orderly process end and between tests.
void CloseAllUnits();

// --- hand-offs to the GUI or the headless tool -----------------------------
// Each may be called on the worker thread while it holds machine access: it
// must not block on the GUI thread.
using PrintedLineHook = void (*)(const std::string& line72);
using CardCounterHook = void (*)(uint32_t unitAddress, int cards);
void SetPrintedLineHook(PrintedLineHook hook);
void SetCardCounterHook(CardCounterHook hook);
// Card counters as last reported ("Cards: %d").
int ReaderCardCount();
int PunchCardCount();
