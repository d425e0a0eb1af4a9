// The printer's paper as a file: the printed lines as text, exactly, or as
// a PDF of fanfold paper such as the 716 printed on.
//
// The fanfold sheet (the components window and Printer > Print... draw the
// same one): 9 1/2 by 11 inches, a half-inch sprocket strip down each side
// with its feed holes every half inch, bars of three lines alternately
// green and white between the strips; 72 print positions at ten to the
// inch, six lines to the inch, so 66 lines to a page, the page ending at
// the fold. A small mark in the left margin points at the first line of
// each run. The lines are real text in a monospaced face: a PDF viewer
// selects and searches them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class PrinterPaper;

namespace fanfold {
constexpr double kPageWidthInches = 9.5;
constexpr double kPageHeightInches = 11.0;
constexpr double kSprocketStripInches = 0.5;
constexpr double kHolePitchInches = 0.5;
constexpr double kHoleDiameterInches = 0.156;
constexpr int kColumns = 72;
constexpr int kCharactersPerInch = 10;
constexpr int kLinesPerInch = 6;
constexpr int kLinesPerPage = 66;
constexpr int kLinesPerBar = 3;
// Where the 72 print positions begin: about centred between the strips,
// 11 1/4 positions from the sheet's edge.
constexpr double kTextLeftInches = 1.125;
// The green of the bars, as red, green, blue from 0 to 1.
constexpr double kBarRed = 0.80, kBarGreen = 0.92, kBarBlue = 0.80;
}  // namespace fanfold

enum class PaperFormat { kText, kPdf };
// PDF for a name ending in .pdf (any case), else text.
PaperFormat PaperFormatOf(const std::string& path);

// Writes a paper onto a stream as its lines come, one page at a time: the
// memory it needs does not grow with the paper. The stream is the
// caller's; the writer never closes it.
class PaperWriter {
 public:
  PaperWriter(FILE* file, PaperFormat format);
  ~PaperWriter();
  PaperWriter(const PaperWriter&) = delete;
  PaperWriter& operator=(const PaperWriter&) = delete;

  // One printed line (trailing blanks are dropped); `beginsRun` marks the
  // first line of a run.
  void Add(const std::string& line, bool beginsRun = false);
  // The last page ended (a paper with no lines is one blank page) and the
  // stream flushed: "" when every byte reached the file, else the reason.
  std::string Finish();
  uint64_t LinesWritten() const { return lines_; }

 private:
  struct Pdf;
  void StartPage();
  FILE* file_;
  PaperFormat format_;
  std::unique_ptr<Pdf> pdf_;
  uint64_t lines_ = 0;
  int error_ = 0;   // the first errno the stream gave
  bool finished_ = false;
};

// The whole paper onto `file`: "" or the reason it did not reach it.
std::string WritePaper(const PrinterPaper& paper, FILE* file, PaperFormat format);
