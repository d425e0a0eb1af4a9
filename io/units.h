// The input-output units of one machine: one record shape for every unit,
// the unit address map, and the machine's unit bus implemented over them.
//
//   address   unit           READ/READB   WRITE       WRITEEF/REWIND
//   128..131  drums 1-4      yes          yes         no effect
//   256..259  tapes 1-4      yes          yes         yes
//   512       printer        deselects    yes         no effect
//   1024      card punch     deselects    yes         no effect
//   2048      card reader    yes          deselects   no effect
//
// A card, and a printed line, is 24 words: words 2r and 2r + 1 carry punch
// row r (see io/printer.cpp for the rows).
//
// Every record is touched only with machine access held (core/machine.h);
// the operations below that other threads call take it themselves, so from
// the GUI thread they land between two instructions of a run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/unit_bus.h"
#include "io/paper.h"

constexpr int kDeckWordsPerCard = 24;
constexpr int kDeckHwordsPerCard = 2 * kDeckWordsPerCard;
constexpr int kCardRows = 12;

constexpr uint32_t kDrumBase = 128;
constexpr uint32_t kTapeBase = 256;
constexpr uint32_t kPrinterAddress = 512;
constexpr uint32_t kPunchAddress = 1024;
constexpr uint32_t kReaderAddress = 2048;
constexpr int kTapeUnits = 4;
constexpr int kDrumUnits = 4;

// Tape gap marker words; never data.
constexpr uint64_t EOR_GAP = 0x4000000000000000ULL;
constexpr uint64_t EOF_GAP = 0x8000000000000000ULL;
// A transfer starting beyond this byte raises a copy check.
constexpr uint64_t kTapeEndByte = 2236000;

// How a tape's stream last moved data: a C stream that is both read and
// written needs a seek between a read and a following write.
enum class TapeTransfer { kNone, kRead, kWrite };
// Which way a tape is being used since its selection: READ and WRITE fix it
// until REWIND, WRITE EF or an unmount.
enum class TapeDirection { kNone, kReading, kWriting };

struct IOComponent {
  bool ready = false;
  bool reading = false;
  bool backward = false;
  uint32_t wordCount = 0;
  uint32_t unitAddress = 0;
  std::string path;            // empty: none
  uint64_t cardBuffer[kDeckWordsPerCard] = {};
  FILE* file = nullptr;
  uint64_t position = 0;
  bool gapWritten = false;
  TapeDirection tapeDirection = TapeDirection::kNone;
  bool everSelected = false;   // has been selected at least once
  TapeTransfer lastTransfer = TapeTransfer::kNone;
};

// The 12-bit code of card column 1..72 (bit r = the hole in punch row r) of
// a card in the deck layout. The printer reads its lines this way, the card
// image view the reader's first card.
uint32_t CardColumnCode(const uint64_t (&card)[kDeckWordsPerCard], int column);

// The system's text for an error number, or "end of file" for none.
std::string SystemErrorText(int error);

class Units : public UnitBus {
 public:
  // The units of `machine`, their files in `mediaFolder` (see io/media.h).
  Units(Machine& machine, std::string mediaFolder);
  ~Units() override;
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  // --- the unit bus ---------------------------------------------------------------
  void SelectForReading(uint32_t address, bool backward) override;
  void SelectForWriting(uint32_t address) override;
  void WriteEndOfFile(uint32_t address) override;
  void Rewind(uint32_t address) override;
  void SetDrumAddress(uint32_t address) override;
  void EndRecordAndRewind(uint32_t address) override;
  CopyState SelectedState() override;
  UnitTransfer ReadWord() override;
  void WriteWord(uint64_t word) override;
  void MachineStopped() override;
  // The run loop's end-of-run calls, in their order: the printer's line,
  // the punch's partial card, every tape's open record ended by its gap,
  // the tapes' buffers.
  void EndOfRun() override;

  // --- the records ----------------------------------------------------------------
  IOComponent cardReader;
  IOComponent cardPunch;
  IOComponent printer;
  IOComponent tapes[kTapeUnits];
  IOComponent drums[kDrumUnits];
  IOComponent* selectedUnit = nullptr;   // the unit COPY acts on
  // The printer's paper (io/paper.h): every line printed, with machine
  // access held.
  PrinterPaper paper;
  // Where the reader's deck came from (the deck copied in, the source
  // assembled, the PL/0 program compiled), for the components window; ""
  // when not known. Machine access held.
  std::string readerDeckSource;
  // The record of a unit address, or nullptr.
  IOComponent* UnitForAddress(uint32_t address);

