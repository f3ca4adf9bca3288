// A strict reader of one JSON text (RFC 8259), for checking what the tool
// writes: anything that is not valid JSON is refused.
#ifndef VORBASK_TESTS_SCAN_JSON_READER_H_
#define VORBASK_TESTS_SCAN_JSON_READER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorbask::testing {

struct JsonMember;

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // kString, as UTF-8
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // kObject, in the order written

  // The member named key of an object, or null.
  const JsonValue* Find(std::string_view key) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// The value of the whole text; nullopt unless it is exactly one valid value
// (whitespace around it allowed).
std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SCAN_JSON_READER_H_
