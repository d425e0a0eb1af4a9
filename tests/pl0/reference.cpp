/*
 * Turns PL/0 source into a tree of blocks, statements and expressions, then walks that tree and
 * collects the printed lines. The parser reads one token ahead and resolves names as it goes, so
 * the tree holds only distances outwards and local indexes, and the run looks nothing up by name.
 * The machine follows those numbers through linked frames while counting stack words and steps. A
 * zero divisor, a full stack or a spent step budget unwinds the recursion as a thrown Stop, which
 * the entry function turns into the outcome.
 */
#include "reference.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

constexpr int64_t kModulus = int64_t{1} << 35;

// Sign and magnitude modulo 2^35; the sign of a zero never shows in PL/0.
int64_t Wrap(int64_t sign, uint64_t magnitude) {
  // 2^35 + 5 gives 5 and 2^35 gives 0. An int64_t has no minus zero, so a zero result drops its
  // sign.
  int64_t m = static_cast<int64_t>(magnitude % kModulus);
  return sign < 0 ? -m : m;
}
// Reduces the magnitude, not the signed value, so the sign survives a wrap: -(2^35 - 1) - 2 is
// -(2^35 + 1) and becomes -1.
int64_t WrapSigned(__int128 value) {
  unsigned __int128 magnitude = value < 0 ? -value : value;
  return Wrap(value < 0 ? -1 : 1, static_cast<uint64_t>(magnitude % kModulus));
}
uint64_t Magnitude(int64_t v) { return static_cast<uint64_t>(v < 0 ? -v : v); }

struct Stop {
  ReferenceRun::Outcome outcome;
  std::string problem;
};

// --- tokens ------------------------------------------------------------------

struct Lexer {
  std::string s;
  size_t at = 0;
  std::string tok;  // current token: a word, a number or an operator

  void Next() {
    for (;;) {
      while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
      // compare throws if its start lies beyond the end, so at must not pass s.size(). An unclosed
      // comment therefore runs exactly to the end of the source. After a closed one the loop goes
      // round again, since blanks or another comment may follow.
      if (s.compare(at, 2, "/*") == 0) {
        size_t end = s.find("*/", at + 2);
        at = end == std::string::npos ? s.size() : end + 2;
        continue;
      }
      break;
    }
    if (at >= s.size()) {
      // The empty token marks the end of the source. It matches no keyword, so the parser's loops
      // end on it and Expect fails.
      tok = "";
      return;
    }
    size_t start = at;
    if (std::isalnum(static_cast<unsigned char>(s[at]))) {
      while (at < s.size() && std::isalnum(static_cast<unsigned char>(s[at]))) ++at;
    } else if (s.compare(at, 2, ":=") == 0 || s.compare(at, 2, "<=") == 0 ||
               s.compare(at, 2, ">=") == 0) {
      at += 2;
    } else {
      ++at;
    }
    tok = s.substr(start, at - start);
  }
  void Expect(const std::string& t) {
    if (tok != t) throw Stop{ReferenceRun::kBadProgram, "expected " + t + " got " + tok};
    Next();
  }
};

// --- program tree --------------------------------------------------------------

struct Expr {
  char op = 0;          // 'n' number, 'v' name, '~' negate, or + - * /
  int64_t value = 0;
  int depth = 0, index = 0;  // for names: blocks outwards, local index
  std::unique_ptr<Expr> a, b;
};

struct Block;

struct Stmt {
  char kind = 0;  // ':' assign, 'c' call, 'p' print, 'b' begin, 'i' if, 'w' while
  int depth = 0, index = 0;     // assignment target
  Block* callee = nullptr;
  int calleeDepth = 0;          // from the caller's block to the callee's parent
  std::unique_ptr<Expr> e, left, right;
  std::string relation;         // "odd" or a relation
  std::vector<std::unique_ptr<Stmt>> body;
};

struct Block {
  std::vector<int64_t> constants;  // initial values of the locals (0 for vars)
  std::vector<std::unique_ptr<Block>> procedures;
  std::unique_ptr<Stmt> statement;
};

