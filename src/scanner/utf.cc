// The tool's text conversions, on the shared code-point codec: invalid input
// becomes U+FFFD, one per maximal invalid part.
#include "scanner/utf.h"

#include "platform/unicode.h"

namespace vorbask::tool {
namespace {

using platform::kReplacementCharacter;

void AppendUtf8(char32_t code, std::string* out) {
  char bytes[platform::kMaxUtf8Bytes];
  out->append(bytes, static_cast<size_t>(platform::EncodeUtf8(code, bytes)));
}

// The decoder takes unsigned bytes, so bytes of 0x80 and above are not read as negative values.
const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // A code point never needs more UTF-16 units than UTF-8 bytes, so the size of text is enough.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char16_t units[platform::kMaxUtf16Units];
    const int count =
        platform::EncodeUtf16(platform::DecodeUtf8(Bytes(text), text.size(), &at), units);
    out.append(units, static_cast<size_t>(count));
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  // The length counts units up to the NUL.
  const size_t size = std::char_traits<char16_t>::length(text);
  for (size_t at = 0; at < size;) AppendUtf8(platform::DecodeUtf16(text, size, &at), &out);
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const char32_t code = platform::DecodeUtf8(Bytes(text), text.size(), &at);
    const std::string_view used = text.substr(start, at - start);
    // The decoder gives the replacement character both for invalid bytes and for a genuinely
    // encoded one. Only the invalid case is replaced, and a genuine one is copied as it stands.
    if (code == kReplacementCharacter && used != "\xEF\xBF\xBD") {
      AppendUtf8(kReplacementCharacter, &out);
    } else {
      // Well-formed sequences are copied byte for byte rather than re-encoded.
      out.append(used);
    }
  }
  return out;
}

}  // namespace vorbask::tool
