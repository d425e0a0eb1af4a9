// A small, strict JSON reader: recursive descent over the text, one routine
// per kind of value.
#include "io/json.h"

#include <cstdio>

// Scans the members in order and returns the first match, so when a name occurs twice the earlier
// one wins; Object() stores both. A value that is not an object gives nullptr, just as a missing
// name does. The pointer refers into members and is good only while that vector stays unchanged.
const JsonValue* JsonValue::Find(const std::string& key) const {
  if (kind != kObject) return nullptr;
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

namespace {

// A cursor, at_, moves forward over the text. A parsing routine starts on the first character of
// its construct and, on success, leaves at_ just past it. On failure it has set error_ through
// Fail(), and callers pass the false straight up. Take(), Word() and Digits() differ: their false
// means "not here", with at_ unmoved and no error set. The text is held by reference and must
// outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool Document(JsonValue* value) {
    SkipSpace();
    if (!Value(value, 0)) return false;
    SkipSpace();
    if (at_ != text_.size()) return Fail("text after the end of the value");
    return true;
  }

  std::string Error() const { return error_; }

 private:
  bool Value(JsonValue* value, int depth) {
    // The outermost value has depth 0, so depths 0 to 32 are accepted: 33 arrays inside one
    // another parse, and a value inside the innermost one is refused.
    if (depth > kJsonMaxDepth) return Fail("nested too deeply");
    if (AtEnd()) return Fail("the text ends where a value was expected");
    const char c = text_[at_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value->kind = JsonValue::kString;
      return String(&value->text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(value);
    // Only the letters are matched, not what follows them. "truex" passes here, and the x is
    // refused by whoever called Value().
    if (Word("true")) {
      value->kind = JsonValue::kBool;
      value->boolean = true;
      return true;
    }
    if (Word("false")) {
      value->kind = JsonValue::kBool;
      // boolean is left alone because the value arrives freshly constructed, with false as its
      // default.
      return true;
    }
    if (Word("null")) {
      value->kind = JsonValue::kNull;
      return true;
    }
    return Fail("expected a value");
  }

  bool Object(JsonValue* value, int depth) {
    value->kind = JsonValue::kObject;
    ++at_;  // {
    SkipSpace();
    // An empty object is accepted only here. After a comma the loop insists on a quoted name,
    // which is what refuses a trailing comma.
    if (Take('}')) return true;
    for (;;) {
      SkipSpace();
      if (AtEnd() || text_[at_] != '"') return Fail("expected a member name in quotes");
      std::string name;
      if (!String(&name)) return false;
      SkipSpace();
      if (!Take(':')) return Fail("expected ':'");
      SkipSpace();
      JsonValue member;
      if (!Value(&member, depth + 1)) return false;
      value->members.push_back(JsonMember{std::move(name), std::move(member)});
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return Fail("expected ',' or '}'");
    }
  }

  bool Array(JsonValue* value, int depth) {
    value->kind = JsonValue::kArray;
    ++at_;  // [
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      SkipSpace();
      JsonValue item;
      // After a comma a ']' reaches Value(), which rejects it, so "[1,]" fails with "expected a
      // value".
      if (!Value(&item, depth + 1)) return false;
      value->items.push_back(std::move(item));
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return Fail("expected ',' or ']'");
    }
  }

  bool String(std::string* out) {
    ++at_;  // "
    for (;;) {
      if (AtEnd()) return Fail("the text ends inside a string");
      // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fail the
      // control character test below.
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return Fail("a control character inside a string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        ++at_;
        continue;
      }
      ++at_;
      if (AtEnd()) return Fail("the text ends inside a string");
      const char e = text_[at_++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t code = 0;
          if (!Hex4(&code)) return false;
          if (code >= 0xd800 && code < 0xdc00) {  // a surrogate pair
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xdc00 || low >= 0xe000) {
              return Fail("a lone surrogate in \\u escape");
            }
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          } else if (code >= 0xdc00 && code < 0xe000) {
            return Fail("a lone surrogate in \\u escape");
          }
          Utf8(code, out);
          break;
        }
        // Steps back so that the reported column is that of the unknown letter.
        default: --at_; return Fail("an unknown escape in a string");
      }
    }
  }

  // Adds to *code, so the caller must pass it in as zero. "00e9" builds up as 0, 0, 14, 233.
  bool Hex4(uint32_t* code) {
    for (int i = 0; i < 4; ++i) {
      if (AtEnd()) return Fail("the text ends inside a \\u escape");
      const char c = text_[at_];
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else return Fail("expected four hexadecimal digits after \\u");
      *code = *code * 16 + digit;
      ++at_;
    }
    return true;
  }

  // Appends the code in one to four bytes, six bits in each byte after the first: 0xe9 becomes
  // 0xc3 0xa9. Surrogates never get here, as String() has paired or refused them.
  static void Utf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }

  // The number's text as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool Number(JsonValue* value) {
    const size_t start = at_;
    Take('-');
    // A leading zero ends the integer part. In "012" the number is just "0", and the caller then
    // trips over the "12".
    if (Take('0')) {
    } else if (!Digits()) {
      return Fail("expected a digit");
    }
    if (Take('.') && !Digits()) return Fail("expected a digit after '.'");
    if (Take('e') || Take('E')) {
      // Tries '-' only when there was no '+', so at most one sign is taken.
      if (!Take('+')) Take('-');
      if (!Digits()) return Fail("expected a digit in the exponent");
    }
    value->kind = JsonValue::kNumber;
    value->text = text_.substr(start, at_ - start);
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (!AtEnd() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ != start;
  }

  bool Word(const char* word) {
    size_t n = 0;
    while (word[n] != '\0') ++n;
    // compare() clips at the end of the text, so a cut-off word such as "tru" is simply unequal.
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }

  bool Take(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void SkipSpace() {
    while (!AtEnd() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                        text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool AtEnd() const { return at_ >= text_.size(); }

  // Finds the position by recounting from the start, which costs nothing until a parse fails.
  // Columns count bytes, so a two-byte character advances the column by two. A later call replaces
  // the earlier message, as when String() overrides the one from Hex4().
  bool Fail(const char* reason) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
    return false;
  }

  const std::string& text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

// *value is cleared first, and after a failure it holds whatever was read up to the error. *error
// is written only on failure. The text must not be a string inside *value, since the clearing
// would wipe it.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
  Reader reader(text);
  *value = JsonValue{};
  if (reader.Document(value)) return true;
  *error = reader.Error();
  return false;
}

// Bytes from 0x80 up are copied unchanged, matching what the reader accepts, so any string comes
// back the same.
std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}
