// The card reader and the card punch: deck files, the reader's position,
// punching a card, the end-of-run punch flush and the two card counters.
//
// A deck file is a plain run of unit words, 24 to a card (words 2r and
// 2r + 1 carry punch row r; see the printer for the rows). A length that
// is not a multiple of 192 bytes ends in a partial card; trailing bytes
// short of a word are never delivered.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "io/unit_transfer.h"
#include "io/unit_word.h"
#include "io/units.h"

namespace {

int Shown(uint64_t cards) {
  return cards > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(cards);
}

// The cards that `words` whole words fill (a partial card counts).
uint64_t CardsOfWords(uint64_t words) { return (words + kDeckWordsPerCard - 1) / kDeckWordsPerCard; }

}  // namespace

void Units::ReportCardCount(uint32_t unitAddress, uint64_t cards, uint64_t deckCards) {
  const int shown = Shown(cards);
  const int deck = Shown(deckCards);
  if (unitAddress == kReaderAddress) {
    readerCards_ = shown;
    readerDeckCards_ = deck;
  } else {
    punchCards_ = shown;
  }
  if (onCardCount) onCardCount(unitAddress, shown, deck);
}

void Units::SetCardCounts(int readerCards, int readerDeckCards, int punchCards) {
  ReportCardCount(kReaderAddress, static_cast<uint64_t>(std::max(readerCards, 0)),
                  static_cast<uint64_t>(std::max(readerDeckCards, 0)));
  const uint64_t punched = static_cast<uint64_t>(std::max(punchCards, 0));
  ReportCardCount(kPunchAddress, punched, punched);
}

// --- the reader ----------------------------------------------------------------

UnitTransfer Units::ReadFromReader() {
  IOComponent& reader = cardReader;
  if (reader.wordCount >= kDeckWordsPerCard) {  // the card is finished
    return UnitTransfer{UnitTransfer::kEndOfRecord};
  }
  if (reader.file == nullptr) {
    log_.Print("*** Input component not opened for reading\n");
    return UnitTransfer{UnitTransfer::kEndOfFile};
  }
  if (!SeekToWord(reader.file, reader.position)) {
    log_.Print("*** Seek error\n");
    return UnitTransfer{UnitTransfer::kEndOfFile};
  }
  uint64_t word;
  if (ReadUnitWord(reader.file, word) != 8) {  // end of the deck
    return UnitTransfer{UnitTransfer::kEndOfFile};
  }
  ++reader.position;
  ++reader.wordCount;
  return UnitTransfer{UnitTransfer::kWord, word};
}

// The number of the card at the read station, counting from 1; once the
// deck is used up, the number of cards in it. Only whole words are cards'
// words: a deck's trailing bytes short of a word are never read.
void Units::UpdateReaderCardCounter() {
  FILE* file = cardReader.file;
  if (file == nullptr) return;
  const off_t here = ftello(file);
  if (fseeko(file, 0, SEEK_END) != 0) return;
  const off_t length = ftello(file);
  if (here >= 0) fseeko(file, here, SEEK_SET);
  if (length < 0) return;
  const uint64_t wordsInFile = static_cast<uint64_t>(length) / 8;
  const uint64_t position = cardReader.position;
  ReportCardCount(kReaderAddress,
                  position / kDeckWordsPerCard + (position < wordsInFile ? 1 : 0),
                  CardsOfWords(wordsInFile));
}

void Units::ResetCardReader() {
  MachineAccess access(machine_);
  cardReader.wordCount = 0;
  cardReader.position = 0;
  CloseUnitFile(cardReader);
  cardReader.path.clear();
  // The new deck's size: no file, or one that is not a regular file, holds
  // no cards.
  struct stat info;
  uint64_t words = 0;
  if (::stat(ReaderDeckPath().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    words = static_cast<uint64_t>(info.st_size) / 8;
    // Loaded all the same: the program reads the whole words there are and
    // then finds the end of the deck.
    const uint64_t cardBytes = 8 * kDeckWordsPerCard;
    if (static_cast<uint64_t>(info.st_size) % cardBytes != 0) {
      log_.Print("*** Card reader: %s is %llu bytes, not whole cards of %llu bytes; its last card "
                 "is short\n", ReaderDeckPath().c_str(), static_cast<unsigned long long>(info.st_size),
                 static_cast<unsigned long long>(cardBytes));
    }
  }
  ReportCardCount(kReaderAddress, 0, CardsOfWords(words));
}

// --- the punch -------------------------------------------------------------------

void Units::PunchCard() {
  IOComponent& punch = cardPunch;
  if (punch.file == nullptr) {
    // No file to take the card: a copy check, and the card is lost output.
    ReportWriteError(punch, EBADF);
    return;
  }
  bool written = true;
  errno = 0;
  for (uint64_t word : punch.cardBuffer) written = WriteUnitWord(punch.file, word) && written;
  written = std::fflush(punch.file) == 0 && written;
  if (!written) {
    // Not a copy check: the card is counted as punched, but the operator
    // learns that the deck file is short of it, and the headless tool
    // fails.
    int error = errno;
    std::clearerr(punch.file);
    log_.Print("*** Write error\n");
    log_.Debug("*** Write error [%s]\n", SystemErrorText(error).c_str());
    NoteLost(punch, error);
  }
  punch.position += kDeckWordsPerCard;
  ReportCardCount(kPunchAddress, punch.position / kDeckWordsPerCard,
                  punch.position / kDeckWordsPerCard);
}

void Units::PunchEndOfRun() {
  IOComponent& punch = cardPunch;
  if (punch.wordCount >= 1 && punch.wordCount < kDeckWordsPerCard) {
    PunchCard();  // the rows not copied are blank
    punch.wordCount = kDeckWordsPerCard;
  }
}

bool Units::EmptyPunch(std::string* error) {
  MachineAccess access(machine_);
  IOComponent& punch = cardPunch;
  int failed = 0;
  if (punch.file != nullptr) {
    if (std::fflush(punch.file) != 0 || ftruncate(fileno(punch.file), 0) != 0) failed = errno;
    std::rewind(punch.file);
  } else if (::truncate(PunchDeckPath().c_str(), 0) != 0 && errno != ENOENT) {
    failed = errno;
  }
  if (failed != 0) {
    if (error) *error = "Can't empty the card punch " + PunchDeckPath() + ": " + SystemErrorText(failed);
    return false;
  }
  punch.wordCount = 0;
  punch.position = 0;
  ReportCardCount(kPunchAddress, 0, 0);
  return true;
}

void Units::ResetCardPunch() {
  MachineAccess access(machine_);
  IOComponent& punch = cardPunch;
  if (punch.file != nullptr) std::fclose(punch.file);
  punch.file = nullptr;
  punch.path.clear();
  punch.ready = false;
  punch.wordCount = 0;
  punch.position = 0;
  if (selectedUnit == &punch) selectedUnit = nullptr;
  // The stacker holds the cards in its file (a short last card counts).
  struct stat info;
  uint64_t words = 0;
  if (::stat(PunchDeckPath().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    words = static_cast<uint64_t>(info.st_size) / 8;
  }
  ReportCardCount(kPunchAddress, CardsOfWords(words), CardsOfWords(words));
}
