// The printer: line building, the character table and when a line is
// printed or thrown away.
#include "io_fixture.h"

namespace iotest {
namespace {

// Card rows in the order of the row words: 9, 8, ..., 1, 0, 11, 12.
enum Row { R9, R8, R7, R6, R5, R4, R3, R2, R1, R0, R11, R12 };

class Printer : public IoTest {
 protected:
  // Sends a whole line (24 words) whose `column` has holes in `rows`.
  void PrintColumn(int column, std::initializer_list<Row> rows) {
    uint64_t line[24] = {};
    for (Row row : rows) {
      line[2 * row + (column > 36)] |= uint64_t{1} << (column <= 36 ? 36 - column : 72 - column);
    }
    Io(OP_WRITE, 512);
    for (int i = 0; i < 24; ++i) {
      PutFullWord(2 * i, line[i]);
      Copy(2 * i);
    }
  }
};

TEST_F(Printer, BlankLineThenANotReadyCopy) {
  Io(OP_WRITE, 512);
  EXPECT_TRUE(m.ioIndicator);
  for (int i = 0; i < 24; ++i) Copy(10);
  ASSERT_EQ(printedLines.size(), 1u);
  EXPECT_EQ(printedLines[0], std::string(72, ' '));
  EXPECT_FALSE(m.ioIndicator);
  EXPECT_FALSE(units.printer.ready);
  Copy(10);
  EXPECT_TRUE(m.copyCheck);
  EXPECT_THAT(m.log.Take(), StartsWith("*** Copy check - not ready\n"));
  EXPECT_EQ(printedLines.size(), 1u);
}

TEST_F(Printer, ColumnCodesSelectCharacters) {
  const struct {
    int column;
    std::initializer_list<Row> rows;
    char expected;
  } cases[] = {
      {1, {R12, R1}, 'A'},       {1, {R12, R11}, '?'},     {1, {R11, R8, R3}, '$'},
      {1, {R11, R8, R4}, '?'},   {36, {R0, R1}, '/'},      {37, {R9}, '9'},
      {72, {R11, R9}, 'R'},      {50, {R8, R3}, '+'},      {50, {R12}, '+'},
      {50, {R8, R2}, '-'},       {50, {R11}, '-'},         {2, {R0, R8, R2}, '%'},
      {71, {R12, R8, R2}, '_'},  {3, {R11, R8, R2}, '*'},  {4, {R0, R8, R3}, ','},
      {5, {R12, R8, R3}, '.'},   {6, {R0}, '0'},           {7, {R0, R9}, 'Z'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " '" << c.expected << "'");
    printedLines.clear();
    PrintColumn(c.column, c.rows);
    ASSERT_EQ(printedLines.size(), 1u);
    std::string expected(72, ' ');
    expected[c.column - 1] = c.expected;
    EXPECT_EQ(printedLines[0], expected);
  }
}

TEST_F(Printer, NewWriteDiscardsAPartLine) {
  Io(OP_WRITE, 512);
  PutFullWord(0, ~uint64_t{0} & kMagnitudeMask);
  for (int i = 0; i < 10; ++i) Copy(0);
  Io(OP_WRITE, 512);
  for (int i = 0; i < 24; ++i) Copy(10);
  ASSERT_EQ(printedLines.size(), 1u);
  EXPECT_EQ(printedLines[0], std::string(72, ' '));
}

TEST_F(Printer, PartLineAtTheEndOfARun) {
  // Still the selected unit when the run stops: thrown away.
  RunProgram({Instr(0, OP_WRITE, 512), Instr(1, OP_COPY, 100), Instr(1, OP_COPY, 100),
              Instr(0, OP_STOP, 0)});
  EXPECT_TRUE(printedLines.empty());

  // Left behind by another selection: printed from the rows it has.
  m.memory[100] = 0400000;  // the first column of each half of row 9
  RunProgram({Instr(0, OP_WRITE, 512), Instr(1, OP_COPY, 100), Instr(1, OP_COPY, 100),
              Instr(0, OP_WRITE, 1024), Instr(0, OP_STOP, 0)});
  ASSERT_EQ(printedLines.size(), 1u);
  EXPECT_EQ(printedLines[0], "9" + std::string(35, ' ') + "9" + std::string(35, ' '));
  EXPECT_FALSE(m.ioIndicator);
}

TEST_F(Printer, NoHookNoHarm) {
  units.onPrintedLine = nullptr;
  Io(OP_WRITE, 512);
  for (int i = 0; i < 24; ++i) Copy(10);
  EXPECT_FALSE(units.printer.ready);
  EXPECT_EQ(units.printer.wordCount, 0u);
}

// The paper keeps every printed line, trailing blanks dropped, and marks
// the first line each run printed; a run that prints nothing marks none.
TEST_F(Printer, PaperKeepsTheLinesAndWhereEachRunBegan) {
  units.paper.Change();
  // Two whole lines of blanks but for row 9 of columns 1 and 37 ("9").
  std::vector<uint32_t> twoLines;
  for (int line = 0; line < 2; ++line) {
    twoLines.push_back(Instr(0, OP_WRITE, 512));
    twoLines.push_back(Instr(1, OP_COPY, 200));
    for (int word = 1; word < 24; ++word) twoLines.push_back(Instr(1, OP_COPY, 202));
  }
  twoLines.push_back(Instr(0, OP_STOP, 0));
  m.memory[200] = 0400000;
  m.memory[201] = 0;
  m.memory[202] = m.memory[203] = 0;
  RunProgram(twoLines);
  RunProgram({Instr(0, OP_STOP, 0)});
  RunProgram(twoLines);
  const std::string line = "9";
  ASSERT_EQ(units.paper.Lines(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(units.paper.Line(i), line);
    EXPECT_EQ(units.paper.BeginsRun(i), i == 0 || i == 2) << i;
  }
  // A blank line stays a line.
  Io(OP_WRITE, 512);
  for (int i = 0; i < 24; ++i) Copy(202);
  ASSERT_EQ(units.paper.Lines(), 5u);
  EXPECT_EQ(units.paper.Line(4), "");
  units.paper.Change();
  EXPECT_EQ(units.paper.Lines(), 0u);
}

// Past its most lines the paper tears off its oldest.
TEST(PrinterPaperLength, OldestLinesAreTornOff) {
  PrinterPaper paper;
  for (size_t i = 0; i < PrinterPaper::kMostLines + 3; ++i) paper.Print(std::to_string(i));
  ASSERT_EQ(paper.Lines(), PrinterPaper::kMostLines);
  EXPECT_EQ(paper.Line(0), "3");
  EXPECT_EQ(paper.TornOff(), 3u);
  EXPECT_EQ(paper.Printed(), PrinterPaper::kMostLines + 3);
  EXPECT_TRUE(paper.BeginsRun(0) == false);
}

}  // namespace
}  // namespace iotest
