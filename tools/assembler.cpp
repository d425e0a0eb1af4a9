// The two-pass assembler.
//
// Pass one turns every source line into rows of the statement table, one
// row per hword of the program, expanding the directives (`word`, `res`,
// `char`) and qualifying local names with their file's base name. Pass two
// walks the rows in address order, evaluates each operand, allocates the
// literal pool behind the last row and writes every hword into the image;
// the deck is that image from hword 0 to the end of the pool, rounded up to
// whole cards.
#include "tools/assembler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "io/unit_transfer.h"
#include "tools/decks.h"

#ifndef DRAVIK_RUNTIME_DIR
#define DRAVIK_RUNTIME_DIR "runtime"
#endif

namespace {

// One row of the statement table: the hword at the row's index.
struct AsmStatement {
  uint8_t sign;        // 0 plus, 1 minus
  char label[40];      // qualified; empty when the hword has no label
  char op[10];         // lower case; empty marks the end of the program
  char operand[100];   // as written, label references qualified
  int file;            // where it was written: AsmResult::files index...
  int line;            // ...and line
};

constexpr size_t kLabelField = sizeof(AsmStatement::label);
constexpr size_t kOpField = sizeof(AsmStatement::op);
constexpr size_t kOperandField = sizeof(AsmStatement::operand);

const char* const kMnemonics[32] = {
    "stop",  "tr",     "trov",  "trplus",  "trzero",  "sub",   "rsub",  "subab",
    "noop",  "add",    "radd",  "addab",   "store",   "storea", "storemq", "loadmq",
    "mpy",   "mpyr",   "div",   "round",   "lleft",   "lright", "aleft", "aright",
    "read",  "readb",  "write", "writeef", "rewind",  "setdr", "sense", "copy",
};

// The 6-bit character code: index = code, nul = no character.
const char kCharacterCodes[65] =
    "0123456789\0\0\0\0\0\0"      // 00-17
    " ABCDEFGHI\0.\0\0\0\0"       // 20-37
    "\0JKLMNOPQR-$*\0\0\0"        // 40-57
    "+/STUVWXYZ\0,%\0\0\0";       // 60-77

// A message, cut to kErrorTextSize - 1 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[kErrorTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void CopyField(char* field, size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.c_str());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Leading decimal digits, wrapping modulo 2^64: every field the assembler
// fills (12-bit address, 17- and 35-bit magnitudes, 18 and 36 raw bits) is
// a power of two that divides 2^64, so the wrapped value reduces correctly.
// `digits` tells whether there was any digit at all.
uint64_t DecimalWrapping(const char* text, bool* digits = nullptr) {
  uint64_t value = 0;
  const char* p = text;
  while (std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + (*p++ - '0');
  if (digits) *digits = p != text;
  return value;
}

// Leading digits in a base, saturating above `limit` (returns limit + 1).
uint64_t NumberUpTo(const char* text, unsigned base, uint64_t limit) {
  uint64_t value = 0;
  for (const char* p = text; *p >= '0' && *p < static_cast<char>('0' + base); ++p) {
    value = value * base + (*p - '0');
    if (value > limit) return limit + 1;
  }
  return value;
}

// A source file opened for reading: a regular file only. A folder is no
// source, and a device or a pipe (/dev/zero, a FIFO) would be read for ever
// or block the open itself.
using File = std::unique_ptr<FILE, int (*)(FILE*)>;
File OpenSource(const std::string& path) { return File(OpenUnitFile(path, "rb"), std::fclose); }

bool Readable(const std::string& path) { return OpenSource(path) != nullptr; }

AsmFileId IdOf(const struct stat& info) { return AsmFileId{info.st_dev, info.st_ino}; }

// Labels and references not starting with "." are local to their file.
std::string QualifiedLabel(const std::string& base, const std::string& label) {
  if (!label.empty() && label[0] == '.') return label;
  return base + ":" + label;
}

std::string QualifiedOperand(const std::string& base, const std::string& operand) {
  if (operand.compare(0, 2, "=@") == 0) return "=@" + QualifiedOperand(base, operand.substr(2));
  unsigned char first = operand.empty() ? 0 : static_cast<unsigned char>(operand[0]);
  if (std::isalpha(first) || first == '$' || first == '_') return base + ":" + operand;
  return operand;
}

// One assembly: the statement table and everything the two passes share.
class Assembly {
 public:
  Assembly(const AsmOptions& options, AsmResult* result)
      : options_(options), result_(*result), statements_(kAsmRows) {
    result_.image.assign(kAsmRows, 0);
    result_.origins.assign(kAsmRows, AsmOrigin{});
  }

  // The first pass over one file, appending to the statement table.
  bool ReadFile(const std::string& path);
  bool CheckDuplicates();
  void ListLabels();
  // The second pass: every hword into the image.
  bool Generate();

 private:
  bool Fail(std::string message) {
    result_.error = std::move(message);
    return false;
  }
  // A failure at a source line: "FILE:LINE: message".
  bool FailAt(int file, int line, const std::string& message) {
    if (file < 0) return Fail(message);
    return Fail(Format("%s:%d: %s", result_.files[file].c_str(), line, message.c_str()));
  }
  // At the line being read (pass one), or at a row (pass two).
  bool FailHere(const std::string& message) { return FailAt(file_, line_, message); }
  bool FailAtRow(const AsmStatement& row, const std::string& message) {
    return FailAt(row.file, row.line, message);
  }
  bool MemoryExceeded() { return FailHere("Memory size exceeded"); }
  int FileIndex(const std::string& path);
  std::string IncludePath(const std::string& directory, const std::string& name) const;
  bool ReadLine(const std::string& line, const std::string& directory,
                const std::string& base, bool* endOfFile);
  bool ExpandDirective();
  void IndexLabels();
  bool FindLabel(const char* name, unsigned* row) const;
  bool PlaceLiteral(const AsmStatement& row, uint32_t* value);
  bool EvaluateOperand(unsigned index, const AsmStatement& row, uint32_t* value);
  // The rows of the program: up to the first row without an op.
  unsigned ProgramRows() const {
    unsigned rows = 0;
    while (rows < static_cast<unsigned>(kAsmRows) && statements_[rows].op[0]) ++rows;
    return rows;
  }

  const AsmOptions& options_;
  AsmResult& result_;
  std::vector<AsmStatement> statements_;   // kAsmRows rows
  unsigned statementCount_ = 0;
  unsigned poolPointer_ = 0;
  std::vector<AsmFileId> includeStack_;     // the files being read, outermost first
  std::unordered_map<std::string, unsigned> labelRows_;   // first row of every label
  int file_ = -1;   // the line being read in pass one: its file, -1 before any...
  int line_ = 0;    // ...and its number
};

int Assembly::FileIndex(const std::string& path) {
  for (size_t i = 0; i < result_.files.size(); ++i) {
    if (result_.files[i] == path) return static_cast<int>(i);
  }
  result_.files.push_back(path);
  return static_cast<int>(result_.files.size() - 1);
}

// The path of an `incl` file: beside the including file, else in the
// run-time library folder; when neither is readable, the first (for the
// message). A name starting with "/" is taken as it stands.
std::string Assembly::IncludePath(const std::string& directory, const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  std::string beside = directory + "/" + name;
  if (name.empty() || Readable(beside) || options_.libraryFolder.empty()) return beside;
  std::string library = options_.libraryFolder + "/" + name;
  if (Readable(library)) return library;
  return beside;
}

// Expands a directive on the row at statementCount_ (steps of the first
// pass after the fields are stored); the caller then advances by one.
bool Assembly::ExpandDirective() {
  AsmStatement* row = &statements_[statementCount_];
  std::string op = row->op;

  if ((op == "word" || op == "res") && statementCount_ % 2 == 1) {
    // An alignment filler: a noop that keeps the operand and sign; the
    // directive itself moves to the even address.
    if (statementCount_ + 1 >= kAsmRows) return MemoryExceeded();
    statements_[statementCount_ + 1] = *row;
    row->label[0] = '\0';
    CopyField(row->op, kOpField, "noop");
    ++statementCount_;
    row = &statements_[statementCount_];
  }

  if (op == "word") {
    if (statementCount_ + 1 >= kAsmRows) return MemoryExceeded();
    AsmStatement* value = &statements_[statementCount_ + 1];
    *value = AsmStatement{};
    CopyField(value->op, kOpField, "stop");
    CopyField(value->operand, kOperandField, row->operand);
    CopyField(row->op, kOpField, "stop");
    row->operand[0] = '\0';
    ++statementCount_;
  } else if (op == "res") {
    uint64_t count = NumberUpTo(row->operand, 10, kAsmRows);
    if (count == 0) count = 2;
    if (statementCount_ + count > kAsmRows) return MemoryExceeded();
    for (uint64_t k = 0; k < count; ++k) {
      AsmStatement* reserved = &statements_[statementCount_ + k];
      if (k > 0) *reserved = AsmStatement{};
      CopyField(reserved->op, kOpField, "stop");
      CopyField(reserved->operand, kOperandField, "0");
    }
    statementCount_ += static_cast<unsigned>(count - 1);
  } else if (op == "char") {
    std::string operand = row->operand;
    if (operand.size() >= 3) {
      std::string text = operand.substr(1, operand.size() - 2);
      size_t groups = (text.size() + 2) / 3;
      if (statementCount_ + groups > kAsmRows) return MemoryExceeded();
      for (size_t g = 0; g < groups; ++g) {
        AsmStatement* group = &statements_[statementCount_ + g];
        if (g > 0) *group = AsmStatement{};
        CopyField(group->op, kOpField, "char");
        CopyField(group->operand, kOperandField, "\"" + text.substr(3 * g, 3) + "\"");
        group->sign = 0;
      }
      statementCount_ += static_cast<unsigned>(groups - 1);
    }
  }
  return true;
}

bool Assembly::ReadFile(const std::string& path) {
  // Failures to open are reported at the `incl` line that named the file.
  if (includeStack_.size() >= static_cast<size_t>(kAsmMaxInclDepth)) {
    return FailHere(Format("Too many nested incl files (more than %d): %s", kAsmMaxInclDepth,
                           path.c_str()));
  }
  // The source itself may come as text (AsmOptions::sourceText): no file
  // is read for it, so it is none of the files read (its name may meanwhile
  // name another file, or its inode belong to a new one).
  const bool given = file_ < 0 && includeStack_.empty() && options_.sourceText != nullptr;
  File file = given ? File(fmemopen(const_cast<char*>(options_.sourceText->data()),
                                    options_.sourceText->size(), "r"),
                           std::fclose)
                    : OpenSource(path);
  struct stat info {};
  if (!file || (!given && fstat(fileno(file.get()), &info) != 0)) {
    return FailHere(Format("Can't open %s", path.c_str()));
  }
  const AsmFileId identity = IdOf(info);
  for (const AsmFileId& open : includeStack_) {
    if (open == identity) {
      return FailHere(Format("incl cycle: %s is already being read", path.c_str()));
    }
  }
  const int includingFile = file_;
  const int includingLine = line_;
  file_ = FileIndex(path);

  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  includeStack_.push_back(identity);
  if (!given) result_.sources.push_back(identity);
  bool ok = true;
  std::string line;
  bool tooLong;
  for (int lineNumber = 1; ok && ReadLimitedLine(file.get(), &line, kAsmLineLimit, &tooLong); ++lineNumber) {
    line_ = lineNumber;
    if (tooLong) {
      ok = FailHere(Format("Line too long (more than %d characters)", kAsmLineLimit));
      break;
    }
    // A byte-order mark some editors put at the start of a UTF-8 file.
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (Trim(line).empty()) continue;
    bool endOfFile = false;
    ok = ReadLine(line, directory, base, &endOfFile);
    if (endOfFile) break;
  }
  includeStack_.pop_back();
  if (ok) {
    file_ = includingFile;
    line_ = includingLine;
  }
  return ok;
}

// One source line (already cut at "#" and known not to be blank). Sets
// `endOfFile` on `end`.
bool Assembly::ReadLine(const std::string& line, const std::string& directory,
                        const std::string& base,
                        bool* endOfFile) {
  size_t p = 0;
  std::string label;
  if (!std::isspace(static_cast<unsigned char>(line[0]))) {
    while (p < line.size() && !IsBlank(line[p])) ++p;
    label = Trim(line.substr(0, p));
  }
  while (p < line.size() && IsBlank(line[p])) ++p;
  size_t opStart = p;
  while (p < line.size() && !IsBlank(line[p])) ++p;
  std::string op = Lower(Trim(line.substr(opStart, p - opStart)));
  std::string operand = Trim(line.substr(p));

  if (op == "incl") return ReadFile(IncludePath(directory, operand));
  if (op == "end") {
    *endOfFile = true;
    return true;
  }

  if (statementCount_ >= static_cast<unsigned>(kAsmRows)) return MemoryExceeded();
  const unsigned first = statementCount_;
  AsmStatement* row = &statements_[statementCount_];
  *row = AsmStatement{};

  if (!label.empty()) {
    if (label.size() + base.size() + 2 > kLabelField) {
      return FailHere(Format("Label too long: %s", label.c_str()));
    }
    CopyField(row->label, kLabelField, QualifiedLabel(base, label));
  }

  if (!op.empty() && op[0] == '-') {
    row->sign = 1;
    op.erase(0, 1);
  }
  // A row without an op would end the program here and silently drop every
  // line after it.
  if (op.empty()) {
    if (row->sign) return FailHere("Invalid op: -");
    return FailHere(Format("Label without op: %s", label.c_str()));
  }
  // No op fits the field that is longer than it: named whole here.
  if (op.size() >= kOpField) return FailHere(Format("Invalid op: %s", op.c_str()));
  CopyField(row->op, kOpField, op);

  if (!operand.empty() && (operand[0] == '-' || operand[0] == '+')) {
    if (operand[0] == '-') row->sign = 1;
    operand = Trim(operand.substr(1));
  }
  // A text without its quote marks (or cut short by a "#") would be
  // assembled as some other text.
  if (op == "char" && (operand.size() < 2 || operand.front() != '"' || operand.back() != '"')) {
    return FailHere(Format("Invalid char text: %s", operand.c_str()));
  }
  if (operand.size() + base.size() + 2 > kOperandField) {
    return FailHere(Format("Addr too long: %s", operand.c_str()));
  }
  CopyField(row->operand, kOperandField, QualifiedOperand(base, operand));

  if (!ExpandDirective()) return false;
  // Every row the line made (fillers, reserved and text hwords) comes from it.
  for (unsigned i = first; i <= statementCount_; ++i) {
    statements_[i].file = file_;
    statements_[i].line = line_;
  }
  ++statementCount_;
  return true;
}

void Assembly::ListLabels() {
  const unsigned rows = ProgramRows();
  for (unsigned i = 0; i < rows; ++i) {
    if (statements_[i].label[0]) {
      result_.labels += statements_[i].label;
      result_.labels += ": " + std::to_string(i) + "\n";
    }
  }
}

// Reported at the second definition, naming the first.
bool Assembly::CheckDuplicates() {
  const unsigned rows = ProgramRows();
  std::unordered_map<std::string, unsigned> firstRow;
  for (unsigned i = 0; i < rows; ++i) {
    const AsmStatement& row = statements_[i];
    if (!row.label[0]) continue;
    auto [found, isNew] = firstRow.emplace(row.label, i);
    if (!isNew) {
      const AsmStatement& first = statements_[found->second];
      return FailAtRow(row, Format("Duplicate label: %s (first at %s:%d)", row.label,
                                   result_.files[first.file].c_str(), first.line));
    }
  }
  return true;
}

// --- second pass -------------------------------------------------------------

void Assembly::IndexLabels() {
  labelRows_.clear();
  const unsigned rows = ProgramRows();
  for (unsigned i = 0; i < rows; ++i) {
    if (statements_[i].label[0]) labelRows_.emplace(statements_[i].label, i);
  }
}

bool Assembly::FindLabel(const char* name, unsigned* row) const {
  auto found = labelRows_.find(name);
  if (found == labelRows_.end()) return false;
  *row = found->second;
  return true;
}

// Places a literal in the pool and returns its address in *value.
bool Assembly::PlaceLiteral(const AsmStatement& row, uint32_t* value) {
  const char* text = row.operand + 1;
  bool fullWord = row.sign != 0;
  uint64_t raw = 0;          // raw bits (=u, =@)
  bool signMagnitude = false;
  uint32_t sign = 0;
  uint64_t magnitude = 0;

  if (text[0] == '@') {
    unsigned address;
    if (!FindLabel(text + 1, &address)) return FailAtRow(row, Format("Label not found: %s", text + 1));
    raw = address;
  } else if (text[0] == 'u' || text[0] == 'U') {
    bool digits;
    raw = DecimalWrapping(text + 1, &digits);
    if (!digits) return FailAtRow(row, Format("Invalid literal: %s", row.operand));
  } else {
    signMagnitude = true;
    sign = text[0] == '-' ? 1 : 0;
    if (text[0] == '-' || text[0] == '+') ++text;
    bool digits;
    magnitude = DecimalWrapping(text, &digits);
    if (!digits) return FailAtRow(row, Format("Invalid literal: %s", row.operand));
  }
  const AsmOrigin origin{row.file, row.line, true};

  std::vector<uint32_t>& image = result_.image;
  if (fullWord) {
    poolPointer_ += poolPointer_ % 2;
    uint64_t word = signMagnitude ? PackWord(sign, magnitude) : raw & 0xfffffffffULL;
    image[poolPointer_] = static_cast<uint32_t>(word >> 18) & kHwordMask;
    image[poolPointer_ + 1] = static_cast<uint32_t>(word) & kHwordMask;
    result_.origins[poolPointer_] = origin;
    result_.origins[poolPointer_ + 1] = origin;
    *value = poolPointer_;
    poolPointer_ += 2;
  } else {
    uint32_t hword = signMagnitude ? (sign << 17) | static_cast<uint32_t>(magnitude & 0x1ffff)
                                   : static_cast<uint32_t>(raw) & kHwordMask;
    image[poolPointer_] = hword;
    result_.origins[poolPointer_] = origin;
    *value = poolPointer_;
    poolPointer_ += 1;
  }
  return true;
}

bool Assembly::EvaluateOperand(unsigned index, const AsmStatement& row, uint32_t* value) {
  const char* operand = row.operand;
  *value = 0;
  if (operand[0] == '=') return PlaceLiteral(row, value);
  if (std::isdigit(static_cast<unsigned char>(operand[0]))) {
    if (std::strcmp(row.op, "hword") == 0) {
      uint64_t number = operand[0] == '0' ? NumberUpTo(operand, 8, kHwordMask)
                                          : NumberUpTo(operand, 10, kHwordMask);
      if (number > kHwordMask) {
        return FailAtRow(row, Format("Value too large for an hword (octal 777777 at most): %s", operand));
      }
      *value = static_cast<uint32_t>(number);
    } else {
      *value = static_cast<uint32_t>(DecimalWrapping(operand) % kMemorySize);
    }
    return true;
  }
  if (operand[0] == '*') {
    int64_t address = index;
    const char* sign = std::strpbrk(operand + 1, "+-");
    if (sign) {
      const char* digits = sign + 1;
      while (IsBlank(*digits)) ++digits;
      uint64_t offset = NumberUpTo(digits, 10, kMemorySize);
      address += *sign == '+' ? static_cast<int64_t>(offset) : -static_cast<int64_t>(offset);
    }
    if (address < 0 || address >= static_cast<int64_t>(kMemorySize)) {
      return FailAtRow(row, Format("Address out of range (0 to 4095): %s at hword %u", operand, index));
    }
    *value = static_cast<uint32_t>(address);
    return true;
  }
  if (operand[0] == '\0' || operand[0] == '"') return true;
  unsigned address;
  if (!FindLabel(operand, &address)) return FailAtRow(row, Format("Label not found: [%s]", operand));
  *value = address;
  return true;
}

uint32_t EncodeCharacters(const char* operand) {
  uint32_t hword = 0;
  const char* p = operand[0] ? operand + 1 : operand;
  for (int shift = 12; shift >= 0 && *p && *p != '"'; shift -= 6, ++p) {
    const char* found = static_cast<const char*>(std::memchr(kCharacterCodes, *p, 64));
    if (found) hword |= static_cast<uint32_t>(found - kCharacterCodes) << shift;
  }
  return hword;
}

bool Assembly::Generate() {
  IndexLabels();
  poolPointer_ = statementCount_;
  std::vector<uint32_t>& image = result_.image;
  const unsigned rows = ProgramRows();
  for (unsigned i = 0; i < rows; ++i) {
    AsmStatement& row = statements_[i];
    if (poolPointer_ >= kMemorySize - 1) return FailAtRow(row, "Memory size exceeded");
    result_.origins[i] = AsmOrigin{row.file, row.line, false};
    bool extr = std::strcmp(row.op, "extr") == 0;
    if (extr) row.sign = 1;

    uint32_t value;
    if (!EvaluateOperand(i, row, &value)) return false;

    if (std::strcmp(row.op, "char") == 0) {
      image[i] = EncodeCharacters(row.operand);
      continue;
    }
    if (std::strcmp(row.op, "hword") == 0) {
      image[i] = value;
      continue;
    }
    uint32_t code = OP_STOREA;   // EXTR is STOREA with the minus sign
    if (!extr) {
      code = 32;
      for (uint32_t c = 0; c < 32; ++c) {
        if (std::strcmp(row.op, kMnemonics[c]) == 0) code = c;
      }
      if (code == 32) return FailAtRow(row, Format("Invalid op: %s", row.op));
      if (code == OP_STOREA) row.sign = 0;
    }
    image[i] = Instr(row.sign, code, value);
  }
  result_.used = poolPointer_;
  result_.statementHwords = statementCount_;
  for (unsigned i = 0; i < rows; ++i) {
    if (statements_[i].label[0]) result_.symbols.push_back(AsmLabel{statements_[i].label, i});
  }
  result_.diagnostics = Format("Assembled %u instr hwords; %u constant hwords\n", statementCount_,
                               poolPointer_ - statementCount_);
  return true;
}

}  // namespace

std::string AsmDefaultLibraryFolder() {
  const char* library = std::getenv("DRAVIK_LIBRARY");
  return library && library[0] ? library : DRAVIK_RUNTIME_DIR;
}

AsmResult AssembleSource(const std::string& sourcePath, const AsmOptions& options) {
  AsmResult result;
  Assembly assembly(options, &result);
  if (!assembly.ReadFile(sourcePath)) return result;
  // The label listing, for whoever watches the debugger channel.
  assembly.ListLabels();
  if (!assembly.CheckDuplicates()) return result;
  if (!assembly.Generate()) return result;
  result.ok = true;
  return result;
}

bool AssemblyRead(const AsmResult& assembled, const std::string& path) {
  FileId id;
  if (!FileIdOf(path, &id)) return false;
  for (const AsmFileId& source : assembled.sources) {
    if (source == id) return true;
  }
  return false;
}

bool WriteAssembledDeck(const AsmResult& assembled, const std::string& deckPath,
                        std::string* error) {
  // "asm p.a p.a" (or a hard link to p.a, or to one of its incl files)
  // must find its source still there.
  OutputRefusal refusal;
  FILE* deck = OpenOutput(deckPath, assembled.sources, &refusal);
  switch (refusal) {
    case OutputRefusal::kNone:
      break;
    case OutputRefusal::kIsAnInput:
      *error = Format("Assembler can't write the deck over its source [path = %s]",
                      deckPath.c_str());
      return false;
    case OutputRefusal::kCantEmpty:
      *error = Format("Assembler can't write output component (%s) [path = %s]",
                      std::strerror(errno), deckPath.c_str());
      return false;
    case OutputRefusal::kCantOpen:
      *error = Format("Assembler can't open output component for writing (%s) [path = %s]\n",
                      std::strerror(errno), deckPath.c_str());
      return false;
  }
  // Whole cards; the positions of the last card past the end of memory are
  // blank.
  const std::vector<uint32_t>& image = assembled.image;
  unsigned cards = (assembled.used + kDeckHwordsPerCard - 1) / kDeckHwordsPerCard;
  unsigned hwords = cards * kDeckHwordsPerCard;
  bool written = true;
  for (unsigned k = 0; k < hwords; k += 2) {
    uint64_t left = k < image.size() ? image[k] & kHwordMask : 0;
    uint64_t right = k + 1 < image.size() ? image[k + 1] & kHwordMask : 0;
    written = WriteDeckWord(deck, left << 18 | right) && written;
  }
  if (std::fclose(deck) != 0) written = false;
  if (!written) {
    *error = Format("Assembler can't write output component (%s) [path = %s]",
                    std::strerror(errno), deckPath.c_str());
    return false;
  }
  return true;
}