struct Name {
  char kind;     // 'c', 'v', 'p'
  int level;
  int index;
  Block* block;  // procedures
};

class Parser {
 public:
  // Reading the first token here sets up the rule the parse methods share: on entry and on return,
  // lex_.tok is the next token not yet consumed.
  explicit Parser(const std::string& source) { lex_.s = source; lex_.Next(); }

  std::unique_ptr<Block> Program() {
    auto block = std::make_unique<Block>();
    ParseBlock(block.get());
    lex_.Expect(".");
    return block;
  }

 private:
  // Fills `block`, made beforehand so that calls inside it can name it.
  void ParseBlock(Block* block) {
    ++level_;
    // Names declared from here on belong to this block and are dropped at its end, while those
    // below the mark stay visible inside it.
    size_t mark = names_.size();
    if (lex_.tok == "const") {
      do {
        lex_.Next();
        std::string name = lex_.tok;
        lex_.Next();
        lex_.Expect("=");
        // stoull throws on a token that does not start with a number and on a value beyond 64
        // bits; RunReference reports both as a bad program.
        int64_t value = Wrap(1, std::stoull(lex_.tok));
        lex_.Next();
        // Constants and variables share one run of local indexes: "const a = 1, b = 2; var c;"
        // gives a, b and c the indexes 0, 1 and 2 and the initial values 1, 2 and 0.
        names_.push_back({name, {'c', level_, static_cast<int>(block->constants.size()), nullptr}});
        block->constants.push_back(value);
      } while (lex_.tok == ",");
      lex_.Expect(";");
    }
    if (lex_.tok == "var") {
      do {
        lex_.Next();
        names_.push_back({lex_.tok, {'v', level_, static_cast<int>(block->constants.size()), nullptr}});
        block->constants.push_back(0);
        lex_.Next();
      } while (lex_.tok == ",");
      lex_.Expect(";");
    }
    while (lex_.tok == "procedure") {
      lex_.Next();
      std::string name = lex_.tok;
      lex_.Next();
      lex_.Expect(";");
      block->procedures.push_back(std::make_unique<Block>());
      // The pointer stays good when the vector grows, because growth moves the unique_ptrs and not
      // the blocks they own.
      Block* procedure = block->procedures.back().get();
      // The name is entered before the body is parsed, so that the procedure can call itself.
      names_.push_back({name, {'p', level_, 0, procedure}});
      ParseBlock(procedure);
      lex_.Expect(";");
    }
    block->statement = ParseStatement();
    names_.resize(mark);
    --level_;
  }

  const Name& Find(const std::string& name, const std::string& kinds) {
    // Searching from the newest entry backwards lets an inner declaration hide an outer one of the
    // same name. Entries of a kind not asked for are passed over.
    for (size_t i = names_.size(); i-- > 0;) {
      if (names_[i].first == name && kinds.find(names_[i].second.kind) != std::string::npos) {
        return names_[i].second;
      }
    }
    throw Stop{ReferenceRun::kBadProgram, "unknown name " + name};
  }

  std::unique_ptr<Stmt> ParseStatement() {
    auto s = std::make_unique<Stmt>();
    if (lex_.tok == "call") {
      lex_.Next();
      const Name& n = Find(lex_.tok, "p");
      lex_.Next();
      s->kind = 'c';
      s->callee = n.block;
      // A procedure's level is that of the block declaring it. Main calling its own procedure gets
      // 0; that procedure calling itself gets 1, so both calls link the new frame to main's.
      s->calleeDepth = level_ - n.level;
    } else if (lex_.tok == "print") {
      lex_.Next();
      s->kind = 'p';
      s->e = ParseExpression();
    } else if (lex_.tok == "begin") {
      s->kind = 'b';
      do {
        lex_.Next();
        s->body.push_back(ParseStatement());
      } while (lex_.tok == ";");
      lex_.Expect("end");
    } else if (lex_.tok == "if" || lex_.tok == "while") {
      s->kind = lex_.tok[0];
      lex_.Next();
      if (lex_.tok == "odd") {
        lex_.Next();
        s->relation = "odd";
        s->left = ParseExpression();
      } else {
        s->left = ParseExpression();
        s->relation = lex_.tok;
        lex_.Next();
        s->right = ParseExpression();
      }
      lex_.Expect(s->kind == 'i' ? "then" : "do");
      s->body.push_back(ParseStatement());
    } else {
      const Name& n = Find(lex_.tok, "v");
      lex_.Next();
      s->kind = ':';
      s->depth = level_ - n.level;
      s->index = n.index;
      lex_.Expect(":=");
      s->e = ParseExpression();
    }
    return s;
  }

