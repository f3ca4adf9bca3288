// Text put together at compile time from pieces of text and lists of names
// kept elsewhere, for help texts that must name a list without copying it:
// each piece's text, then its names joined with ", ". The result is a
// NUL-terminated array of exactly the size needed.
#ifndef VORBASK_TOOLS_COMPOSED_TEXT_H_
#define VORBASK_TOOLS_COMPOSED_TEXT_H_

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vorbask::tool {

struct TextPiece {
  std::string_view text;
  std::span<const std::string_view> names = {};
};

inline constexpr std::string_view kNameSeparator = ", ";

constexpr size_t ComposedSize(std::span<const TextPiece> pieces) {
  size_t size = 0;
  for (const TextPiece& piece : pieces) {
    size += piece.text.size();
    for (size_t i = 0; i < piece.names.size(); ++i) {
      size += (i > 0 ? kNameSeparator.size() : 0) + piece.names[i].size();
    }
  }
  return size;
}

// kSize must be ComposedSize(pieces); the array holds a final NUL too.
template <size_t kSize>
constexpr std::array<char, kSize + 1> Compose(std::span<const TextPiece> pieces) {
  std::array<char, kSize + 1> out{};
  size_t at = 0;
  const auto append = [&](std::string_view text) {
    for (const char c : text) out[at++] = c;
  };
  for (const TextPiece& piece : pieces) {
    append(piece.text);
    for (size_t i = 0; i < piece.names.size(); ++i) {
      if (i > 0) append(kNameSeparator);
      append(piece.names[i]);
    }
  }
  return out;
}

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_COMPOSED_TEXT_H_
