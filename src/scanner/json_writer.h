// A small writer of JSON text: objects, arrays, strings and numbers, either
// indented (`dump --json`) or on one line (the records of `scan --json`).
#ifndef VORBASK_SCANNER_JSON_WRITER_H_
#define VORBASK_SCANNER_JSON_WRITER_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorbask::tool {

enum class JsonLayout {
  kIndented,  // two spaces a level, "key": value
  kOneLine,   // no spaces or line breaks: "key":value
};

class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout = JsonLayout::kIndented) : layout_(layout) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next value inside an object.
  void Key(std::string_view key);
  // Text as a JSON string (see JsonString: what is not UTF-8 becomes U+FFFD).
  void String(std::string_view text);
  // Bytes of unknown encoding, the same way.
  void BytesAsText(std::span<const uint8_t> bytes);
  void Number(uint64_t value);
  void Null();

  // The document, ending in a newline.
  std::string Finish();

 private:
  void BeforeValue();
  void NewLine();
  void Close(char bracket);

  const JsonLayout layout_;
  std::string out_;
  std::vector<bool> hasItems_;  // per open container
  bool afterKey_ = false;
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_JSON_WRITER_H_
