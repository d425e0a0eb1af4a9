// A small, strict JSON reader and the writer's string quoting, for the
// files a person may read or edit (the saved machine).
//
// The reader takes the whole text, keeps numbers as their literal text (the
// caller decides what range a field has), refuses what JSON does not allow
// (trailing commas, comments, bare words, text after the value) and says
// where: "line 12, column 5: expected ':'". Strings may hold any byte but a
// control character, so a file name that is not UTF-8 still goes round.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JsonMember;

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  std::string text;                                          // a string, or a number's digits
  std::vector<JsonValue> items;                              // an array
  std::vector<JsonMember> members;                           // an object, in file order

  // The member named `key` of an object, or nullptr.
  const JsonValue* Find(const std::string& key) const;
};

// One member of an object. (A pair of a name and a JsonValue could not be
// named inside JsonValue: the standard pair needs a complete type.)
struct JsonMember {
  std::string name;
  JsonValue value;
};

// Nesting deeper than this is refused: a file is never a reason to exhaust
// the stack.
constexpr int kJsonMaxDepth = 32;

// Parses `text` into *value. False with *error ("line L, column C: ...").
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(const std::string& text);