  std::unique_ptr<Expr> ParseExpression() {
    bool negate = false;
    if (lex_.tok == "+" || lex_.tok == "-") {
      negate = lex_.tok == "-";
      lex_.Next();
    }
    // The leading sign covers the whole first term and nothing after it: -2*3+4 is (-(2*3))+4,
    // which is -2.
    auto e = ParseTerm();
    if (negate) {
      auto n = std::make_unique<Expr>();
      n->op = '~';
      n->a = std::move(e);
      e = std::move(n);
    }
    while (lex_.tok == "+" || lex_.tok == "-") {
      auto n = std::make_unique<Expr>();
      n->op = lex_.tok[0];
      lex_.Next();
      // The tree so far becomes the left operand, which makes operators of equal rank group to the
      // left: 10-3-2 is 5, not 9.
      n->a = std::move(e);
      n->b = ParseTerm();
      e = std::move(n);
    }
    return e;
  }

  std::unique_ptr<Expr> ParseTerm() {
    auto e = ParseFactor();
    while (lex_.tok == "*" || lex_.tok == "/") {
      auto n = std::make_unique<Expr>();
      n->op = lex_.tok[0];
      lex_.Next();
      n->a = std::move(e);
      n->b = ParseFactor();
      e = std::move(n);
    }
    return e;
  }

  std::unique_ptr<Expr> ParseFactor() {
    auto e = std::make_unique<Expr>();
    if (lex_.tok == "(") {
      lex_.Next();
      e = ParseExpression();
      lex_.Expect(")");
    } else if (!lex_.tok.empty() && std::isdigit(static_cast<unsigned char>(lex_.tok[0]))) {
      e->op = 'n';
      e->value = Wrap(1, std::stoull(lex_.tok));
      lex_.Next();
    } else {
      const Name& n = Find(lex_.tok, "cv");
      lex_.Next();
      e->op = 'v';
      e->depth = level_ - n.level;
      e->index = n.index;
    }
    return e;
  }

  Lexer lex_;
  // Starts at -1 so that the main block, on entering ParseBlock, gets level 0.
  int level_ = -1;
  std::vector<std::pair<std::string, Name>> names_;
};

// --- running -------------------------------------------------------------------

struct Frame {
  Frame* parent;  // the frame of the enclosing block (static link)
  std::vector<int64_t> locals;
};

class Machine {
 public:
  Machine(int stackWords, long maxSteps, ReferenceRun* run)
      : free_(stackWords), steps_(maxSteps), run_(run) {}

  // Runs a block in a new frame. The frame lives on the host's stack, and nested blocks may point
  // to it because they finish before this call returns. With 512 words and no locals in main, a
  // procedure with one local takes 3 words a call, so the 171st nested call overflows.
  void RunBlock(Block* block, Frame* parent, int pushed) {
    Use(pushed);
    Frame frame{parent, {}};
    for (int64_t value : block->constants) {
      Use(1);
      frame.locals.push_back(value);
    }
    Execute(block->statement.get(), &frame);
    // Gives back what was taken above. A thrown Stop skips this, which does no harm because the
    // machine is not used again.
    free_ += pushed + static_cast<int>(block->constants.size());
  }

 private:
  void Use(int words) {
    for (int i = 0; i < words; ++i) {
      if (free_ == 0) throw Stop{ReferenceRun::kStackOverflow, ""};
      --free_;
    }
  }
  void Step() {
    // Exactly maxSteps steps pass and the next one throws. A loop that never ends is caught too,
    // since testing its condition evaluates an expression.
    if (--steps_ < 0) throw Stop{ReferenceRun::kTooLong, ""};
  }
  static Frame* Up(Frame* frame, int depth) {
    while (depth-- > 0) frame = frame->parent;
    return frame;
  }

