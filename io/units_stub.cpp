// Placeholder units until the input-output subsystem lands: every handler
// does nothing. Removed when io/ has its real implementation.
#include "io/media.h"
#include "io/units.h"

// Gives callers of the io headers definitions to link against: actions discard their arguments and
// queries answer null, zero or empty, except that ImageFilePath echoes its argument and FatalError
// ends the process.
IOComponent cardReader, cardPunch, printer, tapes[4], drums[4];
// Stays null through both Select functions below, since neither assigns it.
IOComponent* selectedUnit = nullptr;
std::array<std::string, 4> tapePaths;

// Null for every address, so a caller has to test the result before using it.
IOComponent* UnitForAddress(uint32_t) { return nullptr; }
void SelectForReading(uint32_t, bool) {}
void SelectForWriting(uint32_t) {}
void WriteEndOfFile(uint32_t) {}
void RewindTape(uint32_t) {}
void SetDrumAddress(uint32_t) {}
void SenseOperation(uint32_t) {}
void CopyWord(bool, uint32_t) {}
void HandleRead(uint32_t, uint32_t) {}
void HandleReadBackward(uint32_t, uint32_t) {}
void HandleWrite(uint32_t, uint32_t) {}
void HandleWriteEndOfFile(uint32_t, uint32_t) {}
void HandleRewind(uint32_t, uint32_t) {}
void HandleSetDrum(uint32_t, uint32_t) {}
void HandleSense(uint32_t, uint32_t) {}
void HandleCopy(uint32_t, uint32_t) {}
void PrintLine() {}
void PunchCard() {}
void PunchEndOfRun() {}
void WriteRecordGap() {}
void SkipToNextRecord() {}
void UnmountTape(IOComponent&) {}
void UpdateReaderCardCounter() {}
void EndOfRunFlush() {}
void ResetCardReader() {}
void ResetPunchCounter() {}
void CloseAllUnits() {}
// The hook is dropped, not stored, so PrintLine never calls it.
void SetPrintedLineHook(PrintedLineHook) {}
void SetCardCounterHook(CardCounterHook) {}
int ReaderCardCount() { return 0; }
int PunchCardCount() { return 0; }
std::string MediaPath(unsigned, bool, const std::string&) { return ""; }
std::string MediaFolder() { return ""; }
// Unchanged, so a relative name still resolves against the working directory.
std::string ImageFilePath(const std::string& name) { return name; }
void SetFatalHook(FatalHook) {}
// _Exit runs no atexit handlers or static destructors; callers can rely on control not coming
// back.
void FatalError(const std::string&) { _Exit(1); }
