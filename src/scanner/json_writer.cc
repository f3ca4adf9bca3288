/*
 * Writes JSON into out_ as calls arrive. Each value starts with BeforeValue, which adds the comma
 * and line break its container needs. hasItems_ holds one flag per open container, true once it
 * has a value, and its size sets the indentation. Key sets afterKey_, so the value after it gets
 * no separator.
 */
#include "scanner/json_writer.h"

#include "scanner/json_text.h"

namespace vorbask::tool {

void JsonWriter::NewLine() {
  if (layout_ == JsonLayout::kOneLine) return;
  out_ += '\n';
  out_.append(hasItems_.size() * 2, ' ');
}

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

void JsonWriter::Close(char bracket) {
  const bool items = hasItems_.back();
  // Popped before NewLine, so the closing bracket sits one level out from the items; an empty
  // container closes right after its opening bracket, as {} or [].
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
  out_ += JsonString(key);
  out_ += layout_ == JsonLayout::kOneLine ? ":" : ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += JsonString(text);
}

void JsonWriter::BytesAsText(std::span<const uint8_t> bytes) {
  String(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void JsonWriter::Number(uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

std::string JsonWriter::Finish() { return out_ + "\n"; }

}  // namespace vorbask::tool
