// The printer's paper: the lines the 716 has printed since the paper was
// last changed, and where each run's printout began. The printer adds its
// lines as it prints them (with machine access held, like every unit
// record); the components window draws the paper from it and Save Paper
// As... writes it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class PrinterPaper {
 public:
  // The most lines the paper holds: past it the oldest are torn off (the
  // log still has every printed line).
  static constexpr size_t kMostLines = 500000;

  // One printed line, its trailing blanks dropped.
  void Print(const std::string& line72);
  // A run has ended: the next line printed is the first of a new run.
  void RunEnded() { nextBeginsRun_ = true; }
  // New paper: every line goes.
  void Change();

  size_t Lines() const { return lines_.size(); }
  const std::string& Line(size_t i) const { return lines_[i].text; }
  // The line is the first a run printed.
  bool BeginsRun(size_t i) const { return lines_[i].beginsRun; }
  // Lines printed since the console started, torn off or not: a view can
  // tell new lines from a changed paper.
  uint64_t Printed() const { return printed_; }
  // Lines torn off the top since the paper was last changed.
  uint64_t TornOff() const { return tornOff_; }

 private:
  struct PrintedLine {
    std::string text;
    bool beginsRun = false;
  };
  std::deque<PrintedLine> lines_;
  bool nextBeginsRun_ = true;
  uint64_t printed_ = 0;
  uint64_t tornOff_ = 0;
};

// A printed line as the paper keeps it: its trailing blanks dropped.
std::string PaperLine(const std::string& line72);
