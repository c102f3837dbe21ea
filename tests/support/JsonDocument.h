// A small JSON reader for the test vector files: a whole document into a
// tree of values. Numbers are kept as integers (the files hold only
// unsigned decimal integers; a fraction or exponent is refused), strings
// without escapes beyond \" \\ \/ and the one-letter ones. Nesting is capped,
// so a malformed file gives a message, never a deep recursion.
#ifndef CHIPTOON_TESTS_JSONDOCUMENT_H
#define CHIPTOON_TESTS_JSONDOCUMENT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Turns a block of JSON text into a tree of JsonValue nodes by recursive descent. JsonReader moves
// a single cursor forward through the text: parseValue picks a branch by the first character, and
// the array and object parsers call it again for each child, which is filled in place inside its
// parent. A failure returns false up through all the callers, so the tree may then be partly
// filled. The kind of a node tells which of its other fields carry its value.
struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  int64_t number = 0;  // also the value of a Boolean (0 or 1)
  std::string text;
  std::vector<JsonValue> items;                              // an Array's
  std::vector<std::pair<std::string, JsonValue>> members;  // an Object's, in file order

  bool isNull() const { return kind == Kind::Null; }
  // The member of that name, or nullptr (also when this is not an object).
  const JsonValue* member(const char* name) const {
    // A linear search in file order, so with a repeated name the first entry wins. The pointer
    // refers into this value's own vector and lasts only as long as that vector is left unchanged.
    for (const auto& entry : members)
      if (entry.first == name) return &entry.second;
    return nullptr;
  }
};

class JsonReader {
 public:
  // Keeps only pointers, so the text must outlive the call to read. It needs no terminating zero,
  // since the end is found by comparing with end_.
  JsonReader(const char* text, size_t size) : position_(text), end_(text + size) {}

  // The whole text as one value; false with `error()` saying where it broke.
  bool read(JsonValue& value) {
    if (!parseValue(value, 0)) return false;
    skipSpace();
    // This catches leftovers such as the x in "nullx", which literal itself lets through.
    if (position_ != end_) return fail("text after the value");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr int MAX_DEPTH = 64;
  const char* position_;
  const char* end_;
  std::string error_;

  bool fail(const char* what) {
    // The first message is kept.
    if (error_.empty()) error_ = what;
    return false;
  }
  void skipSpace() {
    while (position_ != end_ && (*position_ == ' ' || *position_ == '\n' || *position_ == '\r' || *position_ == '\t'))
      ++position_;
  }
  bool literal(const char* word) {
    const size_t length = std::strlen(word);
    // The length is compared first so that memcmp cannot run past the end of the text.
    if (size_t(end_ - position_) < length || std::memcmp(position_, word, length) != 0) return fail("unknown literal");
    position_ += length;
    return true;
  }
  bool parseValue(JsonValue& value, int depth) {
    // The outermost value has depth 0, so 65 arrays may nest if the innermost is empty; a value
    // inside that one would have depth 65 and is refused.
    if (depth > MAX_DEPTH) return fail("nested too deeply");
    skipSpace();
    if (position_ == end_) return fail("cut off");
    const char start = *position_;
    if (start == '{') return parseObject(value, depth);
    if (start == '[') return parseArray(value, depth);
    if (start == '"') {
      value.kind = JsonValue::Kind::String;
      return parseString(value.text);
    }
    // Leaves kind alone and relies on the value being freshly made, with its default of Null.
    if (start == 'n') return literal("null");
    if (start == 't' || start == 'f') {
      value.kind = JsonValue::Kind::Boolean;
      value.number = start == 't';
      return literal(start == 't' ? "true" : "false");
    }
    // Any other character lands here too, so a stray one is reported as "not a value".
    return parseNumber(value);
  }
  bool parseNumber(JsonValue& value) {
    value.kind = JsonValue::Kind::Number;
    const bool isNegative = position_ != end_ && *position_ == '-';
    if (isNegative) ++position_;
    if (position_ == end_ || *position_ < '0' || *position_ > '9') return fail("not a value");
    uint64_t magnitude = 0;
    while (position_ != end_ && *position_ >= '0' && *position_ <= '9') {
      if (magnitude > (UINT64_C(1) << 62)) return fail("number too large");
      magnitude = magnitude * 10 + uint64_t(*position_++ - '0');
    }
    // Without this check, 1.5 would be stored as 1 and the error would come later, as a wrong
    // separator.
    if (position_ != end_ && (*position_ == '.' || *position_ == 'e' || *position_ == 'E'))
      return fail("not an integer");
    value.number = isNegative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
  }
  bool parseString(std::string& text) {
    ++position_;  // the opening quote
    while (position_ != end_ && *position_ != '"') {
      char next = *position_++;
      if (next == '\\') {
        // A backslash as the last character leaves the loop and is reported below as a cut-off
        // string.
        if (position_ == end_) break;
        const char escaped = *position_++;
        switch (escaped) {
          case '"': case '\\': case '/': next = escaped; break;
          case 'n': next = '\n'; break;
          case 't': next = '\t'; break;
          case 'r': next = '\r'; break;
          case 'b': next = '\b'; break;
          case 'f': next = '\f'; break;
          default: return fail("unsupported escape");
        }
      }
      text += next;
    }
    if (position_ == end_) return fail("string cut off");
    ++position_;
    return true;
  }
  bool parseArray(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Array;
    ++position_;
    skipSpace();
    // The empty array is handled before the loop, which demands a value on each pass; "[1,]"
    // therefore fails at the bracket.
    if (position_ != end_ && *position_ == ']') {
      ++position_;
      return true;
    }
    for (;;) {
      value.items.emplace_back();
      if (!parseValue(value.items.back(), depth + 1)) return false;
      skipSpace();
      if (position_ == end_) return fail("array cut off");
      const char next = *position_++;
      if (next == ']') return true;
      if (next != ',') return fail("expected , or ] in an array");
    }
  }
  bool parseObject(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Object;
    ++position_;
    skipSpace();
    if (position_ != end_ && *position_ == '}') {
      ++position_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (position_ == end_ || *position_ != '"') return fail("expected a member name");
      // The entry is added first, then its name and value are parsed straight into it, which saves
      // copying subtrees.
      value.members.emplace_back();
      if (!parseString(value.members.back().first)) return false;
      skipSpace();
      if (position_ == end_ || *position_++ != ':') return fail("expected : after a member name");
      if (!parseValue(value.members.back().second, depth + 1)) return false;
      skipSpace();
      if (position_ == end_) return fail("object cut off");
      const char next = *position_++;
      if (next == '}') return true;
      if (next != ',') return fail("expected , or } in an object");
    }
  }
};

#endif