  int64_t Evaluate(const Expr* e, Frame* frame) {
    Step();
    switch (e->op) {
      case 'n': return e->value;
      case 'v': return Up(frame, e->depth)->locals[e->index];
      // No wrap is needed, as a value's magnitude is already below 2^35.
      case '~': return -Evaluate(e->a.get(), frame);
      default: break;
    }
    int64_t a = Evaluate(e->a.get(), frame);
    int64_t b = Evaluate(e->b.get(), frame);
    int64_t sign = (a < 0) != (b < 0) ? -1 : 1;
    switch (e->op) {
      case '+': return WrapSigned(static_cast<__int128>(a) + b);
      case '-': return WrapSigned(static_cast<__int128>(a) - b);
      case '*': {
        // Two 35-bit magnitudes can give a 70-bit product, so it is formed in 128 bits before the
        // reduction.
        unsigned __int128 product = static_cast<unsigned __int128>(Magnitude(a)) * Magnitude(b);
        return Wrap(sign, static_cast<uint64_t>(product % kModulus));
      }
      default:
        if (b == 0) throw Stop{ReferenceRun::kDivideCheck, ""};
        // Dividing magnitudes and adding the sign afterwards truncates towards zero: -7/2 gives
        // -3.
        return Wrap(sign, Magnitude(a) / Magnitude(b));
    }
  }

  bool Condition(const Stmt* s, Frame* frame) {
    int64_t a = Evaluate(s->left.get(), frame);
    if (s->relation == "odd") return Magnitude(a) & 1;
    int64_t b = Evaluate(s->right.get(), frame);
    if (s->relation == "=") return a == b;
    if (s->relation == "#") return a != b;
    if (s->relation == "<") return a < b;
    if (s->relation == "<=") return a <= b;
    if (s->relation == ">") return a > b;
    if (s->relation == ">=") return a >= b;
    // The parser stores the relation token as it stands, so an unknown one is reported when its
    // condition is evaluated.
    throw Stop{ReferenceRun::kBadProgram, "relation " + s->relation};
  }

  void Execute(const Stmt* s, Frame* frame) {
    Step();
    switch (s->kind) {
      case ':':
        Up(frame, s->depth)->locals[s->index] = Evaluate(s->e.get(), frame);
        break;
      case 'c':
        // The 2 words are the call's own cost on top of the callee's locals; they also bound the
        // recursion of this interpreter.
        RunBlock(s->callee, Up(frame, s->calleeDepth), 2);
        break;
      case 'p':
        run_->lines.push_back(std::to_string(Evaluate(s->e.get(), frame)));
        break;
      case 'b':
        for (const auto& inner : s->body) Execute(inner.get(), frame);
        break;
      case 'i':
        if (Condition(s, frame)) Execute(s->body[0].get(), frame);
        break;
      case 'w':
        while (Condition(s, frame)) Execute(s->body[0].get(), frame);
        break;
    }
  }

  int free_;
  long steps_;
  ReferenceRun* run_;
};

}  // namespace

ReferenceRun RunReference(const std::string& source, int stackWords, long maxSteps) {
  ReferenceRun run;
  try {
    Parser parser(source);
    std::unique_ptr<Block> program = parser.Program();
    // The machine appends straight to run.lines, so lines printed before a stop are kept in the
    // result.
    Machine machine(stackWords, maxSteps, &run);
    machine.RunBlock(program.get(), nullptr, 0);
  } catch (const Stop& stop) {
    run.outcome = stop.outcome;
    run.problem = stop.problem;
    // The message counts as output, so it follows the lines already printed.
    if (stop.outcome == ReferenceRun::kStackOverflow) run.lines.push_back("STACK OVERFLOW");
  } catch (const std::exception& e) {
    run.outcome = ReferenceRun::kBadProgram;
    run.problem = e.what();
  }
  return run;
}
