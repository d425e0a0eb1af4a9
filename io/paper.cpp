// The printer's paper.
#include "io/paper.h"

std::string PaperLine(const std::string& line72) {
  const size_t end = line72.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line72.substr(0, end + 1);
}

void PrinterPaper::Print(const std::string& line72) {
  if (lines_.size() >= kMostLines) {
    // Every remaining line's index drops by one here, and a torn line that began a run takes its
    // mark along.
    lines_.pop_front();
    ++tornOff_;
  }
  lines_.push_back(PrintedLine{PaperLine(line72), nextBeginsRun_});
  nextBeginsRun_ = false;
  ++printed_;
}

void PrinterPaper::Change() {
  lines_.clear();
  nextBeginsRun_ = true;
  // printed_ is left alone and keeps counting across papers.
  tornOff_ = 0;
}