  // --- the media folder and its files (io/media.cpp) -------------------------------
  const std::string& MediaFolder() const { return mediaFolder_; }
  // A new folder for the units' files; every unit is closed and forgotten.
  void SetMediaFolder(std::string folder);
  // Creates the folder when missing. When it can't be made, "Can't create
  // folder: ..." is logged and handed to onMediaFolderError (when set), and
  // the result is false: the caller decides (a unit's selection stops the
  // run).
  bool EnsureMediaFolder();
  std::string ReaderDeckPath() const;
  std::string PunchDeckPath() const;
  std::string DrumPath(int drum) const;            // drum 1..4
  std::string ScratchTapePath(int tape) const;     // tape 1..4

  // Tape mounting, tape 1..4. Each takes machine access.
  // The scratch tape: its old medium comes off, the file scratch-N.tape is
  // created empty (or truncated) and mounted. Returns its path; "" when
  // the file can't be made (then *error, when given, says why; the unit
  // keeps what it had) or the media folder can't be made (reported by
  // EnsureMediaFolder).
  std::string MountScratch(int tape, std::string* error = nullptr);
  // A tape file of the user's, anywhere, mounted as it is.
  void MountSaved(int tape, const std::string& path);
  // What a new scratch tape on `tape` would lose: the words in its scratch
  // file (mounted or not, with the words a run still buffers; gaps count),
  // unless Save Scratch has copied the file since it was last written.
  // Takes machine access.
  uint64_t UnsavedScratchWords(int tape);
  // Save Scratch has copied the tape's scratch file as it is now.
  void NoteScratchSaved(int tape);
  // The tape comes off; its file is closed, its buffered words written.
  void Unmount(int tape);
  // The mounted tape's path, or "".
  std::string MountedPath(int tape);

  // --- components-window operations -----------------------------------------------
  // After a new deck in the reader: position 0, file closed, no card read,
  // the cards in the deck file counted (none when there is no file). A deck
  // that is not whole cards is taken with a warning in the log.
  void ResetCardReader();
  // After Save Deck has copied the punch's cards: the punch file is
  // emptied (an open file goes on from its start, also in a run) and the
  // counter is 0, so the file always holds exactly the cards counted.
  // False (with *error) when the file can't be emptied.
  bool EmptyPunch(std::string* error);
  // The punch is a stacker: its file holds every card punched since it was
  // last saved or emptied, from run to run and from one session to the
  // next, and a WRITE adds cards at its end. After its file was written
  // anew (Convert to Binary) and when the console starts: the punch's file
  // is closed and its record back at the start, and the counter shows the
  // cards in the file (a short last card counts; no file holds none).
  void ResetCardPunch();
  // Takes a tape's file off the unit (closing it), keeping its mount: the
  // next selection opens the mounted file anew.
  void UnmountTape(IOComponent& tape);
  // Puts the words still buffered for every tape being written into its
  // file: the end of a run does it, and Save Scratch before it copies the
  // file, so the copy holds every word written so far.
  void FlushTapeWords();
  // Closes every unit file and returns every record, the selection, the
  // mounted tapes and the card counts to their start (no hook is called).
  void CloseAll();

  // --- a saved machine taken up again (io/saved_machine.h) -------------------------
  // Machine access held. The tape's mount as the saved machine had it ("":
  // none): no file is made, opened or closed.
  void SetMountedPath(int tape, std::string path);
  // The card counters as they were shown, reported again (onCardCount).
  void SetCardCounts(int readerCards, int readerDeckCards, int punchCards);

  // --- claiming the media folder (io/media.cpp) ------------------------------------
  // Two processes on one media folder would write each other's decks and
  // tapes. An entry point claims the folder at start-up: the folder is made
  // when missing and the folder itself is locked (flock) for as long as
  // this object (the process) lives; its file "in-use.lock" names the
  // holder, `program` and the process id. False, with *error saying why,
  // when the folder can't be made or another process holds it (the message
  // names that process). A new media folder (SetMediaFolder) gives up the
  // claim. Saved tapes are locked by their unit while it has them open
  // (shared for reading, exclusive for writing): a tape another process
  // has is refused at the selection, "(in use by another program)".
  bool ClaimMediaFolder(const std::string& program, std::string* error);

