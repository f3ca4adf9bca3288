// Recursive descent over the JSON grammar, one function per production.
#include "scan/json_reader.h"

#include <cstdlib>
#include <utility>

#include "platform/unicode.h"

namespace vorbask::testing {
namespace {

// Holds the text and a cursor, at_, that each production moves past what it accepts; a production
// that returns false leaves at_ and the value half-built, and Document then discards both.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // One value, then only whitespace may remain: for "1 2" Number stops before '2', so at_ is short
  // of the end and the text is refused.
  std::optional<JsonValue> Document() {
    JsonValue value;
    if (!Value(&value, 0)) return std::nullopt;
    SkipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // The top value is depth 0 and each item or member is one deeper, so a value at depth 65 is
  // refused; an empty container still closes at depth 64.
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Skips whitespace before c, so callers never skip it themselves.
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The first character picks the production; anything unrecognised falls to Number, which refuses
  // it. 'n' leaves type at its default kNull.
  bool Value(JsonValue* value, int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return Object(value, depth);
      case '[':
        return Array(value, depth);
      case '"':
        value->type = JsonValue::Type::kString;
        return String(&value->text);
      case 't':
        value->type = JsonValue::Type::kBool;
        value->boolean = true;
        return Literal("true");
      case 'f':
        value->type = JsonValue::Type::kBool;
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number(value);
    }
  }

  // Steps over the '{' that Value saw. After each ',' a string key is required, so "{\"a\":1,}"
  // fails. Duplicate keys are all kept, in order.
  bool Object(JsonValue* value, int depth) {
    value->type = JsonValue::Type::kObject;
    ++at_;
    if (Take('}')) return true;
    do {
      std::string key;
      SkipSpace();
      if (!String(&key) || !Take(':')) return false;
      JsonValue member;
      if (!Value(&member, depth + 1)) return false;
      value->members.push_back({std::move(key), std::move(member)});
    } while (Take(','));
    return Take('}');
  }

  // After each ',' a value is required, so "[1,]" fails when Number meets ']'.
  bool Array(JsonValue* value, int depth) {
    value->type = JsonValue::Type::kArray;
    ++at_;
    if (Take(']')) return true;
    do {
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      value->items.push_back(std::move(item));
    } while (Take(','));
    return Take(']');
  }

  // Exactly four hex digits in either case: "00e9" gives 0xE9.
  bool Hex4(unsigned* unit) {
    if (at_ + 4 > text_.size()) return false;
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      *unit = *unit << 4 | static_cast<unsigned>(digit);
    }
    return true;
  }

  static void AppendUtf8(char32_t code, std::string* out) {
    char bytes[platform::kMaxUtf8Bytes];
    out->append(bytes, static_cast<size_t>(platform::EncodeUtf8(code, bytes)));
  }

  bool Escape(std::string* out) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    static const std::string_view kSimple = "\"\\/bfnrt";
    static const std::string_view kMeaning = "\"\\/\b\f\n\r\t";
    if (const size_t i = kSimple.find(c); i != std::string_view::npos) {
      out->push_back(kMeaning[i]);
      return true;
    }
    unsigned unit = 0;
    if (c != 'u' || !Hex4(&unit)) return false;
    char32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (!Literal("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
    AppendUtf8(code, out);
    return true;
  }

  // Raw control characters below 0x20 are refused; other bytes, 0x80 and up included, are copied
  // as they are.
  bool String(std::string* out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else {
        out->push_back(c);
      }
    }
    return false;
  }

  // A single leading 0 ends the integer part, so "01" stops after the 0 and Document refuses the
  // '1'; '+' and a leading '.' are refused. The copy gives strtod a terminated string.
  bool Number(JsonValue* value) {
    const size_t start = at_;
    const auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    value->type = JsonValue::Type::kNumber;
    value->number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// Linear search; with duplicate keys the first one wins.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text) { return Reader(text).Document(); }

}  // namespace vorbask::testing
