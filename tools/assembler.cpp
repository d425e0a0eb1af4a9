// The two-pass assembler.
//
// Pass one turns every source line into rows of the statement table, one
// row per hword of the program, expanding the directives (`word`, `res`,
// `char`) and qualifying local names with their file's base name. Pass two
// walks the rows in address order, evaluates each operand, allocates the
// literal pool behind the last row and writes every hword straight into the
// machine's memory; the deck is that memory from hword 0 to the end of the
// pool, rounded up to whole cards.
#include "tools/assembler.h"

#include <sys/stat.h>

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
#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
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
};

constexpr size_t kLabelField = sizeof(AsmStatement::label);
constexpr size_t kOpField = sizeof(AsmStatement::op);
constexpr size_t kOperandField = sizeof(AsmStatement::operand);
constexpr size_t kLineLimit = 1000;   // a source line is read in pieces of 999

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

AsmStatement statements[kAsmRows];
unsigned statementCount;
unsigned poolPointer;

// The files being read, outermost first, by their resolved paths.
std::vector<std::string> includeStack;
// Every file read by the first pass, by its resolved path: the deck must not
// be written over one of them.
std::vector<std::string> sourcesRead;

bool Fail(char* errorText, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(char* errorText, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(errorText, kErrorTextSize, format, args);
  va_end(args);
  return false;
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
File OpenSource(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return File(nullptr, std::fclose);
  File file(std::fopen(path.c_str(), "r"), std::fclose);
  if (file && (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))) file.reset();
  return file;
}

bool Readable(const std::string& path) { return OpenSource(path) != nullptr; }

std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The path of an `incl` file: beside the including file, else in the
// run-time library folder; when neither is readable, the first (for the
// message). A name starting with "/" is taken as it stands.
std::string IncludePath(const std::string& directory, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  std::string beside = directory + "/" + name;
  if (name.empty() || Readable(beside)) return beside;
  std::string library = std::string(AsmLibraryFolder()) + "/" + name;
  if (Readable(library)) return library;
  return beside;
}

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

bool MemoryExceeded(char* errorText) { return Fail(errorText, "Memory size exceeded"); }

// Expands a directive on the row at statementCount (steps of the first
// pass after the fields are stored); the caller then advances by one.
bool ExpandDirective(char* errorText) {
  AsmStatement* row = &statements[statementCount];
  std::string op = row->op;

  if ((op == "word" || op == "res") && statementCount % 2 == 1) {
    // An alignment filler: a noop that keeps the operand and sign; the
    // directive itself moves to the even address.
    if (statementCount + 1 >= kAsmRows) return MemoryExceeded(errorText);
    statements[statementCount + 1] = *row;
    row->label[0] = '\0';
    CopyField(row->op, kOpField, "noop");
    ++statementCount;
    row = &statements[statementCount];
  }

  if (op == "word") {
    if (statementCount + 1 >= kAsmRows) return MemoryExceeded(errorText);
    AsmStatement* value = &statements[statementCount + 1];
    *value = AsmStatement{};
    CopyField(value->op, kOpField, "stop");
    CopyField(value->operand, kOperandField, row->operand);
    CopyField(row->op, kOpField, "stop");
    row->operand[0] = '\0';
    ++statementCount;
  } else if (op == "res") {
    uint64_t count = NumberUpTo(row->operand, 10, kAsmRows);
    if (count == 0) count = 2;
    if (statementCount + count > kAsmRows) return MemoryExceeded(errorText);
    for (uint64_t k = 0; k < count; ++k) {
      AsmStatement* reserved = &statements[statementCount + k];
      if (k > 0) *reserved = AsmStatement{};
      CopyField(reserved->op, kOpField, "stop");
      CopyField(reserved->operand, kOperandField, "0");
    }
    statementCount += static_cast<unsigned>(count - 1);
  } else if (op == "char") {
    std::string operand = row->operand;
    if (operand.size() >= 3) {
      std::string text = operand.substr(1, operand.size() - 2);
      size_t groups = (text.size() + 2) / 3;
      if (statementCount + groups > kAsmRows) return MemoryExceeded(errorText);
      for (size_t g = 0; g < groups; ++g) {
        AsmStatement* group = &statements[statementCount + g];
        if (g > 0) *group = AsmStatement{};
        CopyField(group->op, kOpField, "char");
        CopyField(group->operand, kOperandField, "\"" + text.substr(3 * g, 3) + "\"");
        group->sign = 0;
      }
      statementCount += static_cast<unsigned>(groups - 1);
    }
  }
  return true;
}

// One source line (already cut at "#" and known not to be blank). Sets
// `endOfFile` on `end`.
bool ReadLine(const std::string& line, const std::string& path, const std::string& directory,
              const std::string& base, bool* endOfFile, char* errorText);

bool ReadFile(const std::string& path, char* errorText) {
  if (includeStack.size() >= static_cast<size_t>(kAsmMaxInclDepth)) {
    return Fail(errorText, "Too many nested incl files (more than %d): %s", kAsmMaxInclDepth,
                path.c_str());
  }
  File file = OpenSource(path);
  if (!file) return Fail(errorText, "Can't open %s", path.c_str());
  std::string identity = ResolvedPath(path);
  for (const std::string& open : includeStack) {
    if (open == identity) {
      return Fail(errorText, "incl cycle: %s is already being read", path.c_str());
    }
  }

  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  includeStack.push_back(identity);
  sourcesRead.push_back(identity);
  bool ok = true;
  char buffer[kLineLimit];
  while (ok && std::fgets(buffer, sizeof buffer, file.get())) {
    std::string line = buffer;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (Trim(line).empty()) continue;
    bool endOfFile = false;
    ok = ReadLine(line, path, directory, base, &endOfFile, errorText);
    if (endOfFile) break;
  }
  includeStack.pop_back();
  return ok;
}

bool ReadLine(const std::string& line, const std::string& path, const std::string& directory,
              const std::string& base, bool* endOfFile, char* errorText) {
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

  if (op == "incl") return ReadFile(IncludePath(directory, operand), errorText);
  if (op == "end") {
    *endOfFile = true;
    return true;
  }

  if (statementCount >= static_cast<unsigned>(kAsmRows)) return MemoryExceeded(errorText);
  AsmStatement* row = &statements[statementCount];
  *row = AsmStatement{};

  if (!label.empty()) {
    if (label.size() + base.size() + 2 > kLabelField) {
      return Fail(errorText, "Label too long: %s [%s]", label.c_str(), path.c_str());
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
    if (row->sign) return Fail(errorText, "Invalid op: - [%s]", path.c_str());
    return Fail(errorText, "Label without op: %s [%s]", label.c_str(), path.c_str());
  }
  CopyField(row->op, kOpField, op);

  if (!operand.empty() && (operand[0] == '-' || operand[0] == '+')) {
    if (operand[0] == '-') row->sign = 1;
    operand = Trim(operand.substr(1));
  }
  // A text without its quote marks (or cut short by a "#") would be
  // assembled as some other text.
  if (op == "char" && (operand.size() < 2 || operand.front() != '"' || operand.back() != '"')) {
    return Fail(errorText, "Invalid char text: %s [%s]", operand.c_str(), path.c_str());
  }
  if (operand.size() + base.size() + 2 > kOperandField) {
    return Fail(errorText, "Addr too long: %s [%s]", operand.c_str(), path.c_str());
  }
  CopyField(row->operand, kOperandField, QualifiedOperand(base, operand));

  if (!ExpandDirective(errorText)) return false;
  ++statementCount;
  return true;
}

// --- second pass -------------------------------------------------------------

// First row of every label, for the reference lookups.
std::unordered_map<std::string, unsigned> labelRows;

void IndexLabels() {
  labelRows.clear();
  for (unsigned i = 0; i < static_cast<unsigned>(kAsmRows) && statements[i].op[0]; ++i) {
    if (statements[i].label[0]) labelRows.emplace(statements[i].label, i);
  }
}

bool FindLabel(const char* name, unsigned* row) {
  auto found = labelRows.find(name);
  if (found == labelRows.end()) return false;
  *row = found->second;
  return true;
}

// Places a literal in the pool and returns its address in *value.
bool PlaceLiteral(const AsmStatement& row, uint32_t* value, char* errorText) {
  const char* text = row.operand + 1;
  bool fullWord = row.sign != 0;
  uint64_t raw = 0;          // raw bits (=u, =@)
  bool signMagnitude = false;
  uint32_t sign = 0;
  uint64_t magnitude = 0;

  if (text[0] == '@') {
    unsigned address;
    if (!FindLabel(text + 1, &address)) return Fail(errorText, "Label not found: %s", text + 1);
    raw = address;
  } else if (text[0] == 'u' || text[0] == 'U') {
    bool digits;
    raw = DecimalWrapping(text + 1, &digits);
    if (!digits) return Fail(errorText, "Invalid literal: %s", row.operand);
  } else {
    signMagnitude = true;
    sign = text[0] == '-' ? 1 : 0;
    if (text[0] == '-' || text[0] == '+') ++text;
    bool digits;
    magnitude = DecimalWrapping(text, &digits);
    if (!digits) return Fail(errorText, "Invalid literal: %s", row.operand);
  }

  if (fullWord) {
    poolPointer += poolPointer % 2;
    uint64_t word = signMagnitude ? PackWord(sign, magnitude) : raw & 0xfffffffffULL;
    Machine.memory[poolPointer] = static_cast<uint32_t>(word >> 18) & kHwordMask;
    Machine.memory[poolPointer + 1] = static_cast<uint32_t>(word) & kHwordMask;
    *value = poolPointer;
    poolPointer += 2;
  } else {
    uint32_t hword = signMagnitude ? (sign << 17) | static_cast<uint32_t>(magnitude & 0x1ffff)
                                   : static_cast<uint32_t>(raw) & kHwordMask;
    Machine.memory[poolPointer] = hword;
    *value = poolPointer;
    poolPointer += 1;
  }
  return true;
}

bool EvaluateOperand(unsigned index, const AsmStatement& row, uint32_t* value, char* errorText) {
  const char* operand = row.operand;
  *value = 0;
  if (operand[0] == '=') return PlaceLiteral(row, value, errorText);
  if (std::isdigit(static_cast<unsigned char>(operand[0]))) {
    if (std::strcmp(row.op, "hword") == 0) {
      uint64_t number = operand[0] == '0' ? NumberUpTo(operand, 8, kHwordMask)
                                          : NumberUpTo(operand, 10, kHwordMask);
      if (number > kHwordMask) {
        return Fail(errorText, "Value too large for an hword (octal 777777 at most): %s",
                    operand);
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
      return Fail(errorText, "Address out of range (0 to 4095): %s at hword %u", operand, index);
    }
    *value = static_cast<uint32_t>(address);
    return true;
  }
  if (operand[0] == '\0' || operand[0] == '"') return true;
  unsigned address;
  if (!FindLabel(operand, &address)) return Fail(errorText, "Label not found: [%s]", operand);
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

void ReportCounts() {
  DebugPrint("Assembled %u instr hwords; %u constant hwords\n", statementCount,
             poolPointer - statementCount);
}

bool WriteDeck(const char* deckPath, char* errorText) {
  // "asm p.a p.a" would replace the source by its own deck.
  const std::string deckIdentity = ResolvedPath(deckPath);
  for (const std::string& source : sourcesRead) {
    if (source == deckIdentity) {
      return Fail(errorText, "Assembler can't write the deck over its source [path = %s]",
                  deckPath);
    }
  }
  FILE* deck = std::fopen(deckPath, "wb");
  if (!deck) {
    char message[kErrorTextSize];
    std::snprintf(message, sizeof message,
                  "Assembler can't open output component for writing (%s) [path = %s]\n",
                  std::strerror(errno), deckPath);
    DebugPrint("%s", message);
    return Fail(errorText, "%s", message);
  }
  ReportCounts();
  // Whole cards; the positions of the last card past the end of memory are
  // blank.
  unsigned cards = (poolPointer + kDeckHwordsPerCard - 1) / kDeckHwordsPerCard;
  unsigned hwords = cards * kDeckHwordsPerCard;
  bool written = true;
  for (unsigned k = 0; k < hwords; k += 2) {
    uint64_t left = k < kMemorySize ? Machine.memory[k] & kHwordMask : 0;
    uint64_t right = k + 1 < kMemorySize ? Machine.memory[k + 1] & kHwordMask : 0;
    written = WriteDeckWord(deck, left << 18 | right) && written;
  }
  if (std::fclose(deck) != 0) written = false;
  if (!written) {
    return Fail(errorText, "Assembler can't write output component (%s) [path = %s]",
                std::strerror(errno), deckPath);
  }
  return true;
}

}  // namespace

namespace {
std::string libraryFolder = DRAVIK_RUNTIME_DIR;
}  // namespace

void SetAsmLibraryFolder(const std::string& folder) {
  libraryFolder = folder.empty() ? DRAVIK_RUNTIME_DIR : folder;
}

const char* AsmLibraryFolder() { return libraryFolder.c_str(); }

bool AsmReadSource(const char* path, char* errorText) {
  includeStack.clear();
  sourcesRead.clear();
  return ReadFile(path, errorText);
}

bool AsmGenerate(const char* deckPath, char* errorText) {
  IndexLabels();
  poolPointer = statementCount;
  for (unsigned i = 0; i < static_cast<unsigned>(kAsmRows) && statements[i].op[0]; ++i) {
    AsmStatement& row = statements[i];
    if (poolPointer >= kMemorySize - 1) return MemoryExceeded(errorText);
    bool extr = std::strcmp(row.op, "extr") == 0;
    if (extr) row.sign = 1;

    uint32_t value;
    if (!EvaluateOperand(i, row, &value, errorText)) return false;

    if (std::strcmp(row.op, "char") == 0) {
      Machine.memory[i] = EncodeCharacters(row.operand);
      continue;
    }
    if (std::strcmp(row.op, "hword") == 0) {
      Machine.memory[i] = value;
      continue;
    }
    uint32_t code = OP_STOREA;   // EXTR is STOREA with the minus sign
    if (!extr) {
      code = 32;
      for (uint32_t c = 0; c < 32; ++c) {
        if (std::strcmp(row.op, kMnemonics[c]) == 0) code = c;
      }
      if (code == 32) return Fail(errorText, "Invalid op: %s", row.op);
      if (code == OP_STOREA) row.sign = 0;
    }
    Machine.memory[i] = Instr(row.sign, code, value);
  }

  if (!deckPath) {
    ReportCounts();
    return true;
  }
  return WriteDeck(deckPath, errorText);
}

bool AssembleFile(const char* sourcePath, const char* deckPath, char* errorText) {
  errorText[0] = '\0';
  if (WorkerActive()) return Fail(errorText, "Can't assemble while the machine is running");
  MachineAccess access;

  std::memset(statements, 0, sizeof statements);
  statementCount = 0;
  if (!AsmReadSource(sourcePath, errorText)) return false;

  // The label listing, for whoever watches the debugger channel.
  for (unsigned i = 0; i < static_cast<unsigned>(kAsmRows) && statements[i].op[0]; ++i) {
    if (statements[i].label[0]) TracePrint("%s: %u\n", statements[i].label, i);
  }

  std::unordered_map<std::string, int> uses;
  for (unsigned i = 0; i < static_cast<unsigned>(kAsmRows) && statements[i].op[0]; ++i) {
    if (statements[i].label[0]) ++uses[statements[i].label];
  }
  for (unsigned i = 0; i < static_cast<unsigned>(kAsmRows) && statements[i].op[0]; ++i) {
    if (statements[i].label[0] && uses[statements[i].label] > 1) {
      return Fail(errorText, "Duplicate label: %s [%s]", statements[i].label, sourcePath);
    }
  }

  return AsmGenerate(deckPath, errorText);
}