  // --- output that did not reach its file -----------------------------------------
  // Cards, words, gaps and buffered tape words that a unit's file refused
  // (a full disk, a write error), counted since the units were made; the
  // headless tool's exit status reads it. The first loss on each file is
  // logged once: "*** Output lost: PATH (reason)".
  uint64_t LostOutput() const { return lostOutput_.load(); }
  // The files with a loss, in the order of their first loss. Takes machine
  // access.
  std::vector<std::string> LostFiles();

  // --- hand-offs to the GUI or the headless tool ----------------------------------
  // Each may be called on the worker thread while it holds machine access:
  // it must not block on the GUI thread. Set them before any run starts.
  std::function<void(const std::string& line72)> onPrintedLine;
  // A card counter changed. For the reader, `cards` is the cards read (the
  // card at the read station counts; once the deck is used up, every card
  // in it) and `deckCards` the cards in its deck; for the punch, both are
  // the cards punched.
  std::function<void(uint32_t unitAddress, int cards, int deckCards)> onCardCount;
  // How the operator mounts a tape on unit `tape` (1..4), for the message
  // of a selected tape unit with nothing mounted; unset: a general hint.
  std::function<std::string(int tape)> tapeMountHint;
  // The media folder can't be made (see EnsureMediaFolder). A unit's
  // selection during a run then stops the run; the hook tells the operator
  // (the console: a message box; the headless tool: its exit status).
  std::function<void(const std::string& message)> onMediaFolderError;
  // Card counters as last reported.
  int ReaderCardCount() const { return readerCards_; }
  int ReaderDeckCardCount() const { return readerDeckCards_; }
  int PunchCardCount() const { return punchCards_; }

 private:
  // units.cpp
  void ResetForSelection(IOComponent& unit, uint32_t address, bool reading, bool backward);
  void MarkReady(IOComponent& unit);
  FILE* OpenForReading(const IOComponent& unit);
  std::string UnitFilePath(uint32_t address);
  void ReportNothingMounted(const IOComponent& unit);
  bool IsTape(const IOComponent* unit) const { return unit >= &tapes[0] && unit < &tapes[kTapeUnits]; }
  bool IsDrum(const IOComponent* unit) const { return unit >= &drums[0] && unit < &drums[kDrumUnits]; }
  void ReportWriteError(const IOComponent& unit, int error);
  void NoteLost(const IOComponent& unit, int error);
  void CloseUnitFile(IOComponent& unit);
  bool LockTape(IOComponent& tape, bool writing);
  // cards.cpp
  UnitTransfer ReadFromReader();
  void UpdateReaderCardCounter();
  void PunchCard();
  void PunchEndOfRun();
  void ReportCardCount(uint32_t unitAddress, uint64_t cards, uint64_t deckCards);
  // tapes.cpp
  UnitTransfer ReadFromTape(IOComponent& tape);
  UnitTransfer ReadTapeForward(IOComponent& tape);
  UnitTransfer ReadTapeBackward(IOComponent& tape);
  void WriteToTape(IOComponent& tape, uint64_t word);
  void WriteRecordGap(IOComponent* tape);
  void SkipToNextRecord();
  void WriteTapeEndOfFile(uint32_t address);
  void RewindTape(uint32_t address);
  bool PutOutTapeWords(IOComponent& tape);
  // drums.cpp
  UnitTransfer ReadFromDrum(IOComponent& drum);
  void WriteToDrum(IOComponent& drum, uint64_t word);
  bool SeekDrum(IOComponent& drum);
  // printer.cpp
  void PrintLine();

  Machine& machine_;
  LogSink& log_;
  std::string mediaFolder_;
  std::array<std::string, kTapeUnits> tapePaths_;   // per tape, the mounted file or ""
  // Per tape, the scratch file as Save Scratch last copied it (device,
  // inode, size, modification time), or all 0.
  struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  std::array<FileStamp, kTapeUnits> savedScratch_{};
  FileStamp ScratchStamp(int tape) const;
  std::atomic<int> readerCards_{0};
  std::atomic<int> punchCards_{0};
  std::atomic<uint64_t> lostOutput_{0};
  std::vector<std::string> lostFiles_;   // each file with a loss, logged once
  int claimFd_ = -1;                     // the locked media folder, or -1
  std::atomic<int> readerDeckCards_{0};
};

// Gives `machine` units whose files are in `mediaFolder`; returns them.
Units& AttachUnits(Machine& machine, std::string mediaFolder);
// The units of a machine that has them (AttachUnits).
Units& UnitsOf(Machine& machine);
