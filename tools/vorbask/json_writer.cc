/*
 * Builds pretty-printed JSON in out_ from a stream of calls: Begin/End pairs for objects and
 * arrays, Key before each member, and scalar writers. hasItems_ holds one entry per open
 * container, saying whether it has a value yet. BeforeValue uses it to place commas and indented
 * newlines, and afterKey_ keeps a member's value on its key's line. Callers must nest Begin and
 * End and follow each Key with one value.
 */
#include "tools/vorbask/json_writer.h"

#include <cstdio>

namespace vorbask::tool {
namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0.
size_t Utf8SequenceLength(std::span<const uint8_t> bytes, size_t i) {
  const uint8_t lead = bytes[i];
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  // 0x7F >> length keeps the lead byte's payload bits. Example: E2 82 AC gives 0x2 << 12 | 0x02 <<
  // 6 | 0x2C = 0x20AC, which is accepted. A value below minimum (overlong form), above U+10FFFF or
  // in the surrogate range gives 0.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((bytes[i + k] & 0xC0) != 0x80) return 0;
    code = code << 6 | (bytes[i + k] & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void JsonWriter::NewLine() {
  out_ += '\n';
  out_.append(hasItems_.size() * 2, ' ');
}

// A value right after Key gets no comma or newline. At top level nothing goes before it. Inside a
// container, every value but the first is preceded by a comma, and each starts on its own line.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_ += ',';
  hasItems_.back() = true;
  NewLine();
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  hasItems_.push_back(false);
}

void JsonWriter::EndObject() { Close('}'); }

// An empty container closes on the same line, as {} or []. Otherwise the bracket goes on a new
// line at the parent's indent, because the entry is popped before NewLine.
void JsonWriter::Close(char bracket) {
  const bool items = hasItems_.back();
  hasItems_.pop_back();
  if (items) NewLine();
  out_ += bracket;
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  hasItems_.push_back(false);
}

void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Quote(key);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quote(text);
}

void JsonWriter::Quote(std::string_view text) {
  out_ += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out_ += escape;
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

// A byte that does not start a valid sequence becomes one U+FFFD, and decoding resumes at the next
// byte. For example, C3 28 gives U+FFFD and then "(".
void JsonWriter::BytesAsText(std::span<const uint8_t> bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      text += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    } else {
      text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
      i += length;
    }
  }
  String(text);
}

void JsonWriter::Number(uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

std::string JsonWriter::Finish() { return out_ + "\n"; }

}  // namespace vorbask::tool
